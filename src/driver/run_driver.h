#pragma once

// The program's entry operation: counting mode or viewer mode, chosen by the
// argument count. Returns the status for the process exit when it returns.
int runMosaic(int argc, char** argv);
