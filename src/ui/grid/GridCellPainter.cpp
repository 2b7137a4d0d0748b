#include "ui/grid/GridCellPainter.h"

#include "ui/grid/PaintingBaseline.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Enough for every text on screen many times over; past it the cache starts again, so a long
// session does not collect every price it ever showed.
constexpr std::size_t CacheLimit = 4096;
// The same in bytes of text, so that a few huge texts cannot hold much memory either.
constexpr std::size_t CacheByteLimit = std::size_t{4} << 20;
// Slots for numbers: eight full windows show about a thousand.
constexpr std::size_t NumberSlots = 4096;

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
    : m_font(font), m_metrics(font), m_ascii(AsciiTable(font, m_metrics)),
      m_decimalSeparator(QLocale().decimalPoint().at(0)), m_lineHeight(m_metrics.height())
{
    m_ellipsis = Measure(QStringLiteral("..."));
}

std::shared_ptr<const TGridCellPainter::TAsciiTable>
TGridCellPainter::AsciiTable(const QFont &font, const QFontMetrics &metrics)
{
    // Held by the painters alone, so that no glyph outlives the application; grids live in the
    // GUI thread.
    static std::unordered_map<QString, std::weak_ptr<const TAsciiTable>> made;
    const QString key =
        font.toString() + QLatin1Char('/') + QString::number(font.hintingPreference());
    if (auto found = made.find(key); found != made.end())
        if (auto table = found->second.lock())
            return table;
    std::erase_if(made, [](const auto &entry) { return entry.second.expired(); });

    auto table = std::make_shared<TAsciiTable>();
    QString ascii;
    for (std::size_t c = 0; c < AsciiCount; ++c) {
        ascii += QChar(char16_t(FirstAscii + c));
        table->Advances[c] = metrics.horizontalAdvance(ascii.back());
    }
    // Laid out once: when printable ASCII comes out as one glyph per character, each at the sum
    // of the advances before it, any such text is drawn from this table without shaping it.
    const QList<QGlyphRun> runs = LayOut(ascii, font);
    if (runs.size() == 1 && runs[0].glyphIndexes().size() == ascii.size()) {
        const QList<quint32> glyphs = runs[0].glyphIndexes();
        const QList<QPointF> positions = runs[0].positions();
        bool sideBySide = true;
        int x = 0;
        for (std::size_t c = 0; c < AsciiCount && sideBySide; ++c) {
            sideBySide = positions[qsizetype(c)] == QPointF(x, positions[0].y());
            table->Glyphs[c] = glyphs[qsizetype(c)];
            x += table->Advances[c];
        }
        if (sideBySide) {
            table->Font = runs[0].rawFont();
            table->Baseline = positions[0].y();
            FindAsciiInk(*table, metrics.height());
        }
    }
    made[key] = table;
    return table;
}

QRect TGridCellPainter::BeginCell(QPainter &canvas, const QRect &cell, const QColor &background,
                                  bool fixed, const QPalette &palette, const QColor &ground,
                                  const QRect &shown) const
{
    // Cells share one painter; the previous cell's text clip must not reach this one.
    canvas.setClipping(false);
    if (background != ground)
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
    if (inner.width() > 14)
        inner.adjust(3, 0, -3, 0);
    if (shown.isValid()) {
        inner.setLeft(std::max(inner.left(), shown.left()));
        inner.setRight(std::min(inner.right(), shown.right()));
    }
    return inner;
}

void TGridCellPainter::DrawFitted(QPainter &canvas, const QRect &inner, const std::string &text,
                                  const QColor &color, TPlacement placement)
{
    const TMeasured &measured = Measured(text);
    if (measured.Width <= inner.width()) {
        Place(canvas, inner, measured, color, placement);
        return;
    }
    // Fitting counts each character's own advance; a text that needs shaping may come out
    // wider, and is then no more than "...".
    PlaceWholeOrEllipsis(canvas, inner, Fitted(text, inner.width()), color, placement);
}

void TGridCellPainter::DrawWhole(QPainter &canvas, const QRect &inner, const std::string &text,
                                 const QColor &color, TPlacement placement)
{
    PlaceWholeOrEllipsis(canvas, inner, Measured(text), color, placement);
}

void TGridCellPainter::DrawNumber(QPainter &canvas, const QRect &inner, double value,
                                  const QColor &color, bool percent)
{
    PlaceWholeOrEllipsis(canvas, inner, MeasuredNumber(value, percent), color, Right);
}

void TGridCellPainter::PlaceWholeOrEllipsis(QPainter &canvas, const QRect &inner,
                                            const TMeasured &text, const QColor &color,
                                            TPlacement placement) const
{
    if (text.Width <= inner.width())
        Place(canvas, inner, text, color, placement);
    else if (m_ellipsis.Width <= inner.width())
        Place(canvas, inner, m_ellipsis, color, placement);
}

QString TGridCellPainter::FormatNumber(double value, QChar decimalSeparator)
{
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.2f", value);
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
    int budget = width - metrics.horizontalAdvance(QStringLiteral("..."));
    int kept = 0;
    for (; kept < text.size(); ++kept) {
        budget -= metrics.horizontalAdvance(text.at(kept));
        if (budget < 0)
            break;
    }
    return text.left(kept) + QStringLiteral("...");
}

// Each glyph drawn on its own shows which pixels it covers; a text known to stay inside its cell
// is drawn without the cost of a clip.
void TGridCellPainter::FindAsciiInk(TAsciiTable &table, int lineHeight)
{
    const int origin = 2 * lineHeight;
    const int side = 2 * origin;
    QImage scratch(side, side, QImage::Format_RGB32);
    for (std::size_t c = 0; c < AsciiCount; ++c) {
        scratch.fill(Qt::black);
        QGlyphRun run;
        run.setRawFont(table.Font);
        run.setGlyphIndexes({table.Glyphs[c]});
        run.setPositions({QPointF(origin, origin + table.Baseline)});
        QPainter canvas(&scratch);
        canvas.setPen(Qt::white);
        canvas.drawGlyphRun(QPointF(), run);
        canvas.end();
        int left = side, top = side, right = -1, bottom = -1;
        for (int y = 0; y < side; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(scratch.constScanLine(y));
            for (int x = 0; x < side; ++x)
                if ((line[x] & RGB_MASK) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = y;
                }
        }
        if (right >= 0)
            table.Ink[c] =
                QRect(QPoint(left, top), QPoint(right, bottom)).translated(-origin, -origin);
    }
}

TGridCellPainter::TMeasured TGridCellPainter::Measure(QString text) const
{
    TMeasured measured;
    if (!m_ascii->Font.isValid() || PaintingBaseline::On() || !PlaceAscii(text, measured)) {
        measured.Width = m_metrics.horizontalAdvance(text);
        measured.Glyphs = LayOut(text, m_font);
    }
    measured.Text = std::move(text);
    return measured;
}

bool TGridCellPainter::PlaceAscii(const QString &text, TMeasured &measured) const
{
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    int x = 0;
    QRect ink;
    for (const QChar c : text) {
        const std::size_t index = std::size_t(c.unicode()) - FirstAscii;
        if (index >= AsciiCount)
            return false;
        glyphs.push_back(m_ascii->Glyphs[index]);
        positions.emplace_back(x, m_ascii->Baseline);
        ink |= m_ascii->Ink[index].translated(x, 0);
        x += m_ascii->Advances[index];
    }
    measured.Width = x;
    measured.Ink = ink;
    if (!glyphs.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(m_ascii->Font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        measured.Glyphs = {run};
    }
    return true;
}

// Any text, shaped with fallback fonts where the grid's font lacks a character, on one line.
QList<QGlyphRun> TGridCellPainter::LayOut(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(std::numeric_limits<int>::max() / 256);
    layout.endLayout();
    return layout.glyphRuns();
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
    m_textBytes += 3 * text.size();
    QString shown = QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
    return m_texts.emplace(text, Measure(std::move(shown))).first->second;
}

const TGridCellPainter::TMeasured &TGridCellPainter::Fitted(const std::string &text, int width)
{
    std::string key = std::to_string(width);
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
    if (m_numbers.empty())
        m_numbers.resize(NumberSlots);
    const quint64 bits = Bits(value);
    // Fibonacci hashing spreads the bits of nearby prices over the slots.
    TNumberSlot &slot =
        m_numbers[((bits + percent) * 0x9e3779b97f4a7c15u >> 32) % m_numbers.size()];
    if (!slot.Used || slot.Bits != bits || slot.Percent != percent) {
        QString text = FormatNumber(value, m_decimalSeparator);
        if (percent)
            text += QLatin1Char('%');
        slot = {bits, percent, true, Measure(std::move(text))};
    }
    return slot.Measured;
}

void TGridCellPainter::Place(QPainter &canvas, const QRect &inner, const TMeasured &text,
                             const QColor &color, TPlacement placement) const
{
    const int slack = std::max(inner.width() - text.Width, 0);
    int left = inner.left();
    if (placement == Right)
        left += slack;
    else if (placement == Centred)
        left += slack / 2;
    const int top = inner.top() + std::max(inner.height() - m_lineHeight, 0) / 2;
    // The cell turned the clip off; a text that would reach beyond the inner rectangle is cut.
    if (!text.Ink || !inner.contains(text.Ink->translated(left, top), false))
        canvas.setClipRect(inner);
    // Text takes only the pen's colour; a new pen for every cell would cost an allocation.
    const QPen &pen = canvas.pen();
    if (pen.style() != Qt::SolidLine || pen.color() != color)
        canvas.setPen(color);
    const QPointF origin(left, top);
    for (const QGlyphRun &run : text.Glyphs)
        canvas.drawGlyphRun(origin, run);
}
