#pragma once

#include "journal/JournalTarget.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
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
    // Drops the work not yet started and returns at once: work under way (a count over millions
    // of alerts takes seconds) ends on its own, and its result with it. The application waits for
    // such work as it ends.
    ~TJournalSearch() override;

    // Failed, in the owner's thread, when the journal cannot be opened or the work raised
    // EJournalError.
    void Post(TWork work, TFailed failed);
    // Forgets the work not yet started.
    void Drop();
    // Called by a work while it runs: hands Done to the owner's thread at once, as the work goes
    // on (a long one tells how far it got), and not at all once the search is gone. Nothing
    // anywhere else.
    static void HandBackNow(std::function<void()> done);

    // What the search shares with its thread, which may outlive it.
    struct TShared;

private:
    static void Run(const std::shared_ptr<TShared> &shared);

    std::shared_ptr<TShared> m_shared;
    std::thread m_thread;
};
