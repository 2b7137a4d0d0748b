/*
 * Plays journal records into the alert windows by timer. Start sets the main window and the first
 * Step; each Step lets m_replay deliver what is due, then sets the timer for the wait it returns,
 * until there is no wait or the journal fails. ShowClock, called by Step and by a second timer,
 * turns the shared count, clock and end state into the title mark and status.
 */
#include "ui/ReplayDesk.h"

#include "journal/JournalError.h"
#include "journal/JournalStore.h"
#include "ui/windows/MainWindow.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace {

QDateTime Local(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000);
}

} // namespace

// m_replay is built from *m_store, so the store has to be initialised first; the order of the
// members in the class decides that.
TReplayDesk::TReplayDesk(const TJournalTarget &target, TJournalFilter filter, double speed,
                         TJournalReplay::TClock clock, QObject *parent)
    : QObject(parent), m_store(std::make_unique<TJournalStore>(target, TJournalStore::Read)),
      m_replay(*m_store, std::move(filter), speed, std::move(clock)), m_speed(speed)
{
    m_step.setSingleShot(true);
    m_step.setTimerType(Qt::PreciseTimer);
    connect(&m_step, &QTimer::timeout, this, &TReplayDesk::Step);
    // The clock in the titles moves on between alerts too.
    m_clockTimer.setInterval(250);
    connect(&m_clockTimer, &QTimer::timeout, this, &TReplayDesk::ShowClock);
}

// Defined here, where TJournalStore is a complete type, as deleting it requires.
TReplayDesk::~TReplayDesk() = default;

TMonotonicClock TReplayDesk::WindowClock() const
{
    // On the monotonic scale the replayed microseconds since 1970 are as good a zero as any: only
    // differences count. A time set back on the desk that journaled keeps the clock still.
    return [desk = QPointer<const TReplayDesk>(this), latest = std::make_shared<TMonotonicTime>()] {
        // The returned function may outlive the desk; it then goes on giving the last time. Its
        // copies share that time through the pointer.
        if (desk)
            *latest = std::max(*latest,
                               TMonotonicTime(std::chrono::microseconds(desk->m_replay.ClockUs())));
        return *latest;
    };
}

void TReplayDesk::Start(TMainWindow &form)
{
    m_form = &form;
    ShowClock();
    // The first Step runs from the event loop, after Start has returned.
    m_step.start(0);
    m_clockTimer.start();
}

void TReplayDesk::Deliver(const TJournalRecord &record)
{
    if (m_delivered++ == 0)
        m_firstUs = record.ReceivedUs;
    // Window ids count from 1, the vector from 0. A record without a window here is still counted
    // above.
    if (!m_form || record.WindowId < 1 || record.WindowId > int(m_form->AlertWindows().size()))
        return;
    m_form->AlertWindows()[std::size_t(record.WindowId - 1)]->ReceiveAlert(
        TAlertEntry(record.WindowId, record.Raw));
}

void TReplayDesk::Step()
{
    std::optional<std::chrono::microseconds> wait;
    try {
        wait = m_replay.Advance([this](const TJournalRecord &record) { Deliver(record); });
    } catch (const EJournalError &error) {
        m_problem = QString::fromStdString(error.Message());
    }
    // After an error wait is empty too, so both ends of a replay come through here. m_finished is
    // set before ShowClock, which picks its wording by it.
    if (!wait || !m_problem.isEmpty()) {
        m_finished = true;
        m_clockTimer.stop();
        ShowClock();
        emit finished();
        return;
    }
    ShowClock();
    // Rounded up, so the timer does not fire before the record is due: 1200 microseconds wait 2
    // ms, where truncation would give 1.
    m_step.start(int(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()));
}

void TReplayDesk::ShowClock()
{
    if (!m_form)
        return;
    // Zero stands for no time yet; the texts then leave the clock out.
    const qint64 nowUs = m_replay.ClockUs();
    const QString clock = nowUs ? Local(nowUs).toString(QStringLiteral("HH:mm:ss")) : QString();
    const QLocale locale;
    QString mark;
    QString status;
    if (!m_finished) {
        mark = clock.isEmpty() ? QStringLiteral("replay") : QStringLiteral("replay ") + clock;
        status =
            tr("Replaying the journal (%1): %2 alerts%3. Nothing is sent to the server.")
                .arg(m_speed > 0 ? tr("%1 × as fast").arg(locale.toString(m_speed))
                                 : tr("as fast as it goes"),
                     locale.toString(m_delivered),
                     nowUs ? tr(", up to %1")
                                 .arg(Local(nowUs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                           : QString());
    } else {
        mark = clock.isEmpty() ? QStringLiteral("replay ended")
                               : QStringLiteral("replay ended ") + clock;
        const QString span =
            m_delivered ? tr(" from %1 to %2")
                              .arg(Local(m_firstUs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                   Local(nowUs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                        : QString();
        // The arguments go in together in one pass, so a "%1" inside m_problem is shown as it is.
        status =
            m_problem.isEmpty()
                ? tr("The replay has ended: %1 alerts%2.").arg(locale.toString(m_delivered), span)
                : tr("The replay stopped after %1 alerts%2: %3")
                      .arg(locale.toString(m_delivered), span, m_problem);
    }
    // The timer calls four times a second, but the texts often stay the same between calls; the
    // window is only told of a change.
    if (mark == m_titleMark && status == m_status)
        return;
    m_titleMark = mark;
    m_status = status;
    m_form->ShowReplay(m_titleMark, m_status);
}
