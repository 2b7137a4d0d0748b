/*
 * Draws grid cells on a shared canvas. A cell starts with BeginCell, which lifts the clip left by
 * the cell before, fills the background and returns the inner rectangle; one of the Draw methods
 * then looks its text up in a cache and hands it to Place. Only a miss formats, measures and lays
 * out a text. The lookups return references into the caches, which hold until that cache is
 * cleared or, for numbers, changed, so they are used at once and not kept.
 */
#include "GridCellPainter.h"

#include <QLocale>
#include <QPainter>

#include <cstdio>
#include <cstring>

namespace {

// Enough for every text on screen many times over; past it the cache starts again, so a long
// session does not collect every price it ever showed.
constexpr std::size_t CacheLimit = 4096;
// The same in bytes of text, so that a few huge texts cannot hold much memory either.
constexpr std::size_t CacheByteLimit = std::size_t{4} << 20;

// The number caches use the bit pattern as key, so a NaN finds its own entry again although it
// never equals itself. 0.0 and -0.0 get separate entries, as they must: they print as "0.00" and
// "-0.00".
quint64 Bits(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

QFont AlertGridFont()
{
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(12);
    font.setStyleHint(QFont::Monospace);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

TGridCellPainter::TGridCellPainter(const QFont &font)
    : m_font(font), m_metrics(font), m_decimalSeparator(QLocale().decimalPoint().at(0))
{
    for (std::size_t c = 0; c < m_asciiAdvances.size(); ++c)
        m_asciiAdvances[c] = m_metrics.horizontalAdvance(QChar(char16_t(FirstAscii + c)));
    // Measure adds up m_asciiAdvances, so this has to come after the loop that fills the table;
    // before it the width would be 0.
    m_ellipsis = Measure(QStringLiteral("..."));
}

QRect TGridCellPainter::BeginCell(QPainter &canvas, const QRect &cell, const QColor &background,
                                  bool fixed, const QPalette &palette) const
{
    // Cells share one painter; the previous cell's text clip must not reach this one.
    canvas.setClipping(false);
    canvas.fillRect(cell, background);
    QRect inner = cell;
    if (fixed) {
        // A raised inner edge: light above and left, shadow below and right.
        canvas.fillRect(cell.left(), cell.top(), cell.width(), 1, palette.color(QPalette::Light));
        canvas.fillRect(cell.left(), cell.top(), 1, cell.height(), palette.color(QPalette::Light));
        canvas.fillRect(cell.left(), cell.bottom(), cell.width(), 1, palette.color(QPalette::Dark));
        canvas.fillRect(cell.right(), cell.top(), 1, cell.height(), palette.color(QPalette::Dark));
        inner.adjust(1, 1, -1, -1);
    }
    // A cell too narrow for margins keeps its whole width for the text: 15 pixels shrink to 9, but
    // 14 stay 14.
    if (inner.width() > 14)
        inner.adjust(3, 0, -3, 0);
    return inner;
}

void TGridCellPainter::DrawFitted(QPainter &canvas, const QRect &inner, const std::string &text,
                                  const QColor &color, TPlacement placement)
{
    // Fitted looks the same text up again, but it is in the cache by then, so nothing is cleared
    // and this reference stays good.
    const TMeasured &measured = Measured(text);
    Place(canvas, inner, measured.Width <= inner.width() ? measured : Fitted(text, inner.width()),
          color, placement);
}

void TGridCellPainter::DrawClipped(QPainter &canvas, const QRect &inner, const std::string &text,
                                   const QColor &color)
{
    Place(canvas, inner, Measured(text), color, Left);
}

void TGridCellPainter::DrawNumber(QPainter &canvas, const QRect &inner, double value,
                                  const QColor &color, bool percent)
{
    const TMeasured &measured = MeasuredNumber(value, percent);
    Place(canvas, inner, measured.Width > inner.width() ? m_ellipsis : measured, color, Right);
}

QString TGridCellPainter::FormatNumber(double value, QChar decimalSeparator)
{
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.2f", value);
    // snprintf returns the length the whole number needs, which can exceed the buffer; the cap
    // keeps the read within the 63 characters written.
    QString text = QString::fromLatin1(buffer, std::min<int>(length, sizeof buffer - 1));
    if (decimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

QString TGridCellPainter::FitWithEllipsis(const QString &text, int width,
                                          const QFontMetrics &metrics)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // Room for the dots is set aside first. With 7-pixel characters and a width of 50, 29 pixels
    // remain, so four characters are kept and the result is 49 wide. A negative budget keeps none,
    // and the dots stand alone.
    int budget = width - metrics.horizontalAdvance(QStringLiteral("..."));
    int kept = 0;
    for (; kept < text.size(); ++kept) {
        budget -= metrics.horizontalAdvance(text.at(kept));
        if (budget < 0)
            break;
    }
    return text.left(kept) + QStringLiteral("...");
}

TGridCellPainter::TMeasured TGridCellPainter::Measure(QString text) const
{
    TMeasured measured;
    measured.Width = Advance(text);
    measured.Layout.setText(text);
    measured.Layout.setTextFormat(Qt::PlainText);
    measured.Layout.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out here for m_font without a transform; a painter with another font or transform makes
    // Qt lay the text out again when it draws.
    measured.Layout.prepare(QTransform(), m_font);
    measured.Text = std::move(text);
    return measured;
}

int TGridCellPainter::Advance(const QString &text) const
{
    // The grid's monospace font has neither kerning nor ligatures in printable ASCII, so such a
    // text's advance is the sum of its characters'; that spares shaping it a second time.
    int width = 0;
    for (const QChar c : text) {
        // The subtraction is unsigned, so a character below the space wraps to a huge index and
        // the one comparison rejects both ends of the range. 'A' (0x41) gives index 33.
        const std::size_t index = std::size_t(c.unicode()) - FirstAscii;
        if (index >= m_asciiAdvances.size())
            return m_metrics.horizontalAdvance(text);
        width += m_asciiAdvances[index];
    }
    return width;
}

const TGridCellPainter::TMeasured &TGridCellPainter::Measured(const std::string &text)
{
    auto found = m_texts.find(text);
    if (found != m_texts.end())
        return found->second;
    if (m_texts.size() >= CacheLimit || m_textBytes >= CacheByteLimit) {
        m_texts.clear();
        m_textBytes = 0;
    }
    // One byte for the key and at most two for the UTF-16 copy, per byte of text: "abcd" counts as
    // 12. The limit is tested before adding, so the last text may go past it.
    m_textBytes += 3 * text.size();
    QString shown = QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
    return m_texts.emplace(text, Measure(std::move(shown))).first->second;
}

const TGridCellPainter::TMeasured &TGridCellPainter::Fitted(const std::string &text, int width)
{
    std::string key = std::to_string(width);
    // The zero byte ends the width. Without it, width 5 with "0ABC" and width 50 with "ABC" would
    // share a key.
    key += '\0';
    key += text;
    auto found = m_fitted.find(key);
    if (found != m_fitted.end())
        return found->second;
    if (m_fitted.size() >= CacheLimit || m_fittedBytes >= CacheByteLimit) {
        m_fitted.clear();
        m_fittedBytes = 0;
    }
    m_fittedBytes += 3 * key.size();
    const QString fitted = FitWithEllipsis(Measured(text).Text, width, m_metrics);
    return m_fitted.emplace(std::move(key), Measure(fitted)).first->second;
}

const TGridCellPainter::TMeasured &TGridCellPainter::MeasuredNumber(double value, bool percent)
{
    // The same value has a different text and width with the percent sign, hence a cache for each
    // form. Their texts are short by construction, so a limit on the count is enough.
    QHash<quint64, TMeasured> &cache = percent ? m_percents : m_numbers;
    auto found = cache.constFind(Bits(value));
    if (found != cache.constEnd())
        return *found;
    if (std::size_t(cache.size()) >= CacheLimit)
        cache.clear();
    QString text = FormatNumber(value, m_decimalSeparator);
    if (percent)
        text += QLatin1Char('%');
    return *cache.insert(Bits(value), Measure(std::move(text)));
}

void TGridCellPainter::Place(QPainter &canvas, const QRect &inner, const TMeasured &text,
                             const QColor &color, TPlacement placement) const
{
    // A text wider than the cell gets no slack, so it starts at the left edge and loses its right
    // end to the clip. With 60 pixels for a text of 35, Right shifts it by 25 and Centred by 12.
    const int slack = std::max(inner.width() - text.Width, 0);
    int left = inner.left();
    if (placement == Right)
        left += slack;
    else if (placement == Centred)
        left += slack / 2;
    const int top = inner.top() + std::max(inner.height() - m_metrics.height(), 0) / 2;
    canvas.setClipRect(inner);
    canvas.setPen(color);
    canvas.drawStaticText(left, top, text.Layout);
}
