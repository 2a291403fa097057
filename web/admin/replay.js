// An attempt's recording played by the viewer itself, in this page, as the
// participant saw it: the same data set from the server, the viewer started
// with the trial's own arguments (its recording switch made a replay of the
// stored recording) on the trial's controlling screen, on the real clock at
// the recorded times.
import { compileProgram, loadDataFolder, runProgram } from '/mosaic_program.js';
import { controllingScreen } from '/presentation.js';

const escapeKey = [1, 27, 0];
// The palette entries the viewer swaps when recording starts, which light
// the indicator's label; a replay swaps only the replay label's.
const recordingSwap = [18, 12];
let dataFolder = null;

function studyData() {
  if (!dataFolder) dataFolder = loadDataFolder('/data/');
  return dataFolder;
}

// The trial's viewer arguments with -S (record to NAME) turned into -L
// (replay NAME), the stored recording put where the viewer records.
export function replayArguments(options) {
  return options.map((argument) => (/^-s/i.test(argument) ? `-L${argument.slice(2)}` : argument));
}

// The controlling screen as it was while the recording was made: for an
// explore trial, with the indicator lit as starting to record lit it.
async function screenWhileRecorded(sidecar, trialCount) {
  const screen = await controllingScreen({
    viewport: sidecar.viewport,
    mode: sidecar.mode,
    trialNumber: sidecar.position,
    trialCount,
    recordingStartsOff: sidecar.recording_start === 'participant',
  });
  if (sidecar.mode === 'explore') {
    const [a, b] = recordingSwap.map((entry) => entry * 3);
    const kept = screen.dac.slice(a, a + 3);
    screen.dac.copyWithin(a, b, b + 3);
    screen.dac.set(kept, b);
  }
  return screen;
}

// Runs until the replay ends or stop() is called; resolves to the run's end
// ({exitCode, errors, ...} of runProgram). sidecar: the attempt's;
// recording: its bytes; trialCount: the participant's number of trials.
export function replayAttempt({ canvas, sidecar, recording, trialCount }) {
  const queue = [];
  const stop = () => queue.push(escapeKey);
  const done = (async () => {
    const [data] = await Promise.all([studyData(), compileProgram('/mosaic.wasm')]);
    const directory = data.manifest.directories.find(
      (entry) => entry.name.toUpperCase() === sidecar.data_set.toUpperCase(),
    );
    if (!directory) throw new Error(`the data set ${sidecar.data_set} is not the study's`);
    const startScreen = await screenWhileRecorded(sidecar, trialCount);
    return runProgram({
      canvas,
      args: replayArguments(sidecar.options),
      env: { MOSAIC_CLOCK: 'real' },
      data,
      files: [{ path: `${directory.name}/${sidecar.recording}`, bytes: recording }],
      arg: sidecar.data_set_number,
      startScreen,
      input: queue,
      readBack: [],
    });
  })();
  return { done, stop };
}
