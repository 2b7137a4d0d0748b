#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QList>
#include <QPalette>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

// The font of the alert windows and their grids: a monospace face at 12 pixels, hinted to whole
// pixels and drawn without anti-aliasing, so that every machine measures and draws it alike.
QFont AlertGridFont();

// The cell drawing that the three alert grids share: the cell's background and inner rectangle,
// text placement, fitting with "...", and the number formats. A text is drawn whole, or as
// "..." stands for what does not fit, never cut by the cell's edge: a cut time or price reads as
// another, and dots cut short read as part of a number. Where not even "..." fits, the cell
// stays empty. Texts are cached as positioned
// glyphs, with their widths, so a repaint after an alert formats only what it has not drawn before.
class TGridCellPainter
{
public:
    enum TPlacement
    {
        Left,
        Right,
        Centred
    };

    explicit TGridCellPainter(const QFont &font);

    // Fills the cell unless the canvas already shows the background there (ground), draws the
    // raised edge of a header cell, and returns the inner rectangle that texts are placed in and
    // clipped to. With the part of the grid on screen (shown), the texts keep to it: a text cut
    // at the window's edge, a number above all, would read as another.
    QRect BeginCell(QPainter &canvas, const QRect &cell, const QColor &background, bool fixed,
                    const QPalette &palette, const QColor &ground = {},
                    const QRect &shown = {}) const;

    // A title or symbol: cut character by character and ended with "..." when it is too wide.
    void DrawFitted(QPainter &canvas, const QRect &inner, const std::string &text,
                    const QColor &color, TPlacement placement);
    // A time or date: whole, or "..." alone when it is too wide, as a number is.
    void DrawWhole(QPainter &canvas, const QRect &inner, const std::string &text,
                   const QColor &color, TPlacement placement = Left);
    // Two decimals, with "%" when asked; "..." when the number does not fit.
    void DrawNumber(QPainter &canvas, const QRect &inner, double value, const QColor &color,
                    bool percent = false);

    // "%f" with two decimals and the user's decimal separator.
    static QString FormatNumber(double value, QChar decimalSeparator);

    // Characters from the first while they fit into width together with "...", then "...".
    static QString FitWithEllipsis(const QString &text, int width, const QFontMetrics &metrics);

    int TextWidth(const QString &text) const { return m_metrics.horizontalAdvance(text); }

private:
    struct TMeasured
    {
        QString Text;
        // Positioned from the text's top left corner.
        QList<QGlyphRun> Glyphs;
        // The pixels the glyphs cover, from the same corner, where known.
        std::optional<QRect> Ink;
        int Width = 0;
    };

    TMeasured Measure(QString text) const;
    // The text's glyphs from the ASCII table; false when it holds other characters.
    bool PlaceAscii(const QString &text, TMeasured &measured) const;
    static QList<QGlyphRun> LayOut(const QString &text, const QFont &font);
    const TMeasured &Measured(const std::string &text);
    const TMeasured &Fitted(const std::string &text, int width);
    const TMeasured &MeasuredNumber(double value, bool percent);
    void Place(QPainter &canvas, const QRect &inner, const TMeasured &text, const QColor &color,
               TPlacement placement) const;
    // The text when it fits, else "..." when that fits, else nothing.
    void PlaceWholeOrEllipsis(QPainter &canvas, const QRect &inner, const TMeasured &text,
                              const QColor &color, TPlacement placement) const;

    static constexpr char16_t FirstAscii = 0x20;
    static constexpr std::size_t AsciiCount = 0x7f - FirstAscii;

    // The advance and glyph of each printable ASCII character in one font; no glyphs when the
    // font needs shaping for them. Made once per font and shared: every grid of every window
    // has a painter, and drawing each glyph to find its ink is most of what a painter costs.
    struct TAsciiTable
    {
        std::array<int, AsciiCount> Advances{};
        QRawFont Font;
        std::array<quint32, AsciiCount> Glyphs{};
        // The pixels each glyph covers, from the top left corner of its advance.
        std::array<QRect, AsciiCount> Ink{};
        qreal Baseline = 0;
    };
    static std::shared_ptr<const TAsciiTable> AsciiTable(const QFont &font,
                                                         const QFontMetrics &metrics);
    static void FindAsciiInk(TAsciiTable &table, int lineHeight);

    QFont m_font;
    QFontMetrics m_metrics;
    std::shared_ptr<const TAsciiTable> m_ascii;
    QChar m_decimalSeparator;
    int m_lineHeight;
    TMeasured m_ellipsis;
    std::unordered_map<std::string, TMeasured> m_texts;
    // Keyed by the width, a zero byte and the text.
    std::unordered_map<std::string, TMeasured> m_fitted;
    // Bytes of text held by the two caches above: the key and its copy as UTF-16.
    std::size_t m_textBytes = 0;
    std::size_t m_fittedBytes = 0;
    // Recently drawn numbers, each in the slot its value picks: a new number takes the place of
    // the one there, so the cache neither grows nor has to start again. Made with the first
    // number drawn; a grid that shows none, or is never shown, holds none.
    struct TNumberSlot
    {
        quint64 Bits = 0;
        bool Percent = false;
        bool Used = false;
        TMeasured Measured;
    };
    std::vector<TNumberSlot> m_numbers;
};
