#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPalette>
#include <QRect>
#include <QStaticText>
#include <QString>

#include <array>
#include <string>
#include <unordered_map>

class QPainter;

// The font of the alert windows and their grids: a monospace face at 12 pixels, hinted to whole
// pixels and drawn without anti-aliasing, so that every machine measures and draws it alike.
QFont AlertGridFont();

// The cell drawing that the three alert grids share: the cell's background and inner rectangle,
// text placement, fitting with "...", and the number formats. Texts are cached laid out, with
// their widths, so a repaint after an alert formats and shapes only what it has not drawn before.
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

    // Fills the cell, draws the raised edge of a header cell, and returns the inner rectangle
    // that texts are placed in and clipped to.
    QRect BeginCell(QPainter &canvas, const QRect &cell, const QColor &background, bool fixed,
                    const QPalette &palette) const;

    // A title or symbol: cut character by character and ended with "..." when it is too wide.
    void DrawFitted(QPainter &canvas, const QRect &inner, const std::string &text,
                    const QColor &color, TPlacement placement);
    // A time text: clipped at the inner edge, never shortened.
    void DrawClipped(QPainter &canvas, const QRect &inner, const std::string &text,
                     const QColor &color);
    // Two decimals, with "%" when asked; "..." when the number does not fit, since a cut number
    // would show a wrong value.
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
        QStaticText Layout;
        int Width = 0;
    };

    TMeasured Measure(QString text) const;
    int Advance(const QString &text) const;
    const TMeasured &Measured(const std::string &text);
    const TMeasured &Fitted(const std::string &text, int width);
    const TMeasured &MeasuredNumber(double value, bool percent);
    void Place(QPainter &canvas, const QRect &inner, const TMeasured &text, const QColor &color,
               TPlacement placement) const;

    static constexpr char16_t FirstAscii = 0x20;

    QFont m_font;
    QFontMetrics m_metrics;
    // The advance of each printable ASCII character.
    std::array<int, 0x7f - FirstAscii> m_asciiAdvances{};
    QChar m_decimalSeparator;
    TMeasured m_ellipsis;
    std::unordered_map<std::string, TMeasured> m_texts;
    // Keyed by the width, a zero byte and the text.
    std::unordered_map<std::string, TMeasured> m_fitted;
    // Bytes of text held by the two caches above: the key and its copy as UTF-16.
    std::size_t m_textBytes = 0;
    std::size_t m_fittedBytes = 0;
    QHash<quint64, TMeasured> m_numbers;
    QHash<quint64, TMeasured> m_percents;
};
