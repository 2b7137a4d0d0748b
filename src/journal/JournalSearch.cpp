#include "journal/JournalSearch.h"

#include "journal/JournalError.h"
#include "journal/JournalStore.h"

TJournalSearch::TJournalSearch(TJournalTarget target, QObject *parent)
    : QObject(parent), m_target(std::move(target))
{
    m_thread = std::thread([this] { Run(); });
}

TJournalSearch::~TJournalSearch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

void TJournalSearch::Post(TWork work, TFailed failed)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({std::move(work), std::move(failed)});
    }
    m_wake.notify_one();
}

void TJournalSearch::Drop()
{
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
}

void TJournalSearch::HandBack(std::function<void()> done)
{
    // Queued to this object: a search that is gone takes what was still on its way with it.
    QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

void TJournalSearch::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            break;
        TJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            if (!m_store)
                m_store = std::make_unique<TJournalStore>(m_target, TJournalStore::Read);
            std::function<void()> done = job.Work(*m_store);
            if (done)
                HandBack(std::move(done));
        } catch (const EJournalError &error) {
            // The next work opens the journal afresh: a file may appear, a server come back.
            m_store.reset();
            if (job.Failed)
                HandBack([failed = std::move(job.Failed),
                          why = QString::fromStdString(error.Message())] { failed(why); });
        }
        lock.lock();
    }
    lock.unlock();
    m_store.reset();
}
