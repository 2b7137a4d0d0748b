/*
 * Paints one centred line of text on a filled strip one text line high; a changed text renews the
 * tooltip and schedules a repaint.
 */
#include "ui/StaleBanner.h"

#include "ui/FeedHealthView.h"
#include "ui/grid/ShownText.h"

#include <QPainter>

namespace {

// Room above and below the line of text.
constexpr int Padding = 2;

} // namespace

TStaleBanner::TStaleBanner(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TStaleBanner::SetText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(PlainToolTip(m_text));
    update();
}

QSize TStaleBanner::sizeHint() const
{
    // Width 0, with the Ignored horizontal policy, keeps a long text from widening the window.
    return {0, fontMetrics().height() + 2 * Padding};
}

QSize TStaleBanner::minimumSizeHint() const
{
    return sizeHint();
}

void TStaleBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(TStaleRowsMark::HatchColor));
    painter.setPen(Qt::black);
    QString line = m_text;
    // A line break would push words out of the one-line strip.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.drawText(rect(), Qt::AlignCenter,
                     fontMetrics().elidedText(line, Qt::ElideRight, std::max(width() - 4, 0)));
}
