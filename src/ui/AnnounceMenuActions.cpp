#include "AnnounceMenuActions.h"

#include "AlertAnnouncer.h"

#include <QAction>

TAnnounceMenuActions::TAnnounceMenuActions(TAlertAnnouncer &announcer, int WindowId,
                                           QObject *parent)
    : QObject(parent), m_announcer(announcer), m_windowId(WindowId)
{
    using TSetter = void (TAlertAnnouncer::*)(int, bool);
    const std::array<std::pair<const char *, TSetter>, 3> items = {{
        {"Sound", &TAlertAnnouncer::SetSound},
        {"Desktop Notifications", &TAlertAnnouncer::SetNotify},
        {"Sound and Notifications for Watchlist Only", &TAlertAnnouncer::SetWatchlistOnly},
    }};
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto *action = new QAction(QString::fromLatin1(items[i].first), this);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, setter = items[i].second](bool on) {
            (m_announcer.*setter)(m_windowId, on);
        });
        m_actions[i] = action;
    }
    connect(&m_announcer, &TAlertAnnouncer::Changed, this, &TAnnounceMenuActions::Update);
    Update();
}

void TAnnounceMenuActions::Update()
{
    SoundAction()->setChecked(m_announcer.Sound(m_windowId));
    NotifyAction()->setChecked(m_announcer.Notify(m_windowId));
    WatchlistOnlyAction()->setChecked(m_announcer.WatchlistOnly(m_windowId));
}
