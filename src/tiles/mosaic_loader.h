// Loading the four tiles and the first tile's palette.
#pragma once

struct PcFile;

// Reads the 10-byte tile header into the header fields of the viewer state.
void readTileHeader(PcFile* file);
// Loads the four tiles named by argv[1..4] and the first tile's palette; every
// failure ends the run with its status.
int loadMosaic(char** argv);
