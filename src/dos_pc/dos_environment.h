// The program's DOS environment (NAME=value strings below the program).
#pragma once

// Copies the value of the variable into value and returns 1; 0 when it is not
// set or does not fit in capacity bytes with its terminator.
int readEnvironmentValue(const char* name, char* value, int capacity);
