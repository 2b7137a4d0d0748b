#pragma once

class QApplication;

// Measuring aids, started once the desk's application and its debug window exist, before the
// desk's first window. The program links
// NoInstruments.cpp, which starts none; the benchmarks and the desktop test run a build of the
// same main() that links the real ones (tools/instrumented-desk).
void StartInstruments(QApplication &application);
