// Data-set directories of the current directory: finding one by number,
// counting them and selecting one as the data-set directory.
#pragma once

#include <cstdint>

// A data set is a plain subdirectory (attribute exactly 10h) of the current
// directory, other than "." and "..", that holds an ordinary *.dmp file.
// Data sets are numbered from 0 in the order the directory search gives them.

int dirHoldsTiles(const char* searchPattern, const char* name);
int findDataSetDir(char* nameOut, std::int16_t index);
std::int16_t countDataSetDirs();
// Sets dataDir to the path of data set index; 0 when there is none.
int selectDataSet(std::int16_t index);
