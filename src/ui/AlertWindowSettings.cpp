/*
 * Carries an alert window's view options to and from the settings store, under entries chosen by
 * the window's Tag. Read falls back on the window's present value for each option the store lacks.
 * The column widths travel as one string of numbers with spaces between, and Read applies them all
 * or not at all.
 */
#include "ui/AlertWindowSettings.h"

#include "pravel/settings/DeclaredSettings.h"
#include "ui/grid/GridZoom.h"
#include "ui/grid/OwnerDrawGrid.h"
#include "ui/windows/AlertWindow.h"

#include <algorithm>

namespace AlertWindowSettings {

// The two constants are declared apart; the build stops here if they ever differ.
static_assert(GridZoom::Actual == Settings::DesignedZoom);

void Read(const TSettingsStore &settings, TAlertWindow &window)
{
    const int id = window.Tag();
    window.SetWatchlistOnly(
        Settings::WindowWatchlistOnly(id).Stored(settings).value_or(window.WatchlistOnly()));
    window.SetStaysOnTop(
        Settings::WindowStayOnTop(id).Stored(settings).value_or(window.StaysOnTop()));
    window.SetZoom(Settings::WindowZoom(id).Stored(settings).value_or(window.Zoom()));
    window.SetHoldsRowsUnderPointer(
        Settings::WindowHoldRowsUnderPointer(id).Stored(settings).value_or(
            window.HoldsRowsUnderPointer()));

    const QStringList texts = QString::fromStdString(Settings::WindowColWidths(id).Read(settings))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Widths for another number of columns are not this window's.
    if (texts.size() != window.Grid()->ColCount())
        return;
    std::vector<int> widths;
    for (const QString &text : texts) {
        bool ok = false;
        const int width = text.toInt(&ok);
        // Widths belong to columns by position, so one bad number drops the whole list instead of
        // shifting those after it.
        if (!ok)
            return;
        // A stored -5 becomes 0 and 50000 becomes 10000.
        widths.push_back(std::clamp(width, 0, MaxColWidth));
    }
    window.SetDraggedColWidths(widths);
}

void Write(TSettingsStore &settings, const TAlertWindow &window)
{
    const int id = window.Tag();
    Settings::WindowWatchlistOnly(id).Write(settings, window.WatchlistOnly());
    Settings::WindowStayOnTop(id).Write(settings, window.StaysOnTop());
    Settings::WindowZoom(id).Write(settings, window.Zoom());
    Settings::WindowHoldRowsUnderPointer(id).Write(settings, window.HoldsRowsUnderPointer());
    QStringList texts;
    // When there are no dragged widths an empty string is stored, which Read splits into no texts
    // and so leaves a grid with columns alone.
    for (const int width : window.DraggedColWidths())
        texts += QString::number(width);
    Settings::WindowColWidths(id).Write(settings, texts.join(QLatin1Char(' ')).toStdString());
}

} // namespace AlertWindowSettings
