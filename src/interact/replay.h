// The replay loop.
#pragma once

// Plays the trajectory file back with its recorded timing until its end or Esc.
void runReplay();
