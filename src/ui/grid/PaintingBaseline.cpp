#include "ui/grid/PaintingBaseline.h"

namespace {

bool &Switch()
{
    static bool on = false;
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
