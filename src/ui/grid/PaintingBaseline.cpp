/*
 * Holds one process-wide on/off flag, first set from the environment on first use and changeable
 * afterwards.
 */
#include "ui/grid/PaintingBaseline.h"

#include <QtGlobal>

namespace {

bool &Switch()
{
    static bool on = qEnvironmentVariableIntValue("PRAVEL_FULL_REPAINT") != 0;
    return on;
}

} // namespace

namespace PaintingBaseline {

bool On()
{
    return Switch();
}

void SetOn(bool on)
{
    Switch() = on;
}

} // namespace PaintingBaseline
