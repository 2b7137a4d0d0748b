#pragma once

#include <QLabel>

// A one-line label for text that came from the network: plain text always, elided to the
// label's width with the whole text in its tooltip, and never asking its window for more room
// than the other widgets need. A click shows the whole text in a window of its own, titled with
// the label's accessible name.
class TPlainTextLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlainTextLabel)

public:
    explicit TPlainTextLabel(QWidget *parent = nullptr);

    // The text to show; it passes through ShownText first.
    void SetFullText(const QString &text);
    const QString &FullText() const { return m_fullText; }

    // A text that no longer describes the present is dimmed, and its tooltip gives the whole
    // text and then the note, which says why; an empty note makes it current again.
    void SetStaleNote(const QString &note);
    bool IsStale() const { return !m_staleNote.isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Elide();

    QString m_fullText;
    // As given, not cut to the length of a line.
    QString m_wholeText;
    QString m_staleNote;
};
