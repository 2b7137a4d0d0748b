#pragma once

// The grids' painting as it was before they painted only what changed: whole windows ten times a
// second, every text shaped by the text engine, the window filled under its cells as well, and
// the scroll bar painted at every change of its range. It is kept so that benchmarks measure
// today's painting against it in the same run; PRAVEL_FULL_REPAINT=1 turns it on.
namespace PaintingBaseline {

bool On();
void SetOn(bool on);

} // namespace PaintingBaseline
