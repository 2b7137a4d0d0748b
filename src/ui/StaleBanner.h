#pragma once

#include <QString>
#include <QWidget>

// The line under a stale window's grid that says since when and why its rows are stale. It
// takes a line of the window's own, so that it never lies over a cell: on a break window's wall
// the newest symbol may stand in any cell, the bottom row included. It asks for no width: the
// words are cut to fit, with an ellipsis, and the tooltip holds them whole.
class TStaleBanner : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStaleBanner)

public:
    explicit TStaleBanner(QWidget *parent = nullptr);

    void SetText(const QString &text);
    const QString &Text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
