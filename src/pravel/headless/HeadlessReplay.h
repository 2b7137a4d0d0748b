#pragma once

#include "journal/JournalFilter.h"
#include "journal/JournalRecord.h"
#include "journal/JournalTarget.h"

#include <string>

// Prints the journaled alerts that pass Filter as the JSON lines of the live headless mode
// (with the time each was received), spaced as they arrived divided by Speed, or as fast as
// they can be written at speed 0. It is a filter like the live mode: output never waits for its
// reader (the replay waits instead, losing nothing), SIGTERM and SIGINT end it whatever the reader
// does, and a reader gone ends it with OutputFailedExitStatus. The exit code of the process: 0 once
// all are out or at a termination signal.
int RunHeadlessReplay(int &argc, char **argv, const TJournalTarget &target,
                      const TJournalFilter &filter, double speed);

// Appends a journaled alert as the live headless mode's JSON line, with the time it was received.
void AppendReplayLine(std::string &lines, const TJournalRecord &record);
