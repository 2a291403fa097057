// Test hook of the DOS build: the mode-13h picture and palette written to the
// file that MOSAIC_SCREEN_DUMP names, as the program leaves mode 13h or ends
// in it. Nothing happens when the variable is not set.
#pragma once

// The file holds the 64,000 screen bytes, then 256 DAC entries of red, green
// and blue (0..63).
void writeScreenDump();
