#pragma once

#include <QObject>

#include <array>

class QAction;
class TAlertAnnouncer;

// The announcement choices of one alert window as checkable menu items: sound, desktop
// notifications, and both for watchlist symbols only. They follow the announcer, whoever changes
// it (the main window's Alerts page, a saved setting), and change it when the user picks one.
class TAnnounceMenuActions : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAnnounceMenuActions)

public:
    TAnnounceMenuActions(TAlertAnnouncer &announcer, int windowId, QObject *parent);

    QAction *SoundAction() const { return m_actions[0]; }
    QAction *NotifyAction() const { return m_actions[1]; }
    QAction *WatchlistOnlyAction() const { return m_actions[2]; }
    QList<QAction *> Actions() const { return {m_actions.begin(), m_actions.end()}; }

private:
    void Update();

    TAlertAnnouncer &m_announcer;
    int m_windowId;
    std::array<QAction *, 3> m_actions{};
};
