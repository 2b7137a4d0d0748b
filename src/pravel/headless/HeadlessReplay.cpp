#include "pravel/headless/HeadlessReplay.h"

#include "journal/JournalError.h"
#include "journal/JournalReplay.h"
#include "journal/JournalStore.h"
#include "pravel/headless/AlertJson.h"
#include "pravel/headless/HeadlessClient.h"
#include "shared/TerminationSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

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
    QObject::connect(terminationSignals.get(), &TTerminationSignals::Received, &application,
                     &QCoreApplication::quit);
    TJournalReplay replay(*store, filter, speed);
    std::string lines;
    const auto print = [&lines](const TJournalRecord &record) {
        lines += AlertJsonLine(TAlertEntry(record.WindowId, record.Raw),
                               UtcTimestamp(std::chrono::system_clock::time_point(
                                   std::chrono::microseconds(record.ReceivedUs))));
    };
    int status = 0;
    QTimer step;
    step.setSingleShot(true);
    step.setTimerType(Qt::PreciseTimer);
    QObject::connect(&step, &QTimer::timeout, &application, [&] {
        std::optional<std::chrono::microseconds> wait;
        try {
            wait = replay.Advance(print);
        } catch (const EJournalError &error) {
            std::fprintf(stderr, "pravel-alerts: the replay stopped: %s\n", error.what());
            status = 1;
        }
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        std::fflush(stdout);
        lines.clear();
        if (!wait || status) {
            application.quit();
            return;
        }
        step.start(int(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()));
    });
    step.start(0);
    const int result = application.exec();
    return status ? status : result;
}
