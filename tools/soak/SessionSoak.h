#pragma once

#include "SoakBudget.h"

class TMemoryFigures;
class TSoakReport;
struct TSoakScenario;

// Runs the program's main connection, with its real conversation and socket transport, against
// the alert server of each variant of a scenario. The soak owns the clock and the ticks: every
// tick moves the clock by one timer interval, and between ticks the event loop runs for the
// scenario's pace.
void RunSessionScenario(const TSoakScenario &scenario, const TSoakBudget &budget,
                        TSoakReport &report, TMemoryFigures &memory);
