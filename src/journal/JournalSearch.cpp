#include "journal/JournalSearch.h"

#include "journal/JournalError.h"
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

struct TJournalSearch::TShared
{
    struct TJob
    {
        TWork Work;
        TFailed Failed;
    };

    explicit TShared(TJournalTarget target) : Target(std::move(target)) {}

    // Hands Done to the owner's thread unless the owner is gone. Under the lock, so that the
    // owner cannot go between the look and the posting; what is posted to it then goes with it.
    void HandBack(std::function<void()> done)
    {
        std::lock_guard lock(Mutex);
        if (Owner)
            QMetaObject::invokeMethod(Owner, std::move(done), Qt::QueuedConnection);
    }

    const TJournalTarget Target;
    std::mutex Mutex;
    std::condition_variable Wake;
    std::deque<TJob> Jobs;
    bool Stop = false;
    TJournalSearch *Owner = nullptr;
    std::atomic<bool> Ended{false};
};

namespace {

// Threads of searches that are gone, with the work they had under way. Each is joined once it
// has ended, and every one when the application ends, before Qt lets go of its SQL drivers.
struct TRetired
{
    std::thread Thread;
    std::shared_ptr<TJournalSearch::TShared> Shared;
};

// The search whose work this thread runs, for HandBackNow.
thread_local TJournalSearch::TShared *RunningSearch = nullptr;

std::mutex RetiredMutex;
std::vector<TRetired> Retired;

void JoinRetired()
{
    std::vector<TRetired> all;
    {
        std::lock_guard lock(RetiredMutex);
        all.swap(Retired);
    }
    for (TRetired &retired : all)
        retired.Thread.join();
}

} // namespace

TJournalSearch::TJournalSearch(TJournalTarget target, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<TShared>(std::move(target)))
{
    m_shared->Owner = this;
    m_thread = std::thread([shared = m_shared] { Run(shared); });
}

TJournalSearch::~TJournalSearch()
{
    {
        std::lock_guard lock(m_shared->Mutex);
        m_shared->Stop = true;
        m_shared->Jobs.clear();
        m_shared->Owner = nullptr;
    }
    m_shared->Wake.notify_one();
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(JoinRetired); });
    std::lock_guard lock(RetiredMutex);
    // Those that have ended are joined now, at no wait.
    for (auto it = Retired.begin(); it != Retired.end();) {
        if (it->Shared->Ended.load()) {
            it->Thread.join();
            it = Retired.erase(it);
        } else {
            ++it;
        }
    }
    Retired.push_back({std::move(m_thread), m_shared});
}

void TJournalSearch::Post(TWork work, TFailed failed)
{
    {
        std::lock_guard lock(m_shared->Mutex);
        m_shared->Jobs.push_back({std::move(work), std::move(failed)});
    }
    m_shared->Wake.notify_one();
}

void TJournalSearch::Drop()
{
    std::lock_guard lock(m_shared->Mutex);
    m_shared->Jobs.clear();
}

void TJournalSearch::HandBackNow(std::function<void()> done)
{
    if (RunningSearch && done)
        RunningSearch->HandBack(std::move(done));
}

void TJournalSearch::Run(const std::shared_ptr<TShared> &shared)
{
    RunningSearch = shared.get();
    std::unique_ptr<TJournalStore> store;
    std::unique_lock lock(shared->Mutex);
    for (;;) {
        shared->Wake.wait(lock, [&shared] { return shared->Stop || !shared->Jobs.empty(); });
        if (shared->Stop)
            break;
        TShared::TJob job = std::move(shared->Jobs.front());
        shared->Jobs.pop_front();
        lock.unlock();
        try {
            if (!store)
                store = std::make_unique<TJournalStore>(shared->Target, TJournalStore::Read);
            std::function<void()> done = job.Work(*store);
            if (done)
                shared->HandBack(std::move(done));
        } catch (const EJournalError &error) {
            // The next work opens the journal afresh: a file may appear, a server come back.
            store.reset();
            // Damage is moved aside by the journal's writer, wherever it is met.
            if (error.Kind() == EJournalError::Corrupt)
                TJournalWriter::ReportDamage(shared->Target);
            if (job.Failed)
                shared->HandBack([failed = std::move(job.Failed),
                                  why = QString::fromStdString(error.Message())] { failed(why); });
        }
        lock.lock();
    }
    lock.unlock();
    store.reset();
    shared->Ended.store(true);
}
