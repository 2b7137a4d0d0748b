#include "journal/JournalWriter.h"

#include "journal/JournalError.h"
#include "journal/JournalStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <iterator>
#include <map>
#include <span>
#include <utility>

TJournalWriter::TJournalWriter(TJournalTarget target, QObject *parent)
    : TJournalWriter(std::move(target), TOptions(), parent)
{}

namespace {

// The writers of journal files in this process, by file name, for readers that meet damage. A
// file has at most one: its lock keeps out a second.
struct TWriters
{
    std::mutex Mutex;
    std::map<QString, TJournalWriter *> ByFile;
};

TWriters &Writers()
{
    static TWriters writers;
    return writers;
}

} // namespace

TJournalWriter::TJournalWriter(TJournalTarget target, TOptions options, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_options(options),
      m_retentionDays(options.RetentionDays), m_maxBytes(options.MaxBytes)
{
    if (m_target.Kind == TJournalTarget::SQLite) {
        std::lock_guard lock(Writers().Mutex);
        Writers().ByFile.emplace(m_target.FileName, this);
    }
    m_thread = std::thread([this] { Run(); });
}

void TJournalWriter::ReportDamage(const TJournalTarget &target)
{
    if (target.Kind != TJournalTarget::SQLite)
        return;
    std::lock_guard lock(Writers().Mutex);
    const auto found = Writers().ByFile.find(target.FileName);
    if (found == Writers().ByFile.end())
        return;
    TJournalWriter &writer = *found->second;
    writer.m_checkWanted.store(true);
    {
        // Under the writer's mutex, so that the wake-up is not lost between its test and wait.
        std::lock_guard wake(writer.m_mutex);
    }
    writer.m_wake.notify_one();
}

TJournalWriter::~TJournalWriter()
{
    if (m_target.Kind == TJournalTarget::SQLite) {
        std::lock_guard lock(Writers().Mutex);
        const auto found = Writers().ByFile.find(m_target.FileName);
        if (found != Writers().ByFile.end() && found->second == this)
            Writers().ByFile.erase(found);
    }
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void TJournalWriter::Append(TJournalRecord record)
{
    const TState state = m_state.load();
    if (state == ReadOnly || state == Off)
        return;
    std::lock_guard lock(m_mutex);
    if (m_queue.empty() && !m_written.empty()) {
        // The records written last are let go by the thread that made them, which is the one
        // that makes the next: their memory goes back where it is taken again, and the queue
        // gets their room. (Freed on the writer's thread it costs this thread more, in
        // allocator contention and cold memory, than the freeing itself.)
        m_written.clear();
        m_queue.swap(m_written);
    }
    m_queue.push_back(std::move(record));
    Cap();
    if (m_queue.size() == m_options.BatchSize)
        m_wake.notify_one();
}

void TJournalWriter::Cap()
{
    if (m_queue.size() <= m_options.MaxQueued)
        return;
    // A tenth at a time, so that a long pause does not move the queue on every alert.
    const std::size_t excess = m_queue.size() - m_options.MaxQueued;
    const std::size_t drop = std::min(m_queue.size(), excess + m_options.MaxQueued / 10);
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(drop));
    m_dropped += drop;
}

void TJournalWriter::Flush()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t wanted = ++m_flushWanted;
    m_wake.notify_one();
    m_flushed.wait(lock, [&] { return m_flushDone >= wanted; });
}

void TJournalWriter::SetRetention(int days, qint64 maxBytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_retentionDays = days;
        m_maxBytes = maxBytes;
    }
    m_nextPruneRequested.store(true);
    m_wake.notify_one();
}

void TJournalWriter::Run()
{
    OpenStore();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait_for(lock, m_options.FlushInterval, [this] {
            return m_stop || m_flushWanted != m_flushDone ||
                   (m_queue.size() >= m_options.BatchSize && m_state.load() != Paused) ||
                   (m_pruneBehind.load() && m_store) || m_checkWanted.load();
        });
        const bool stopping = m_stop;
        const std::uint64_t flushWanted = m_flushWanted;
        const bool urgent = stopping || flushWanted != m_flushDone;
        std::vector<TJournalRecord> work;
        work.swap(m_queue);
        lock.unlock();

        const TState state = m_state.load();
        bool written = false;
        if (state == ReadOnly || state == Off) {
            work.clear();
        } else {
            if (!m_store && (urgent || TClock::now() >= m_nextOpen))
                OpenStore();
            if (m_checkWanted.exchange(false) && m_store) {
                try {
                    m_store->CheckIntegrity();
                } catch (const EJournalError &error) {
                    m_store.reset();
                    if (error.Kind() == EJournalError::Corrupt)
                        StartAfresh(error);
                    else
                        Handle(error);
                }
            }
            if (m_store)
                written = WriteQueued(work);
            if (m_store)
                Prune();
        }

        lock.lock();
        if (written) {
            // The windows' thread lets them go (see Append), unless it has not yet taken the
            // last ones.
            if (m_written.empty())
                m_written.swap(work);
        } else if (!work.empty()) {
            // Not written: ahead of whatever came meanwhile, in the order they arrived.
            work.insert(work.end(), std::make_move_iterator(m_queue.begin()),
                        std::make_move_iterator(m_queue.end()));
            m_queue.swap(work);
            Cap();
        }
        m_flushDone = flushWanted;
        m_flushed.notify_all();
        if (stopping)
            break;
    }
    lock.unlock();
    m_store.reset();
}

bool TJournalWriter::OpenStore(bool movedAside)
{
    try {
        m_store = std::make_unique<TJournalStore>(m_target, TJournalStore::Write);
        m_nextPrune = TClock::now();
        if (m_state.load() == Starting)
            m_state.store(Writing);
        return true;
    } catch (const EJournalError &error) {
        m_store.reset();
        // A damaged file is moved aside and the open tried once more on a new one.
        if (error.Kind() == EJournalError::Corrupt && !movedAside)
            return StartAfresh(error);
        Handle(error);
        return false;
    }
}

bool TJournalWriter::StartAfresh(const EJournalError &damage)
{
    m_store.reset();
    const QString movedTo = MoveAside();
    if (movedTo.isEmpty()) {
        Handle(EJournalError(EJournalError::Unavailable,
                             "cannot move the damaged journal aside: " + damage.Message()));
        return false;
    }
    ChangeState(m_state.load() == Starting ? Writing : m_state.load(),
                tr("The journal %1 was damaged (%2); it was moved to %3 and a new journal was "
                   "started.")
                    .arg(m_target.FileName, QString::fromStdString(damage.Message()), movedTo));
    return OpenStore(true);
}

bool TJournalWriter::FollowThePath()
{
    if (m_store->IsAtPath())
        return true;
    // Written on, an unlinked file loses every alert with it, and a log written against a file
    // put in its place damages that one: the store lets go of it and a journal is opened at the
    // path, the file found there or a new one.
    m_store.reset();
    ChangeState(m_state.load(),
                tr("The journal %1 was deleted or replaced while it was written; the journal "
                   "goes on in the file now at that path.")
                    .arg(m_target.FileName));
    return OpenStore();
}

bool TJournalWriter::WriteQueued(std::vector<TJournalRecord> &work)
{
    std::size_t done = 0;
    bool startedAfresh = false;
    while (done < work.size()) {
        const std::size_t count = std::min(m_options.BatchSize, work.size() - done);
        try {
            if (!FollowThePath()) {
                work.erase(work.begin(), work.begin() + std::ptrdiff_t(done));
                return false;
            }
            m_store->Insert(std::span<const TJournalRecord>(work).subspan(done, count));
        } catch (const EJournalError &error) {
            m_store.reset();
            // The batch was rolled back: on damage it goes to a new journal, once.
            if (error.Kind() == EJournalError::Corrupt && !startedAfresh) {
                startedAfresh = true;
                if (StartAfresh(error))
                    continue;
            } else {
                Handle(error);
            }
            work.erase(work.begin(), work.begin() + std::ptrdiff_t(done));
            return false;
        }
        done += count;
        m_writtenSincePrune += count;
        QMetaObject::invokeMethod(
            this, [this, count] { emit Written(int(count)); }, Qt::QueuedConnection);
        // A writer that fell behind has many batches at once: pruning goes between them, so
        // that the journal is never more than a batch beyond its size.
        if (done < work.size()) {
            Prune();
            if (!m_store) {
                work.erase(work.begin(), work.begin() + std::ptrdiff_t(done));
                return false;
            }
        }
    }
    if (m_state.load() == Paused)
        Resume();
    return true;
}

void TJournalWriter::Resume()
{
    std::size_t dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        std::swap(dropped, m_dropped);
    }
    ChangeState(Writing, dropped ? tr("The journal writes again; %1 alerts of the pause were not "
                                      "kept.")
                                       .arg(dropped)
                                 : tr("The journal writes again; nothing was lost."));
}

void TJournalWriter::Prune()
{
    int days;
    qint64 maxBytes;
    {
        std::lock_guard lock(m_mutex);
        days = m_retentionDays;
        maxBytes = m_maxBytes;
    }
    const TClock::time_point start = TClock::now();
    std::size_t total = 0;
    try {
        if (!m_nextPruneRequested.exchange(false) && !m_pruneBehind.load() && start < m_nextPrune) {
            // Age moves slowly, size does not: a flood fills the cap far sooner than the
            // interval, so the size is looked at after every batch (three pragmas).
            if (m_writtenSincePrune == 0 || m_store->SizeBytes() <= maxBytes)
                return;
        }
        const std::size_t toKeepUp = std::exchange(m_writtenSincePrune, 0);
        for (;;) {
            const int pruned = m_store->PruneSlice(JournalNowUs() - qint64(days) * 86'400'000'000,
                                                   maxBytes, m_options.PruneSlice);
            total += std::size_t(pruned);
            if (pruned > 0)
                QMetaObject::invokeMethod(
                    this, [this, pruned] { emit Pruned(pruned); }, Qt::QueuedConnection);
            // A short slice says there is no more.
            if (pruned < m_options.PruneSlice) {
                m_pruneBehind.store(false);
                m_nextPrune = TClock::now() + m_options.PruneInterval;
                return;
            }
            // More to do: on after the next batch, without waiting for one, so that alerts are
            // never held up for long.
            if (total >= toKeepUp && TClock::now() - start >= m_options.PruneTime) {
                m_pruneBehind.store(true);
                return;
            }
        }
    } catch (const EJournalError &error) {
        m_store.reset();
        if (error.Kind() == EJournalError::Corrupt)
            StartAfresh(error);
        else
            Handle(error);
    }
}

void TJournalWriter::Handle(const EJournalError &error)
{
    const QString what = QString::fromStdString(error.Message());
    switch (error.Kind()) {
    case EJournalError::Busy:
        ChangeState(ReadOnly, tr("The journal %1 is written by another Pravel Trading Alerts; "
                                 "this one keeps no journal, its history reads that one.")
                                  .arg(m_target.Describe()));
        break;
    case EJournalError::Newer:
        ChangeState(Off, tr("The journal %1 was written by a newer version; this one keeps no "
                            "journal and leaves it as it is.")
                             .arg(m_target.Describe()));
        break;
    case EJournalError::Foreign:
        ChangeState(Off, tr("The journal is not one this program made: %1. This one keeps no "
                            "journal and leaves it as it is.")
                             .arg(what));
        break;
    case EJournalError::Corrupt:
    case EJournalError::Unavailable:
        m_nextOpen = TClock::now() + m_options.RetryInterval;
        if (m_state.load() != Paused)
            ChangeState(Paused, tr("The journal is paused: %1. The desk runs on; the journal "
                                   "writes again when it can.")
                                    .arg(what));
        break;
    }
}

void TJournalWriter::ChangeState(TState state, const QString &note)
{
    m_state.store(state);
    QMetaObject::invokeMethod(
        this, [this, state, note] { emit StateChanged(state, note); }, Qt::QueuedConnection);
}

QString TJournalWriter::MoveAside()
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString fileName = m_target.FileName;
    QString movedTo = fileName + QStringLiteral(".damaged-") + stamp;
    // A second damage within the second gets a name of its own.
    for (int n = 2;
         QFileInfo::exists(movedTo) || QFileInfo::exists(movedTo + QStringLiteral("-wal")); ++n)
        movedTo = fileName + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(fileName, movedTo))
        return {};
    // Its write-ahead log goes with it, under the name SQLite looks for; the shared-memory index
    // is rebuilt from the log.
    QFile::rename(fileName + QStringLiteral("-wal"), movedTo + QStringLiteral("-wal"));
    QFile::remove(fileName + QStringLiteral("-shm"));
    return movedTo;
}
