/*
 * Looks up the caption and list kind of an alert window in a fixed table, and names each kind as
 * text.
 */
#include "pravel/alerts/AlertWindowCatalog.h"

#include <array>

namespace {

// The position is the window number less one, so reordering the lines would rename windows.
constexpr std::array<TAlertWindowInfo, AlertWindowCount> Windows = {{
    {"Quickstrike Down", wkQuickStrike},
    {"Quickstrike Up", wkQuickStrike},
    {"Bollinger Long (NASDAQ)", wkBollinger},
    {"Bollinger Short (NASDAQ)", wkBollinger},
    {"Bollinger Long (NYSE)", wkBollinger},
    {"Bollinger Short (NYSE)", wkBollinger},
    {"Break Lo 5", wkSymbolOnly},
    {"Break Hi 5", wkSymbolOnly},
}};

} // namespace

const TAlertWindowInfo *AlertWindowInfo(int windowNumber)
{
    // Checked before the cast below, where 0 would otherwise wrap to a huge index. Window 3 reads
    // Windows[2].
    if (windowNumber < 1 || windowNumber > AlertWindowCount)
        return nullptr;
    return &Windows[std::size_t(windowNumber - 1)];
}

const char *AlertWindowKindName(TAlertWindowKind kind)
{
    switch (kind) {
    case wkQuickStrike:
        return "quickstrike";
    case wkBollinger:
        return "bollinger";
    case wkSymbolOnly:
        return "symbol-only";
    }
    return "";
}
