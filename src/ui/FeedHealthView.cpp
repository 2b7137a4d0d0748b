/*
 * Turns a feed status into words, a colour and a clock time, and draws it in two widgets. The
 * indicator keeps the full words and colour of the last SetStatus and cuts the words anew to its
 * width at each resize; the tooltip and a click use the uncut words. The stale mark is a child of
 * the grid's viewport that hatches the rows below the header and follows the viewport's size
 * through an event filter.
 */
#include "ui/FeedHealthView.h"

#include "ui/grid/OwnerDrawGrid.h"
#include "ui/grid/ShownText.h"

#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

QString FeedHealthClock(std::chrono::system_clock::time_point moment)
{
    using namespace std::chrono;
    // This is local time without a date, so the same time on two days reads alike.
    return QDateTime::fromMSecsSinceEpoch(
               duration_cast<milliseconds>(moment.time_since_epoch()).count())
        .toString(QStringLiteral("HH:mm:ss"));
}

QColor FeedHealthColor(TFeedState state)
{
    switch (state) {
    case TFeedState::Live:
        return QColor(0, 160, 0);
    case TFeedState::Quiet:
        return QColor(40, 110, 220);
    case TFeedState::Connecting:
    case TFeedState::NoAnswer:
        return QColor(230, 150, 0);
    case TFeedState::Disconnected:
    case TFeedState::Stopped:
        return QColor(220, 0, 0);
    case TFeedState::Idle:
        break;
    }
    // Idle leaves the switch and gets this grey.
    return QColor(128, 128, 128);
}

TFeedHealthIndicator::TFeedHealthIndicator(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("FeedHealth"));
    setTextFormat(Qt::RichText);
    // The main window keeps its width whatever the text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetStatus(TFeedHealthStatus());
}

QString FeedHealthWords(const TFeedHealthStatus &status)
{
    QString words = QString::fromStdString(FeedHealthText(status));
    if (status.State != TFeedState::Idle)
        words += QStringLiteral(" since ") + FeedHealthClock(status.SinceWall);
    return words;
}

void TFeedHealthIndicator::SetStatus(const TFeedHealthStatus &status)
{
    m_words = FeedHealthWords(status);
    m_color = FeedHealthColor(status.State);
    setToolTip(PlainToolTip(m_words));
    // Elide reads m_words and m_color, so both must be set before it runs.
    Elide();
}

void TFeedHealthIndicator::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void TFeedHealthIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A press that slides off the label before the release opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        ShowWholeText(this, QStringLiteral("Feed"), m_words);
}

void TFeedHealthIndicator::Elide()
{
    // The words are cut by the font, not by the label's clipping, so a cut shows as one.
    const QString mark = QStringLiteral("\u25CF ");
    QString words = ShownText(m_words);
    words.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The dot's width comes off first: a label 200 wide with a mark of 14 leaves 186 for the
    // words. A label narrower than the mark gives 0, not a negative width.
    words = fontMetrics().elidedText(
        words, Qt::ElideRight,
        std::max(contentsRect().width() - fontMetrics().horizontalAdvance(mark), 0));
    // The label reads rich text, so the words are escaped. That comes after the cut, which could
    // otherwise split an entity such as "&lt;".
    setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span> %2")
                .arg(m_color.name(), words.toHtmlEscaped()));
}

TStaleRowsMark::TStaleRowsMark(TOwnerDrawGrid *grid) : QWidget(grid->viewport()), m_grid(grid)
{
    // The mark lies over the rows, so mouse events must pass through it to the grid.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    grid->viewport()->installEventFilter(this);
    // The filter hears only later resizes; the present size is taken here.
    FollowViewport();
}

bool TStaleRowsMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        FollowViewport();
    // False lets the viewport still handle the event itself.
    return false;
}

void TStaleRowsMark::FollowViewport()
{
    const QWidget *viewport = parentWidget();
    const int header = TOwnerDrawGrid::FixedRows * m_grid->DefaultRowHeight();
    // A viewport 100 high under a header of 20 gives 80; one shorter than its header gives 0.
    setGeometry(0, header, viewport->width(), std::max(0, viewport->height() - header));
}

void TStaleRowsMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A pattern brush paints only its lines, so the rows stay readable between them.
    painter.fillRect(rect(), QBrush(QColor::fromRgb(HatchColor), Qt::BDiagPattern));
}
