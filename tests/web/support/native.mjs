// The native build for the browser tests: data folders made in temporary
// directories with the project's own tools, and headless runs of the viewer.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const buildDirectory = process.env.MOSAIC_BUILD_DIR || path.resolve(import.meta.dirname, '../../../build');
export const webDirectory = process.env.MOSAIC_WEB_DIR || path.join(buildDirectory, 'web');
const tool = path.join(buildDirectory, 'mosaic-tool');
const demoSet = path.join(buildDirectory, 'generate-demo-set');
const viewer = path.join(buildDirectory, 'mosaic');
const studyRunner = path.join(buildDirectory, 'mosaic-study');
const instructionScreen = path.join(buildDirectory, 'tests', 'instruction-screen');

// A fresh directory, removed with its contents when the process exits
// (after the tests' own after() hooks have stopped what used it).
const madeDirectories = [];
process.on('exit', () => {
  for (const directory of madeDirectories) fs.rmSync(directory, { recursive: true, force: true });
});

export function temporaryDirectory() {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'mosaic-web-test-'));
  madeDirectories.push(directory);
  return directory;
}

// A data folder: the generated ring picture as RINGS, behind a directory
// AAA that the archive attribute keeps from being a data set, so that RINGS
// is data set 0 only where the attributes arrive; then the manifest.
export function makeDataFolder(folder) {
  fs.mkdirSync(folder, { recursive: true });
  execFileSync(demoSet, [path.join(folder, 'RINGS')], { stdio: 'ignore' });
  execFileSync(demoSet, [path.join(folder, 'AAA')], { stdio: 'ignore' });
  execFileSync('setfattr', ['-n', 'user.DOSATTRIB', '-v', '"0x30"', path.join(folder, 'AAA')]);
  execFileSync(tool, ['manifest', folder], { stdio: 'ignore' });
  return folder;
}

// A headless run in a copy of the data folder; returns the exit code, the
// files asked for (null when missing) and the final screen as read from its
// screenshot.
export function runNative({ dataFolder, args, arg, script, startScreenPng, readBack, copyFiles = {} }) {
  const drive = temporaryDirectory();
  execFileSync('cp', ['-a', `${dataFolder}/.`, drive]);
  for (const [name, bytes] of Object.entries(copyFiles)) fs.writeFileSync(path.join(drive, name), bytes);
  fs.writeFileSync(path.join(drive, 'arg'), Buffer.from([arg & 0xff, arg >> 8]));
  fs.writeFileSync(path.join(drive, 'script.txt'), script || '');
  const screenshot = path.join(drive, 'final.png');
  const env = {
    PATH: process.env.PATH,
    MOSAIC_DISPLAY: 'headless',
    MOSAIC_CLOCK: 'virtual',
    MOSAIC_QUIET: '1',
    MOSAIC_SCREENSHOT: screenshot,
    MOSAIC_SCRIPT: path.join(drive, 'script.txt'),
  };
  if (startScreenPng) env.MOSAIC_SCREEN = startScreenPng;
  const run = spawnSync(viewer, args, { cwd: drive, env });
  const files = {};
  for (const name of readBack) {
    const file = path.join(drive, name);
    files[name] = fs.existsSync(file) ? new Uint8Array(fs.readFileSync(file)) : null;
  }
  return { exitCode: run.status, files, screenshot, drive };
}

// mosaic-study run headless on the study file in folder for participant with
// a seed (a decimal string); returns the participant's results folder.
export function runNativeStudy({ folder, studyFile, participant, seed }) {
  execFileSync(studyRunner, ['run', studyFile, '--participant', participant, '--seed', seed, '--display', 'headless'], {
    cwd: folder,
    stdio: 'ignore',
  });
  return path.join(folder, 'results', participant);
}

// The runner's instruction screen for a trial, scrolled to firstLine, as a palette PNG file.
export function nativeInstructionScreen({ file, instructions, trialNumber, trialCount, firstLine = 0 }) {
  execFileSync(instructionScreen, [file, String(trialNumber), String(trialCount), instructions, String(firstLine)]);
  return file;
}
