#pragma once

#include "journal/JournalRecord.h"
#include "journal/JournalTarget.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TJournalStore;
class EJournalError;

// Writes the accepted alerts to a journal on a thread of its own, with its own connection, so
// that neither the disk nor the server ever holds up the windows. Append only queues; the
// thread writes what is queued at least every FlushInterval, or as soon as BatchSize records are
// waiting, each batch in one transaction. It also prunes by the retention limits, a slice at a
// time. Its signals come in the thread that made the writer.
//
// Every alert appended is written or counted: what cannot wait any more (the queue holds at
// most MaxQueued alerts and MaxQueuedBytes of them, those being written included) is dropped
// oldest first, one for each that comes, and said at once by Lost with how many and from when
// to when. A writer that has not finished a batch after StallAfter is paused as a failing one
// is, and one whose database has not answered for AnswerTimeout has its connection cut. Finish
// ends it within a bound whatever the database does.
class TJournalWriter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJournalWriter)

public:
    enum TState
    {
        Starting,
        Writing,
        // Writing failed (disk full, read-only, server away); tried again every RetryInterval.
        Paused,
        // Another program writes this journal; this one keeps nothing.
        ReadOnly,
        // The journal cannot be used by this program at all (a newer schema, or one this program
        // did not make).
        Off
    };
    Q_ENUM(TState)

    struct TOptions
    {
        std::chrono::milliseconds FlushInterval{250};
        std::size_t BatchSize = 1000;
        std::chrono::milliseconds RetryInterval{1000};
        // What a pause may hold before the oldest alerts are let go (a minute at the heaviest
        // flow, 2,000 a second), counting those being written: that many alerts, and no more
        // than MaxQueuedBytes of memory (about 500 bytes each for ordinary alerts, so that the
        // count is what binds them; the bytes bind the big ones).
        std::size_t MaxQueued = 120000;
        std::size_t MaxQueuedBytes = std::size_t(96) << 20;
        // A batch not written after this long pauses the journal, with a note.
        std::chrono::milliseconds StallAfter{3000};
        // A database that has not answered for this long has its connection cut, so that the
        // writer tries again (PostgreSQL's own timeouts, 5 s for a lock and 20 s for a statement,
        // come first unless its server no longer runs at all).
        std::chrono::milliseconds AnswerTimeout{30000};
        // Losses go on being counted at once and said at most this often.
        std::chrono::milliseconds LossReportInterval{10000};
        int RetentionDays = 30;
        qint64 MaxBytes = qint64(2) << 30;
        // Rows deleted in one transaction.
        int PruneSlice = 2000;
        // While there is more to prune, slices go on for this long after each batch, and never
        // delete fewer rows than the batch wrote: pruning keeps up with any flow the writer
        // takes, and a journal far over its limits comes down between batches at full speed.
        std::chrono::milliseconds PruneTime{100};
        std::chrono::milliseconds PruneInterval{60000};
    };

    // Alerts that were not journaled: how many, and when the first and the last of them were
    // received.
    struct TLoss
    {
        qint64 Count = 0;
        qint64 FromUs = 0;
        qint64 ToUs = 0;
        void Add(qint64 receivedUs, qint64 count = 1);
        void Add(const TLoss &other);
    };

    // How the writer ended.
    struct TEnd
    {
        // Still waiting at the end, and so not journaled.
        TLoss Left;
        // Every alert of the run that was not journaled, Left included.
        qint64 LostInRun = 0;
        // False when the thread was still held by the database or the disk at the bound: the
        // program must then end without waiting for it.
        bool Ended = true;
        // One line for the trader or the recorder's log; empty when nothing was lost.
        QString Note;
    };

    // The longest Finish takes: four fifths of it writing what waits, then the statement running
    // is cut off, and the rest for the thread to come back.
    static constexpr std::chrono::milliseconds EndBound{5000};

    explicit TJournalWriter(TJournalTarget target, QObject *parent = nullptr);
    TJournalWriter(TJournalTarget target, TOptions options, QObject *parent = nullptr);
    // Finishes, if not done, and waits for the thread however long it takes.
    ~TJournalWriter() override;

    // Writes what waits (unless the journal is paused) within Bound and ends the thread; what
    // could not be written is counted. Once only; later calls return the same.
    TEnd Finish(std::chrono::milliseconds bound = EndBound);
    // Said on standard error when Finish came back without the thread: the program then ends
    // without it rather than hang.
    static void SayNotLetGo();

    // From any thread.
    void Append(TJournalRecord record);
    // Returns once everything appended before the call was written, or its writing failed.
    void Flush();

    void SetRetention(int days, qint64 maxBytes);

    // From any thread: a reader of Target met damage (a search, a count). The writer of that
    // journal in this process, if there is one, checks the file on its thread and moves it
    // aside, as for damage it meets itself.
    static void ReportDamage(const TJournalTarget &target);

    TState State() const { return m_state.load(); }
    const TJournalTarget &Target() const { return m_target; }

signals:
    // With one line for the trader about the change; nothing on the way from Starting to
    // Writing.
    void StateChanged(TJournalWriter::TState state, const QString &note);
    void Written(int records);
    void Pruned(int records);
    // Alerts were dropped; Note says how many, from when to when and why.
    void Lost(qint64 count, const QString &note);

private:
    using TClock = std::chrono::steady_clock;

    void Run();
    // Takes what waits into Work, as being written; under m_mutex.
    void TakeQueue(std::vector<TJournalRecord> &work);
    // MovedAside: the file was moved aside for damage just now, so damage found at this open is
    // not moved aside once more.
    bool OpenStore(bool movedAside = false);
    // Moves a damaged journal aside with a note, and opens a new one; false when either fails
    // (the journal is then paused).
    bool StartAfresh(const EJournalError &damage);
    // Closes the store, with a note, when its file was deleted or replaced, and opens the file
    // now at the path; false when that fails.
    bool FollowThePath();
    void DropStore();
    // True once all of Work is written (it is left as it was); otherwise Work keeps the records
    // not written.
    bool WriteQueued(std::vector<TJournalRecord> &work);
    void Prune();
    void Handle(const EJournalError &error);
    // Lets go of the store after a failure: damage starts a new journal, anything else is
    // handled as its kind says.
    void Failed(const EJournalError &error);
    void ChangeState(TState state, const QString &note);
    void Resume(qint64 lostInPause);
    QString MoveAside();
    // Lets go of the oldest queued alerts beyond MaxQueued or MaxQueuedBytes, counting them;
    // under m_mutex.
    void Cap();
    std::size_t Waiting() const { return m_queue.size() - m_head; }
    // In the thread that made the writer: says what was lost since it was last said.
    void ReportLoss();
    // In the thread that made the writer, every second: a batch that takes too long.
    void Watch();
    void Interrupt();

    const TJournalTarget m_target;
    const TOptions m_options;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_flushed;
    std::condition_variable m_ended;
    // Waiting to be written from m_head on; those before it were dropped.
    std::vector<TJournalRecord> m_queue;
    std::size_t m_head = 0;
    std::size_t m_queueBytes = 0;
    // Taken by the thread and not yet written.
    std::size_t m_inFlight = 0;
    std::size_t m_inFlightBytes = 0;
    TLoss m_inFlightTimes;
    // Since when the thread has been at the work it took; nothing when it waits.
    std::optional<TClock::time_point> m_busySince;
    bool m_stallSaid = false;
    bool m_cutSaid = false;
    // Written, to be let go by the thread that appends.
    std::vector<TJournalRecord> m_written;
    std::uint64_t m_flushWanted = 0;
    std::uint64_t m_flushDone = 0;
    // Dropped and not yet said; dropped in the run; dropped while paused.
    TLoss m_unsaid;
    qint64 m_lostInRun = 0;
    qint64 m_lostInPause = 0;
    bool m_reportQueued = false;
    bool m_stop = false;
    bool m_threadEnded = false;
    const qint64 m_session;
    qint64 m_sequence = 0;
    int m_retentionDays;
    qint64 m_maxBytes;

    std::atomic<TState> m_state{Starting};
    // Only the thread touches these (m_store changes under m_storeMutex, for Interrupt).
    std::mutex m_storeMutex;
    std::unique_ptr<TJournalStore> m_store;
    TClock::time_point m_nextOpen;
    TClock::time_point m_nextPrune;
    std::atomic<bool> m_nextPruneRequested{false};
    // Rows written since the last pruning, which the next one deletes at least, while the
    // journal is over its limits.
    std::size_t m_writtenSincePrune = 0;
    // The last pruning stopped with more to do; the thread goes on without waiting.
    std::atomic<bool> m_pruneBehind{false};
    // A reader met damage: the file is checked before the next batch.
    std::atomic<bool> m_checkWanted{false};

    // Only the thread that made the writer touches these.
    QTimer m_watch;
    TClock::time_point m_lastReport;
    std::optional<TEnd> m_end;

    std::thread m_thread;
};
