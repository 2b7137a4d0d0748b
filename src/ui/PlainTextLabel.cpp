#include "ui/PlainTextLabel.h"

#include "ui/grid/ShownText.h"

#include <QMouseEvent>
#include <QResizeEvent>

TPlainTextLabel::TPlainTextLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The text fits itself to the room the layout gives, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TPlainTextLabel::SetFullText(const QString &text)
{
    m_fullText = ShownText(text);
    m_wholeText = text;
    Elide();
}

void TPlainTextLabel::SetStaleNote(const QString &note)
{
    if (note == m_staleNote)
        return;
    m_staleNote = note;
    // The dim of a disabled label, while the label itself still takes the mouse for its tooltip.
    QPalette shades;
    if (IsStale()) {
        shades = palette();
        shades.setColor(QPalette::WindowText,
                        shades.color(QPalette::Disabled, QPalette::WindowText));
    }
    setPalette(shades);
    Elide();
}

QSize TPlainTextLabel::sizeHint() const
{
    return QSize(0, QLabel::sizeHint().height());
}

QSize TPlainTextLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TPlainTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void TPlainTextLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !m_wholeText.isEmpty())
        ShowWholeText(this, accessibleName(),
                      IsStale() ? m_wholeText + QLatin1Char('\n') + m_staleNote : m_wholeText);
}

void TPlainTextLabel::Elide()
{
    // One line: a line feed would make the label taller than its row.
    QString line = m_fullText;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString elided =
        fontMetrics().elidedText(line, Qt::ElideRight, std::max(contentsRect().width(), 0));
    setText(elided);
    if (IsStale() && !m_fullText.isEmpty())
        setToolTip(PlainToolTip(m_fullText + QLatin1Char('\n') + m_staleNote));
    else
        setToolTip(elided == line ? QString() : PlainToolTip(m_fullText));
}
