#pragma once

#include <QLabel>

// A one-line label for text that came from the network: plain text always, elided to the
// label's width with the whole text in its tooltip, and never asking its window for more room
// than the other widgets need.
class TPlainTextLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlainTextLabel)

public:
    explicit TPlainTextLabel(QWidget *parent = nullptr);

    // The text to show; it passes through ShownText first.
    void SetFullText(const QString &text);
    const QString &FullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Elide();

    QString m_fullText;
};
