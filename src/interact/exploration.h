// The live exploration loop.
#pragma once

// The live loop: the mouse pans and zooms, space re-centres the pointer, 'R'
// starts recording, Esc ends the loop.
void runExploration();
