#include "journal/JournalWriter.h"

#include "journal/JournalError.h"
#include "journal/JournalStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <iterator>
#include <map>
#include <span>
#include <utility>

namespace {

// What a record holds in memory: itself, and its texts where they do not fit in it.
std::size_t RecordBytes(const TJournalRecord &record)
{
    static const std::size_t inPlace = std::string().capacity();
    std::size_t bytes = sizeof(TJournalRecord);
    for (const std::string *text : {&record.Symbol, &record.Time, &record.Action, &record.Raw})
        if (text->capacity() > inPlace)
            bytes += text->capacity() + 1;
    return bytes;
}

QString LocalTime(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A key of this writer's alerts that no other writer of the journal has: random, above zero.
qint64 NewSession()
{
    return qint64(QRandomGenerator::system()->generate64() >> 1) | 1;
}

} // namespace

void TJournalWriter::TLoss::Add(qint64 receivedUs, qint64 count)
{
    if (count <= 0)
        return;
    if (Count == 0 || receivedUs < FromUs)
        FromUs = receivedUs;
    if (Count == 0 || receivedUs > ToUs)
        ToUs = receivedUs;
    Count += count;
}

void TJournalWriter::TLoss::Add(const TLoss &other)
{
    if (other.Count == 0)
        return;
    Add(other.FromUs, 1);
    Add(other.ToUs, other.Count - 1);
}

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
    : QObject(parent), m_target(std::move(target)), m_options(options), m_session(NewSession()),
      m_retentionDays(options.RetentionDays), m_maxBytes(options.MaxBytes)
{
    if (m_target.Kind == TJournalTarget::SQLite) {
        std::lock_guard lock(Writers().Mutex);
        Writers().ByFile.emplace(m_target.FileName, this);
    }
    m_watch.setInterval(std::min(std::chrono::milliseconds(1000), m_options.StallAfter));
    connect(&m_watch, &QTimer::timeout, this, &TJournalWriter::Watch);
    m_watch.start();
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
    Finish();
    if (m_thread.joinable())
        m_thread.join();
}

TJournalWriter::TEnd TJournalWriter::Finish(std::chrono::milliseconds bound)
{
    if (m_end)
        return *m_end;
    m_watch.stop();
    const TClock::time_point deadline = TClock::now() + bound;
    std::unique_lock lock(m_mutex);
    m_stop = true;
    m_wake.notify_one();
    // What the database does not answer by then is cut off, and the thread given the rest.
    if (!m_ended.wait_until(lock, deadline - bound / 5, [this] { return m_threadEnded; })) {
        lock.unlock();
        Interrupt();
        lock.lock();
        m_ended.wait_until(lock, deadline, [this] { return m_threadEnded; });
    }
    TEnd end;
    end.Ended = m_threadEnded;
    for (std::size_t i = m_head; i < m_queue.size(); ++i)
        end.Left.Add(m_queue[i].ReceivedUs);
    if (!end.Ended) {
        TLoss inFlight = m_inFlightTimes;
        inFlight.Count = qint64(m_inFlight);
        end.Left.Add(inFlight);
    }
    // The writer keeps nothing in these states: another program writes the journal, or none.
    const TState state = m_state.load();
    if (state == ReadOnly || state == Off)
        end.Left = TLoss();
    m_lostInRun += end.Left.Count;
    end.LostInRun = m_lostInRun;
    if (end.Left.Count > 0)
        end.Note = tr("%1 alerts received between %2 and %3 were still waiting at the end and "
                      "were not journaled; %4 were lost in this run.")
                       .arg(end.Left.Count)
                       .arg(LocalTime(end.Left.FromUs), LocalTime(end.Left.ToUs))
                       .arg(m_lostInRun);
    if (m_unsaid.Count > 0)
        end.Note =
            tr("%1 alerts received between %2 and %3 were not journaled: the journal was "
               "behind. ")
                .arg(m_unsaid.Count)
                .arg(LocalTime(m_unsaid.FromUs), LocalTime(m_unsaid.ToUs)) +
            (end.Note.isEmpty() ? tr("%1 were lost in this run.").arg(m_lostInRun) : end.Note);
    m_unsaid = TLoss();
    m_end = end;
    lock.unlock();
    if (end.Ended && m_thread.joinable())
        m_thread.join();
    return end;
}

void TJournalWriter::Append(TJournalRecord record)
{
    const TState state = m_state.load();
    if (state == ReadOnly || state == Off)
        return;
    std::lock_guard lock(m_mutex);
    if (m_stop)
        return;
    record.Session = m_session;
    record.Sequence = ++m_sequence;
    if (m_queue.empty() && !m_written.empty()) {
        // The records written last are let go by the thread that made them, which is the one
        // that makes the next: their memory goes back where it is taken again, and the queue
        // gets their room. (Freed on the writer's thread it costs this thread more, in
        // allocator contention and cold memory, than the freeing itself.)
        m_written.clear();
        m_queue.swap(m_written);
        m_head = 0;
    }
    m_queueBytes += RecordBytes(record);
    m_queue.push_back(std::move(record));
    Cap();
    if (Waiting() == m_options.BatchSize)
        m_wake.notify_one();
}

void TJournalWriter::Cap()
{
    std::size_t dropped = 0;
    while (m_head < m_queue.size() && (Waiting() + m_inFlight > m_options.MaxQueued ||
                                       m_queueBytes + m_inFlightBytes > m_options.MaxQueuedBytes)) {
        TJournalRecord &oldest = m_queue[m_head++];
        m_unsaid.Add(oldest.ReceivedUs);
        m_queueBytes -= RecordBytes(oldest);
        oldest = TJournalRecord();
        ++dropped;
    }
    if (dropped == 0)
        return;
    m_lostInRun += qint64(dropped);
    if (m_state.load() == Paused)
        m_lostInPause += qint64(dropped);
    // The room of the dropped is given back once they are half the vector, so that dropping
    // one at a time moves the queue only now and then.
    if (m_head * 2 > m_queue.size()) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }
    if (!m_reportQueued) {
        m_reportQueued = true;
        QMetaObject::invokeMethod(this, &TJournalWriter::ReportLoss, Qt::QueuedConnection);
    }
}

void TJournalWriter::ReportLoss()
{
    const TClock::time_point now = TClock::now();
    TLoss loss;
    qint64 lostInRun;
    {
        std::lock_guard lock(m_mutex);
        if (m_end)
            return;
        if (m_lastReport != TClock::time_point() &&
            now - m_lastReport < m_options.LossReportInterval) {
            // Said a moment ago: the losses since are said together a little later.
            QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   m_lastReport + m_options.LossReportInterval - now),
                               this, &TJournalWriter::ReportLoss);
            return;
        }
        m_reportQueued = false;
        std::swap(loss, m_unsaid);
        lostInRun = m_lostInRun;
    }
    if (loss.Count == 0)
        return;
    m_lastReport = now;
    emit Lost(loss.Count,
              tr("%1 alerts received between %2 and %3 were not journaled: the journal is "
                 "behind and holds at most %4 alerts (%5 MiB) waiting; %6 were lost in this run.")
                  .arg(loss.Count)
                  .arg(LocalTime(loss.FromUs), LocalTime(loss.ToUs))
                  .arg(m_options.MaxQueued)
                  .arg(m_options.MaxQueuedBytes >> 20)
                  .arg(lostInRun));
}

void TJournalWriter::Watch()
{
    std::unique_lock lock(m_mutex);
    if (!m_busySince)
        return;
    const TClock::duration busy = TClock::now() - *m_busySince;
    if (busy >= m_options.StallAfter && !m_stallSaid) {
        m_stallSaid = true;
        // Under the lock, so that the thread cannot have come back and said it writes again.
        if (m_state.load() == Writing)
            ChangeState(Paused,
                        tr("The journal is paused: %1 has not answered for %2 s. The desk runs "
                           "on; alerts wait for it, and those that cannot wait are counted.")
                            .arg(m_target.Describe())
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(busy).count()));
    }
    if (busy >= m_options.AnswerTimeout && !m_cutSaid) {
        m_cutSaid = true;
        lock.unlock();
        Interrupt();
    }
}

void TJournalWriter::Interrupt()
{
    std::lock_guard lock(m_storeMutex);
    if (m_store)
        m_store->Interrupt();
}

void TJournalWriter::Flush()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t wanted = ++m_flushWanted;
    m_wake.notify_one();
    m_flushed.wait(lock, [&] { return m_flushDone >= wanted || m_threadEnded; });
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

void TJournalWriter::TakeQueue(std::vector<TJournalRecord> &work)
{
    if (m_head > 0) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }
    work.swap(m_queue);
    m_inFlight = work.size();
    m_inFlightBytes = m_queueBytes;
    m_queueBytes = 0;
    m_inFlightTimes = TLoss();
    if (!work.empty()) {
        m_inFlightTimes.Add(work.front().ReceivedUs);
        m_inFlightTimes.Add(work.back().ReceivedUs);
    }
    m_busySince = TClock::now();
    m_stallSaid = m_cutSaid = false;
}

void TJournalWriter::Run()
{
    {
        std::lock_guard lock(m_mutex);
        m_busySince = TClock::now();
    }
    OpenStore();
    std::unique_lock lock(m_mutex);
    m_busySince.reset();
    for (;;) {
        m_wake.wait_for(lock, m_options.FlushInterval, [this] {
            return m_stop || m_flushWanted != m_flushDone ||
                   (Waiting() >= m_options.BatchSize && m_state.load() != Paused) ||
                   (m_pruneBehind.load() && m_store) || m_checkWanted.load();
        });
        const bool stopping = m_stop;
        const std::uint64_t flushWanted = m_flushWanted;
        const bool flushing = flushWanted != m_flushDone;
        std::vector<TJournalRecord> work;
        TakeQueue(work);
        lock.unlock();

        const TState state = m_state.load();
        bool written = false;
        if (state == ReadOnly || state == Off) {
            work.clear();
        } else {
            // At the end a journal that is paused is not tried again before its time: a server
            // that was just found away would hold the end up by its connection's timeout.
            if (!m_store && (flushing || TClock::now() >= m_nextOpen))
                OpenStore();
            if (m_checkWanted.exchange(false) && m_store) {
                try {
                    m_store->CheckIntegrity();
                } catch (const EJournalError &error) {
                    Failed(error);
                }
            }
            if (m_store)
                written = WriteQueued(work);
            if (m_store && !stopping)
                Prune();
        }

        lock.lock();
        m_busySince.reset();
        m_inFlight = 0;
        m_inFlightBytes = 0;
        if (written) {
            // The windows' thread lets them go (see Append), unless it has not yet taken the
            // last ones.
            if (m_written.empty())
                m_written.swap(work);
        } else if (!work.empty()) {
            // Not written: ahead of whatever came meanwhile, in the order they arrived.
            for (const TJournalRecord &record : work)
                m_queueBytes += RecordBytes(record);
            work.insert(work.end(),
                        std::make_move_iterator(m_queue.begin() + std::ptrdiff_t(m_head)),
                        std::make_move_iterator(m_queue.end()));
            m_queue.swap(work);
            m_head = 0;
            Cap();
        }
        qint64 lostInPause = 0;
        const bool resume = written && m_state.load() == Paused;
        if (resume)
            std::swap(lostInPause, m_lostInPause);
        m_flushDone = flushWanted;
        m_flushed.notify_all();
        if (resume) {
            lock.unlock();
            Resume(lostInPause);
            lock.lock();
        }
        if (stopping)
            break;
    }
    lock.unlock();
    DropStore();
    lock.lock();
    m_threadEnded = true;
    m_ended.notify_all();
    m_flushed.notify_all();
}

bool TJournalWriter::OpenStore(bool movedAside)
{
    try {
        auto store = std::make_unique<TJournalStore>(m_target, TJournalStore::Write);
        {
            std::lock_guard lock(m_storeMutex);
            m_store = std::move(store);
        }
        m_nextPrune = TClock::now();
        if (m_state.load() == Starting)
            m_state.store(Writing);
        return true;
    } catch (const EJournalError &error) {
        DropStore();
        // A damaged file is moved aside and the open tried once more on a new one.
        if (error.Kind() == EJournalError::Corrupt && !movedAside)
            return StartAfresh(error);
        Handle(error);
        return false;
    }
}

bool TJournalWriter::StartAfresh(const EJournalError &damage)
{
    DropStore();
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
    DropStore();
    ChangeState(m_state.load(),
                tr("The journal %1 was deleted or replaced while it was written; the journal "
                   "goes on in the file now at that path.")
                    .arg(m_target.FileName));
    return OpenStore();
}

void TJournalWriter::DropStore()
{
    std::unique_ptr<TJournalStore> store;
    {
        std::lock_guard lock(m_storeMutex);
        store.swap(m_store);
    }
}

bool TJournalWriter::WriteQueued(std::vector<TJournalRecord> &work)
{
    std::size_t done = 0;
    bool startedAfresh = false;
    while (done < work.size()) {
        const std::size_t count = std::min(m_options.BatchSize, work.size() - done);
        const auto batch = std::span<const TJournalRecord>(work).subspan(done, count);
        try {
            if (!FollowThePath()) {
                work.erase(work.begin(), work.begin() + std::ptrdiff_t(done));
                return false;
            }
            m_store->Insert(std::span<const TJournalRecord>(work).subspan(done, count));
        } catch (const EJournalError &error) {
            DropStore();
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
        {
            std::size_t bytes = 0;
            for (const TJournalRecord &record : batch)
                bytes += RecordBytes(record);
            std::lock_guard lock(m_mutex);
            m_inFlight -= count;
            m_inFlightBytes -= bytes;
            if (done < work.size())
                m_inFlightTimes.FromUs = work[done].ReceivedUs;
        }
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
    return true;
}

void TJournalWriter::Resume(qint64 lostInPause)
{
    ChangeState(Writing, lostInPause ? tr("The journal writes again; %1 alerts of the pause were "
                                          "not kept (counted as they were dropped).")
                                           .arg(lostInPause)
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
        Failed(error);
    }
}

void TJournalWriter::Failed(const EJournalError &error)
{
    DropStore();
    if (error.Kind() == EJournalError::Corrupt)
        StartAfresh(error);
    else
        Handle(error);
}

void TJournalWriter::SayNotLetGo()
{
    std::fprintf(stderr,
                 "pravel-alerts: journal: the journal did not let go within %lld ms; ending "
                 "without it\n",
                 static_cast<long long>(EndBound.count()));
    std::fflush(stderr);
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
    case EJournalError::Refused:
        ChangeState(Off, tr("The journal %1 cannot be used: %2. This program keeps no journal.")
                             .arg(m_target.Describe(), what));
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
