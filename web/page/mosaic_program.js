// Runs the mosaic program once, as a DOS process on a fresh emulated PC: the
// drive filled from the data folder, "arg" written, the screen on a canvas,
// and the exit status, "r" and the recording read back at the end.
/* global createMosaic -- defined by mosaic.js, which the page loads first */

const screenWidth = 320;
const screenHeight = 200;
export const driveRoot = '/drive';

let compiled = null;

// The program's WebAssembly, compiled once for every run of the page.
export function compileProgram(url = 'mosaic.wasm') {
  if (!compiled) {
    compiled = fetch(url).then((response) => {
      if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
      return WebAssembly.compileStreaming(response);
    });
  }
  return compiled;
}

// The data folder's manifest and the bytes of every file it lists. The files
// are fetched once, so that later trials need no network.
export async function loadDataFolder(folderUrl) {
  const base = new URL(folderUrl.endsWith('/') ? folderUrl : `${folderUrl}/`, document.baseURI);
  const manifestUrl = new URL('manifest.json', base);
  const response = await fetch(manifestUrl);
  if (!response.ok) throw new Error(`${manifestUrl}: ${response.status} ${response.statusText}`);
  const manifest = await response.json();
  if (manifest.format !== 'mosaic-drive-1' || !Array.isArray(manifest.directories)) {
    throw new Error(`${manifestUrl}: not a mosaic drive manifest`);
  }
  const files = await Promise.all(
    manifest.directories.flatMap((directory) =>
      directory.files.map(async (file) => {
        const url = new URL(`${encodeURIComponent(directory.name)}/${encodeURIComponent(file.name)}`, base);
        const fileResponse = await fetch(url);
        if (!fileResponse.ok) throw new Error(`${url}: ${fileResponse.status} ${fileResponse.statusText}`);
        const bytes = new Uint8Array(await fileResponse.arrayBuffer());
        if (bytes.length !== file.size)
          throw new Error(`${url}: ${bytes.length} bytes, the manifest says ${file.size}`);
        return { path: `${directory.name}/${file.name}`, bytes, attributes: file.attributes };
      }),
    ),
  );
  return { manifest, files };
}

// The number a data set has for the viewer, from the manifest; undefined when
// the directory is none.
export function dataSetNumber(manifest, name) {
  const directory = manifest.directories.find((entry) => entry.name.toUpperCase() === name.toUpperCase());
  return directory && Number.isInteger(directory.data_set) ? directory.data_set : undefined;
}

export function littleEndianWord(value) {
  return new Uint8Array([value & 0xff, (value >> 8) & 0xff]);
}

// Shows the program's RGBA frames on the canvas.
export function canvasScreen(canvas) {
  canvas.width = screenWidth;
  canvas.height = screenHeight;
  const context = canvas.getContext('2d', { alpha: false });
  return (rgba) => {
    context.putImageData(new ImageData(new Uint8ClampedArray(rgba), screenWidth, screenHeight), 0, 0);
  };
}

const abortOf = (problem) => ({ exitCode: null, abort: String(problem) });

// One run. options: canvas, args, env (MOSAIC_ variables), data (from
// loadDataFolder), files ([{path, bytes}] more files for the drive), arg (the
// data-set number, or null for no "arg"), script (text, or null), startScreen
// ({pixels, dac}, or null), input (the queue the page's input fills),
// readBack (drive paths to return), onFrame (called after each frame shown),
// onRunning (called once the program runs with a function that reads a drive
// path as it is now: its bytes, or null).
// Resolves to {exitCode, files, finalScreen, tickDelays, errors}.
export async function runProgram(options) {
  const wasm = await compileProgram();
  const errors = [];
  let running = false;
  let finish;
  const done = new Promise((resolve) => {
    finish = resolve;
  });
  const finished = (end) => {
    running = false;
    finish(end);
  };
  const module = programModule(options, { wasm, errors, finished });
  const instance = await Promise.race([createMosaic(module), done.then(() => null)]);
  const readFile = (path) => {
    try {
      // What the program has written but its C library still buffers.
      if (running) module._fflush(0);
      return module.FS.readFile(`${driveRoot}/${path}`);
    } catch {
      return null;
    }
  };
  if (instance !== null) {
    try {
      running = true;
      instance.callMain(options.args);
    } catch (problem) {
      if (!(problem && problem.name === 'ExitStatus')) finished(abortOf(problem));
    }
    if (options.onRunning) options.onRunning(readFile);
  }
  const end = await done;
  const files = Object.fromEntries((options.readBack || []).map((path) => [path, readFile(path)]));
  return {
    exitCode: end.exitCode,
    abort: end.abort || null,
    files,
    finalScreen: module.mosaic.finalScreen,
    tickDelays: module.mosaic.tickDelays,
    errors,
  };
}

// The program's module for one run: its screen and input, its printed lines
// into errors, its drive filled before it starts, and finished called once
// with how it ended.
function programModule(options, { wasm, errors, finished }) {
  const show = canvasScreen(options.canvas);
  const module = {
    mosaic: {
      input: options.input || [],
      startScreen: options.startScreen || null,
      finalScreen: null,
      tickDelays: [],
      dosAttributes: {},
      show(rgba) {
        show(rgba);
        if (options.onFrame) options.onFrame(rgba);
      },
    },
    print: (line) => errors.push(line),
    printErr: (line) => errors.push(line),
    // A module that does not fit this loader (a stale cached copy) ends the
    // run instead of leaving it waiting for an instance that never comes.
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then(receive, (problem) => finished(abortOf(problem)));
      return {};
    },
    preRun: [() => fillDrive(module, options)],
    onExit: (exitCode) => finished({ exitCode }),
    onAbort: (reason) => finished(abortOf(reason)),
  };
  return module;
}

// The drive as the program finds it: the data folder's directories and files
// with their DOS attributes, the run's own files, "arg" and the script, and
// the environment.
function fillDrive({ FS, ENV, mosaic }, options) {
  const { dosAttributes } = mosaic;
  FS.mkdir(driveRoot);
  for (const directory of options.data ? options.data.manifest.directories : []) {
    FS.mkdir(`${driveRoot}/${directory.name}`);
    dosAttributes[`${driveRoot}/${directory.name}`] = directory.attributes;
  }
  for (const file of [...(options.data ? options.data.files : []), ...(options.files || [])]) {
    FS.writeFile(`${driveRoot}/${file.path}`, file.bytes);
    if (file.attributes) dosAttributes[`${driveRoot}/${file.path}`] = file.attributes;
  }
  if (options.arg !== null && options.arg !== undefined)
    FS.writeFile(`${driveRoot}/arg`, littleEndianWord(options.arg));
  Object.assign(ENV, options.env || {});
  if (options.script !== null && options.script !== undefined) {
    FS.writeFile('/script', options.script);
    ENV.MOSAIC_SCRIPT = '/script';
  }
  FS.chdir(driveRoot);
}
