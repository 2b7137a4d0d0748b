#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class TAlertAnnouncer;

// The main window's page of announcement choices: a mute for every sound, and for each alert
// window its sound, desktop notifications and the watchlist-only limit. It follows the
// announcer, so a choice made in a window's menu shows here too.
class TAnnouncementsPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAnnouncementsPage)

public:
    explicit TAnnouncementsPage(TAlertAnnouncer &announcer, QWidget *parent = nullptr);

    QCheckBox *MuteBox() const { return m_mute; }
    // Window 1 … 8; column 0 sound, 1 notifications, 2 watchlist only.
    QCheckBox *Box(int windowId, int column) const { return m_boxes.at(windowId - 1).at(column); }

private:
    void Update();

    TAlertAnnouncer &m_announcer;
    QCheckBox *m_mute;
    std::array<std::array<QCheckBox *, 3>, 8> m_boxes{};
};
