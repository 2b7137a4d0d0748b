#pragma once

#include "journal/JournalTarget.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TJournalStore;

// Reads a journal on a thread of its own, with a read connection of its own, so that a search
// over millions of alerts never holds up the windows. Work runs in the order it was posted; what
// it hands back runs in the thread that made the search, and not at all once the search is gone.
// A journal that cannot be opened (absent, newer, a server away) is tried again for the next work.
class TJournalSearch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJournalSearch)

public:
    // Runs on the search's thread; returns what is to be done with the result in the owner's.
    using TWork = std::function<std::function<void()>(TJournalStore &store)>;
    using TFailed = std::function<void(const QString &why)>;

    explicit TJournalSearch(TJournalTarget target, QObject *parent = nullptr);
    // Drops the work not yet started and waits for the work under way.
    ~TJournalSearch() override;

    // Failed, in the owner's thread, when the journal cannot be opened or the work raised
    // EJournalError.
    void Post(TWork work, TFailed failed);
    // Forgets the work not yet started.
    void Drop();

    const TJournalTarget &Target() const { return m_target; }

private:
    struct TJob
    {
        TWork Work;
        TFailed Failed;
    };

    void Run();
    void HandBack(std::function<void()> done);

    const TJournalTarget m_target;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<TJob> m_jobs;
    bool m_stop = false;
    // Only the thread touches it.
    std::unique_ptr<TJournalStore> m_store;
    std::thread m_thread;
};
