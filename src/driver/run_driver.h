// The program's entry: counting mode, or viewer mode's start-up, one loop and
// shut-down.
#pragma once

// The program's entry operation: counting mode or viewer mode, chosen by the
// argument count. Returns the status for the process exit when it returns.
int runMosaic(int argc, char** argv);

// Viewer mode's start-up, from reading "arg" to the speed probe; 0 when no
// data set has the number in "arg". A fatal failure ends the run.
int startViewer(int argc, char** argv);
// Releases the view, zoom and tile buffers, in that order.
void releaseBuffers();
