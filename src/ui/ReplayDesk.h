#pragma once

#include "journal/JournalFilter.h"
#include "journal/JournalReplay.h"
#include "journal/JournalTarget.h"
#include "pravel/alerts/AlertEntries.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class TJournalStore;
class TMainWindow;
struct TJournalRecord;

// Feeds a replay desk's alert windows from the journal, paced by TJournalReplay: each record goes
// to the window it was journaled for, through the window's own way in for an alert, as a live
// one does. Every title carries the replayed clock; the end is said in the titles and the main
// window's status line, and the desk stays open for reading.
class TReplayDesk : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReplayDesk)

public:
    // How far a replay desk's windows stand from the live desk's whose layout it copies.
    static constexpr QPoint WindowShift{48, 48};

    // Opens the journal for reading; raises EJournalError when it cannot. Speed 0: as fast as the
    // windows take the alerts. The clock paces the replay (tests drive it).
    TReplayDesk(
        const TJournalTarget &target, TJournalFilter filter, double speed,
        TJournalReplay::TClock clock = [] { return std::chrono::steady_clock::now(); },
        QObject *parent = nullptr);
    ~TReplayDesk() override;

    // The alert windows' clock: the replayed time, never going back. It outlives the desk
    // harmlessly, standing at the last time it told.
    TMonotonicClock WindowClock() const;

    // Starts feeding the form's windows on the next turn of the event loop.
    void Start(TMainWindow &form);

    qint64 Delivered() const { return m_delivered; }
    bool Finished() const { return m_finished; }
    // The mark in the titles now: "replay 09:31:05", "replay ended 09:59:58".
    const QString &TitleMark() const { return m_titleMark; }

signals:
    void finished();

private:
    void Step();
    void Deliver(const TJournalRecord &record);
    void ShowClock();

    std::unique_ptr<TJournalStore> m_store;
    TJournalReplay m_replay;
    const double m_speed;
    QPointer<TMainWindow> m_form;
    QTimer m_step;
    QTimer m_clockTimer;
    qint64 m_delivered = 0;
    qint64 m_firstUs = 0;
    bool m_finished = false;
    QString m_problem;
    QString m_titleMark;
    QString m_status;
};
