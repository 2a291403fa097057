// Runs the program in the page through its own runner module, the test hook
// for scripted runs: the same call the study page makes.
export async function runInPage(page, options) {
  return page.evaluate(async (given) => {
    const program = await import('./mosaic_program.js');
    const presentation = await import('./presentation.js');
    const canvas = document.createElement('canvas');
    document.body.append(canvas);
    const startScreen = given.viewport
      ? await presentation.controllingScreen({
          viewport: given.viewport,
          mode: 'explore',
          trialNumber: 1,
          trialCount: 1,
        })
      : null;
    const data = await program.loadDataFolder(given.dataUrl);
    const run = await program.runProgram({
      canvas,
      args: given.args,
      env: { MOSAIC_CLOCK: 'virtual' },
      data,
      arg: given.arg,
      script: given.script,
      startScreen,
      readBack: given.readBack,
      files: (given.files || []).map((file) => ({ path: file.path, bytes: new Uint8Array(file.bytes) })),
    });
    const canvasPixels = canvas.getContext('2d').getImageData(0, 0, 320, 200).data;
    canvas.remove();
    const plain = (bytes) => (bytes ? Array.from(bytes) : null);
    return {
      exitCode: run.exitCode,
      abort: run.abort,
      errors: run.errors,
      files: Object.fromEntries(Object.entries(run.files).map(([name, bytes]) => [name, plain(bytes)])),
      finalScreen: run.finalScreen && { pixels: plain(run.finalScreen.pixels), dac: plain(run.finalScreen.dac) },
      startScreen: startScreen && { pixels: plain(startScreen.pixels), dac: plain(startScreen.dac) },
      canvas: Array.from(canvasPixels),
    };
  }, options);
}
