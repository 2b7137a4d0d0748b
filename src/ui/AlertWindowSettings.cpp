#include "ui/AlertWindowSettings.h"

#include "pravel/SettingsStore.h"
#include "ui/AlertWindowUnit.h"
#include "ui/GridZoom.h"
#include "ui/OwnerDrawGrid.h"

#include <algorithm>

namespace AlertWindowSettings {

namespace {

// A value at its default goes only over one saved before, so that the file of a desk that never
// changed these views stays as it was.
void WriteUnlessDefault(TSettingsStore &settings, const QString &section, const QString &key,
                        const QString &value, const QString &defaultValue)
{
    if (value != defaultValue || settings.Contains(section, key))
        settings.WriteString(section, key, value.toStdString());
}

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

void Read(const TSettingsStore &settings, const QString &section, TAlertForm &window)
{
    window.SetWatchlistOnly(settings.ReadBool(section, WatchlistOnlyKey, window.WatchlistOnly()));
    window.SetStaysOnTop(settings.ReadBool(section, StayOnTopKey, window.StaysOnTop()));
    window.SetZoom(settings.ReadInteger(section, ZoomKey, window.Zoom()));

    const QStringList texts = QString::fromStdString(settings.ReadString(section, ColWidthsKey, ""))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Widths for another number of columns are not this window's.
    if (texts.size() != window.Grid()->ColCount())
        return;
    std::vector<int> widths;
    for (const QString &text : texts) {
        bool ok = false;
        const int width = text.toInt(&ok);
        if (!ok)
            return;
        widths.push_back(std::clamp(width, 0, MaxColWidth));
    }
    window.SetDraggedColWidths(widths);
}

void Write(TSettingsStore &settings, const QString &section, const TAlertForm &window)
{
    WriteUnlessDefault(settings, section, WatchlistOnlyKey, Flag(window.WatchlistOnly()),
                       Flag(false));
    WriteUnlessDefault(settings, section, StayOnTopKey, Flag(window.StaysOnTop()), Flag(false));
    WriteUnlessDefault(settings, section, ZoomKey, QString::number(window.Zoom()),
                       QString::number(GridZoom::Actual));
    QStringList texts;
    for (const int width : window.DraggedColWidths())
        texts += QString::number(width);
    WriteUnlessDefault(settings, section, ColWidthsKey, texts.join(QLatin1Char(' ')), QString());
}

} // namespace AlertWindowSettings
