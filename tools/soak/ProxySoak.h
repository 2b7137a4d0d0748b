#pragma once

#include "SoakBudget.h"

class TMemoryFigures;
class TSoakReport;
struct TSoakScenario;

// Conversations through a real proxy that dies under them: the live conversation must end, the
// attempts through the dead proxy must end without the server ever seeing a connection, and a
// conversation through the restarted proxy must carry alerts again. The program itself never
// selects a proxy, so the soak drives the conversation with the proxy settings directly.
void RunProxyScenario(const TSoakScenario &scenario, const TSoakBudget &budget, TSoakReport &report,
                      TMemoryFigures &memory);
