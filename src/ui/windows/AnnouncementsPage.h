#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;
class TAlertAnnouncer;
class TFeedLossAlarm;

// The main window's page of announcement choices: a mute for every sound, and for each alert
// window its sound, desktop notifications and the watchlist-only limit; the chime's cooldown and
// the notifications' interval; and whether the feed's loss is heard and notified, and after how
// long. Each choice applies at once. It follows the announcer and the alarm, so a choice made in
// a window's menu shows here too.
class TAnnouncementsPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAnnouncementsPage)

public:
    TAnnouncementsPage(TAlertAnnouncer &announcer, TFeedLossAlarm &feedLossAlarm,
                       QWidget *parent = nullptr);

    QCheckBox *MuteBox() const { return m_mute; }
    // In seconds.
    QDoubleSpinBox *SoundCooldownBox() const { return m_soundCooldown; }
    QDoubleSpinBox *NotifyIntervalBox() const { return m_notifyInterval; }
    QCheckBox *FeedLossSoundBox() const { return m_feedLossSound; }
    QCheckBox *FeedLossNotifyBox() const { return m_feedLossNotify; }
    QSpinBox *FeedLossDelayBox() const { return m_feedLossDelay; }
    // Window 1 … 8; column 0 sound, 1 notifications, 2 watchlist only.
    QCheckBox *Box(int windowId, int column) const { return m_boxes.at(windowId - 1).at(column); }

private:
    void Update();

    TAlertAnnouncer &m_announcer;
    TFeedLossAlarm &m_feedLossAlarm;
    QCheckBox *m_mute;
    QDoubleSpinBox *m_soundCooldown;
    QDoubleSpinBox *m_notifyInterval;
    QCheckBox *m_feedLossSound;
    QCheckBox *m_feedLossNotify;
    QSpinBox *m_feedLossDelay;
    std::array<std::array<QCheckBox *, 3>, 8> m_boxes{};
};
