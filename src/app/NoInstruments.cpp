/*
 * Gives StartInstruments() an empty body, so calling it changes nothing.
 */
#include "Instruments.h"

void StartInstruments(QApplication &) {}
