#pragma once

#include "journal/JournalFilter.h"
#include "journal/JournalTarget.h"

// Prints the journaled alerts that pass Filter as the JSON lines of the live headless mode
// (with the time each was received), spaced as they arrived divided by Speed, or as fast as
// they can be written at speed 0. The exit code of the process: 0 once all are out.
int RunHeadlessReplay(int &argc, char **argv, const TJournalTarget &target,
                      const TJournalFilter &filter, double speed);
