#pragma once

class QApplication;

// Measuring aids, started once the desk's application exists. The program links
// NoInstruments.cpp, which starts none; the benchmarks and the desktop test run a build of the
// same main() that links the real ones (tools/instrumented-desk).
void StartInstruments(QApplication &application);
