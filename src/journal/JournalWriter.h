#pragma once

#include "journal/JournalRecord.h"
#include "journal/JournalTarget.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TJournalStore;
class EJournalError;

// Writes the accepted alerts to a journal on a thread of its own, with its own connection, so
// that neither the disk nor the server ever holds up the windows. Append only queues; the
// thread writes what is queued at least every FlushInterval, or as soon as BatchSize records are
// waiting, each batch in one transaction. It also prunes by the retention limits, a slice at a
// time. Its signals come in the thread that made the writer.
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
        // What a pause may hold before the oldest alerts are let go (about a minute at the
        // heaviest flow).
        std::size_t MaxQueued = 120000;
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

    explicit TJournalWriter(TJournalTarget target, QObject *parent = nullptr);
    TJournalWriter(TJournalTarget target, TOptions options, QObject *parent = nullptr);
    // Writes what is queued (unless the journal is paused) and ends the thread.
    ~TJournalWriter() override;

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

private:
    using TClock = std::chrono::steady_clock;

    void Run();
    // MovedAside: the file was moved aside for damage just now, so damage found at this open is
    // not moved aside once more.
    bool OpenStore(bool movedAside = false);
    // Moves a damaged journal aside with a note, and opens a new one; false when either fails
    // (the journal is then paused).
    bool StartAfresh(const EJournalError &damage);
    // Closes the store, with a note, when its file was deleted or replaced, and opens the file
    // now at the path; false when that fails.
    bool FollowThePath();
    // True once all of Work is written (it is left as it was); otherwise Work keeps the records
    // not written.
    bool WriteQueued(std::vector<TJournalRecord> &work);
    void Prune();
    void Handle(const EJournalError &error);
    void ChangeState(TState state, const QString &note);
    void Resume();
    QString MoveAside();
    // Lets go of the oldest queued alerts beyond MaxQueued.
    void Cap();

    const TJournalTarget m_target;
    const TOptions m_options;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_flushed;
    std::vector<TJournalRecord> m_queue;
    // Written, to be let go by the thread that appends.
    std::vector<TJournalRecord> m_written;
    std::uint64_t m_flushWanted = 0;
    std::uint64_t m_flushDone = 0;
    std::size_t m_dropped = 0;
    bool m_stop = false;
    int m_retentionDays;
    qint64 m_maxBytes;

    std::atomic<TState> m_state{Starting};
    // Only the thread touches these.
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

    std::thread m_thread;
};
