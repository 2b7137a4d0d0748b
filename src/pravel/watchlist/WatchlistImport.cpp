/*
 * Turns the counts of one watchlist import into the sentence the trader reads, with the refused
 * entries worded apart in Refusals so that they can stand alone or end Message.
 */
#include "pravel/watchlist/WatchlistImport.h"

#include "pravel/alerts/FieldLimits.h"
#include "pravel/watchlist/Watchlist.h"

#include <vector>

namespace {

// An empty first part would get no separator after it, so the callers add a part only when its
// reason applies.
std::string Join(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts) {
        if (!text.empty())
            text += ", ";
        text += part;
    }
    return text;
}

} // namespace

int TWatchlistImport::Skipped() const
{
    // The heading counts as one skipped entry, though Refused leaves it and the repeats out: a
    // heading, 2 repeats and 1 entry too long give 4 here.
    return (Heading.empty() ? 0 : 1) + Repeated + TooLong + Unreadable + OverCap;
}

std::string TWatchlistImport::Refusals() const
{
    std::vector<std::string> parts;
    if (TooLong > 0)
        parts.push_back(std::to_string(TooLong) + " longer than " + std::to_string(MaxSymbolBytes) +
                        " bytes");
    if (Unreadable > 0)
        parts.push_back(std::to_string(Unreadable) +
                        " with control or invisible characters, or not UTF-8");
    if (OverCap > 0)
        parts.push_back(std::to_string(OverCap) + " past the cap of " +
                        std::to_string(TWatchlist::MaxSymbols) + " symbols");
    return Join(parts);
}

std::string TWatchlistImport::Message() const
{
    std::string text = "Added " + std::to_string(Added) + (Added == 1 ? " symbol" : " symbols");
    if (Skipped() == 0)
        return text + ".";
    std::vector<std::string> parts;
    if (!Heading.empty())
        parts.push_back("the heading \"" + Heading + "\"");
    if (Repeated > 0)
        parts.push_back(std::to_string(Repeated) + " listed already");
    if (const std::string refusals = Refusals(); !refusals.empty())
        parts.push_back(refusals);
    return text + "; skipped " + std::to_string(Skipped()) + ": " + Join(parts) + ".";
}
