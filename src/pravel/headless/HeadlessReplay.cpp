#include "pravel/headless/HeadlessReplay.h"

#include "journal/JournalError.h"
#include "journal/JournalReplay.h"
#include "journal/JournalStore.h"
#include "pravel/headless/AlertJson.h"
#include "pravel/headless/HeadlessClient.h"
#include "shared/NonBlockingWriter.h"
#include "shared/TerminationSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <unistd.h>

namespace {

// Output that the replay lets build up before it reads on: a page of lines goes out while the
// next is read, and a stalled reader holds up the replay with little in memory.
constexpr std::size_t ReplayOutputLowWater = 1024 * 1024;

} // namespace

void AppendReplayLine(std::string &lines, const TJournalRecord &record)
{
    lines += AlertJsonLine(TAlertEntry(record.WindowId, record.Raw),
                           UtcTimestamp(std::chrono::system_clock::time_point(
                               std::chrono::microseconds(record.ReceivedUs))));
}

int RunHeadlessReplay(int &argc, char **argv, const TJournalTarget &target,
                      const TJournalFilter &filter, double speed)
{
    QCoreApplication application(argc, argv);
    std::unique_ptr<TTerminationSignals> terminationSignals;
    std::unique_ptr<TJournalStore> store;
    try {
        terminationSignals = std::make_unique<TTerminationSignals>();
        store = std::make_unique<TJournalStore>(target, TJournalStore::Read);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pravel-alerts: cannot replay %s: %s\n",
                     target.Describe().toLocal8Bit().constData(), error.what());
        return 1;
    }
    // A filter like the live mode: its output never waits for the reader, so that SIGTERM is
    // answered whatever the reader does, and a reader gone ends it with the live mode's status
    // (a write to a pipe without a reader fails with EPIPE instead of killing the process).
    QObject::connect(terminationSignals.get(), &TTerminationSignals::Received, &application,
                     &QCoreApplication::quit);
    std::signal(SIGPIPE, SIG_IGN);
    TNonBlockingWriter out(STDOUT_FILENO, THeadlessClient::OutputCapacity);
    out.OnFailed = [](int error) {
        if (error != EPIPE)
            std::fprintf(stderr, "pravel-alerts: cannot write standard output: %s\n",
                         std::strerror(error));
        QCoreApplication::exit(OutputFailedExitStatus);
    };
    TJournalReplay replay(*store, filter, speed);
    // Lines made but not yet taken by the output, which holds at most its capacity.
    std::string pending;
    const auto print = [&pending](const TJournalRecord &record) {
        AppendReplayLine(pending, record);
    };
    // Whole lines, as many as the output takes; true once nothing is pending.
    const auto pass = [&] {
        while (!pending.empty() && !out.Failed()) {
            const std::size_t room = out.Capacity() - out.Buffered();
            std::size_t take = pending.size();
            if (take > room) {
                const std::size_t lastEnd =
                    room == 0 ? std::string::npos : pending.rfind('\n', room - 1);
                if (lastEnd == std::string::npos)
                    return false;
                take = lastEnd + 1;
            }
            out.Write(std::string_view(pending).substr(0, take));
            pending.erase(0, take);
        }
        return pending.empty();
    };
    int status = 0;
    bool finished = false;
    QTimer step;
    step.setSingleShot(true);
    step.setTimerType(Qt::PreciseTimer);
    // The replay waits for a reader who is behind rather than drop what it has not read: the
    // next page is read once the output has gone out, which starts the step again.
    out.OnDrained = [&step] {
        if (!step.isActive())
            step.start(0);
    };
    QObject::connect(&step, &QTimer::timeout, &application, [&] {
        if (!pass() || out.Failed())
            return;
        if (finished) {
            if (out.Buffered() == 0)
                application.quit();
            return;
        }
        if (out.Buffered() >= ReplayOutputLowWater)
            return;
        std::optional<std::chrono::microseconds> wait;
        try {
            wait = replay.Advance(print);
        } catch (const EJournalError &error) {
            std::fprintf(stderr, "pravel-alerts: the replay stopped: %s\n", error.what());
            status = 1;
        }
        pass();
        if (!wait || status) {
            // Ends once the output has taken everything.
            finished = true;
            if (pending.empty() && out.Buffered() == 0)
                application.quit();
            else
                out.Flush();
            return;
        }
        step.start(int(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()));
    });
    step.start(0);
    const int result = application.exec();
    return status ? status : result;
}
