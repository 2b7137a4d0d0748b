#pragma once

#include "ui/SymbolConnector.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/OwnerDrawGrid.h"
#include "ui/windows/ExternalLinkingWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>

// Helpers of the grid and window tests: an isolated settings store, a form that lends its font
// to a grid as an alert window does, and pixel looks at single cells.

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Keeps every QSettings of the test in a temporary folder.
struct TIsolatedSettings
{
    TIsolatedSettings()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Folder.path());
    }
    QTemporaryDir Folder;
};

// A linking window whose connector copies clicked symbols to the clipboard, and a clipboard
// reading that tells whether a click linked anything. Follow wires a grid to it as the main
// window wires the alert windows.
struct TClipboardLink
{
    TClipboardLink()
    {
        Window.Connector()->SetCopiesToClipboard(true);
        Window.Connector()->SetStartsProgram(false);
        Reset();
    }
    void Follow(TOwnerDrawGrid &grid)
    {
        QObject::connect(
            &grid, &TOwnerDrawGrid::symbolClicked, &Window,
            [this](const QByteArray &symbol) { Window.LinkSymbol(symbol.toStdString()); });
    }
    void Reset() { QApplication::clipboard()->setText(NothingLinked); }
    QString Linked() const { return QApplication::clipboard()->text(); }

    static inline const QString NothingLinked = QStringLiteral("<nothing linked>");
    TExternalLinkingWindow Window;
};

class TGridHost : public QWidget
{
public:
    explicit TGridHost(QSize size = QSize(420, 240))
    {
        setFont(AlertGridFont());
        resize(size);
    }
};

// Puts the pointer where no window is: resting over a grid's rows, it holds them still, and a
// window that shows under it would keep its alerts back.
inline void PointerAway()
{
    QCursor::setPos(QPoint(5000, 5000));
    QCoreApplication::processEvents();
}

inline QImage GridImage(TOwnerDrawGrid &grid)
{
    return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QImage CellImage(TOwnerDrawGrid &grid, int col, int row)
{
    return GridImage(grid).copy(grid.CellRect(col, row));
}

enum class TAlign
{
    Left,
    Right,
    Centre
};

// A data cell as the drawing rules make it: the background, and the text 3 pixels in from
// either side, vertically centred, clipped to that inner rectangle.
inline QImage ExpectedDataCell(QSize size, const QColor &background, const QColor &color,
                               const QString &text, TAlign align,
                               const QFont &font = AlertGridFont())
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    if (text.isEmpty())
        return image;
    const QFontMetrics metrics(font);
    const QRect inner(3, 0, size.width() - 6, size.height());
    const int slack = std::max(inner.width() - metrics.horizontalAdvance(text), 0);
    const int left = inner.left() + (align == TAlign::Right    ? slack
                                     : align == TAlign::Centre ? slack / 2
                                                               : 0);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(color);
    painter.setClipRect(inner);
    painter.drawText(left, (size.height() - metrics.height()) / 2 + metrics.ascent(), text);
    return image;
}

// The set of colours in an image, for cells whose exact text does not matter.
inline QSet<QRgb> Colours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) | 0xff000000u);
    return colours;
}

// The pixels of an image that differ from the background, cut to the smallest rectangle that
// holds them: a text's shape wherever it stands.
inline QImage Ink(const QImage &image, const QColor &background)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xff000000u) != background.rgb())
                box |= QRect(x, y, 1, 1);
    QImage ink(box.size(), QImage::Format_RGB32);
    ink.fill(Qt::black);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if ((image.pixel(box.x() + x, box.y() + y) | 0xff000000u) != background.rgb())
                ink.setPixel(x, y, qRgb(255, 255, 255));
    return ink;
}

// The shape of a text as the grid font draws it.
inline QImage TextInk(const QString &text, const QFont &font = AlertGridFont())
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(4, 4 + metrics.ascent(), text);
    painter.end();
    return Ink(image, Qt::black);
}

inline QPoint CellCentre(TOwnerDrawGrid &grid, int col, int row)
{
    return grid.CellRect(col, row).center();
}

// A header cell: the button colour inside a raised edge, the title centred in black.
inline QImage ExpectedHeaderCell(QSize size, const QPalette &palette, const QString &title,
                                 const QFont &font = AlertGridFont())
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(palette.color(QPalette::Button));
    const QFontMetrics metrics(font);
    QPainter painter(&image);
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    painter.fillRect(0, 0, size.width(), 1, light);
    painter.fillRect(0, 0, 1, size.height(), light);
    painter.fillRect(0, size.height() - 1, size.width(), 1, dark);
    painter.fillRect(size.width() - 1, 0, 1, size.height(), dark);
    const QRect inner(4, 1, size.width() - 8, size.height() - 2);
    const int slack = std::max(inner.width() - metrics.horizontalAdvance(title), 0);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setClipRect(inner);
    painter.drawText(inner.left() + slack / 2,
                     inner.top() + (inner.height() - metrics.height()) / 2 + metrics.ascent(),
                     title);
    return image;
}

// How wide a test makes a cell's inner rectangle against the text the cell would show whole.
enum class TNarrowing
{
    Whole,         // exactly the text's width
    PixelShort,    // a pixel less
    Ellipsis,      // exactly the width of "..."
    BelowEllipsis, // a pixel less than "..."
};

inline const char *NarrowingName(TNarrowing narrowing)
{
    switch (narrowing) {
    case TNarrowing::Whole:
        return "whole";
    case TNarrowing::PixelShort:
        return "a pixel short";
    case TNarrowing::Ellipsis:
        return "room for the dots";
    case TNarrowing::BelowEllipsis:
        return "less than the dots";
    }
    return "";
}

inline int NarrowedWidth(TNarrowing narrowing, const QString &text, const QFontMetrics &metrics)
{
    const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
    switch (narrowing) {
    case TNarrowing::Whole:
        return metrics.horizontalAdvance(text);
    case TNarrowing::PixelShort:
        return metrics.horizontalAdvance(text) - 1;
    case TNarrowing::Ellipsis:
        return dots;
    case TNarrowing::BelowEllipsis:
        return dots - 1;
    }
    return 0;
}

// What a cell with an inner rectangle this wide shows of a text: the text when it fits; else,
// for a title, symbol or caption (cut), its leading characters and "...", and for a number or
// time "..." alone; nothing where that does not fit either. Never a text cut at the edge.
inline QString ExpectedFit(const QString &text, int width, bool cut, const QFontMetrics &metrics)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString shown =
        cut ? TGridCellPainter::FitWithEllipsis(text, width, metrics) : QStringLiteral("...");
    return metrics.horizontalAdvance(shown) <= width ? shown : QString();
}
