#include "ui/PlainTextLabel.h"

#include "ui/ShownText.h"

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

void TPlainTextLabel::Elide()
{
    // One line: a line feed would make the label taller than its row.
    QString line = m_fullText;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString elided =
        fontMetrics().elidedText(line, Qt::ElideRight, std::max(contentsRect().width(), 0));
    setText(elided);
    setToolTip(elided == line ? QString() : PlainToolTip(m_fullText));
}
