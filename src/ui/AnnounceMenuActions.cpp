/*
 * Keeps checkable menu items and the announcer in step: a pick goes out through SetChoice, and the
 * announcer's Changed signal runs Update, which sets the checks from the announcer's own state.
 */
#include "ui/AnnounceMenuActions.h"

#include "pravel/announce/AlertAnnouncer.h"

#include <QAction>

TAnnounceMenuActions::TAnnounceMenuActions(TAlertAnnouncer &announcer, int windowId,
                                           QObject *parent)
    : QObject(parent), m_announcer(announcer), m_windowId(windowId)
{
    const char *const captions[] = {"Sound", "Desktop Notifications",
                                    "Sound and Notifications for Watchlist Only"};
    for (int i = 0; i < TAlertAnnouncer::ChoiceCount; ++i) {
        auto *action = new QAction(QString::fromLatin1(captions[i]), this);
        action->setCheckable(true);
        // QAction emits triggered for a user's pick but not for setChecked, so Update can set the
        // checks without writing back to the announcer.
        connect(action, &QAction::triggered, this, [this, i](bool on) {
            m_announcer.SetChoice(m_windowId, TAlertAnnouncer::TChoice(i), on);
        });
        m_actions[std::size_t(i)] = action;
    }
    connect(&m_announcer, &TAlertAnnouncer::Changed, this, &TAnnounceMenuActions::Update);
    Update();
}

void TAnnounceMenuActions::Update()
{
    for (int i = 0; i < TAlertAnnouncer::ChoiceCount; ++i)
        m_actions[std::size_t(i)]->setChecked(
            m_announcer.Choice(m_windowId, TAlertAnnouncer::TChoice(i)));
}
