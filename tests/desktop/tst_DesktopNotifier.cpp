#include "NotificationService.h"
#include "TestSupport.h"
#include "desktop/DesktopNotifier.h"
#include "pravel/alerts/FieldLimits.h"
#include "pravel/announce/AlertAnnouncer.h"
#include "ui/windows/MainWindow.h"

#include <QDBusPendingCallWatcher>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class tst_DesktopNotifier : public QObject
{
    Q_OBJECT

    NotificationService m_service;
    std::unique_ptr<QDBusConnection> m_client;

    void Invoke(uint id, const QString &action) { QVERIFY(m_service.Invoke(id, action)); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.Start(), qPrintable(m_service.ErrorString()));
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_service.Address(), "client"));
        QVERIFY(m_client->isConnected());
    }

    void init() { m_service.Clear(); }

    void cleanupTestCase()
    {
        m_client.reset();
        QDBusConnection::disconnectFromBus("client");
    }

    // The service gets the summary as plain text, the action that raises the window, and a
    // window's next notification replaces its last one instead of piling up.
    void showsAndReplacesPerWindow()
    {
        TDesktopNotifier notifier(*m_client);
        notifier.Notify(3, "Bollinger Long (NASDAQ): PYPL, MCD and 3 more", "5 alerts");
        QTRY_COMPARE(notifier.Showing(), 1);
        QCOMPARE(m_service.Notifications.size(), 1u);
        const NotificationService::Shown first = m_service.Notifications[0];
        QCOMPARE(first.App, TDesktopNotifier::ApplicationName);
        QCOMPARE(first.Summary, "Bollinger Long (NASDAQ): PYPL, MCD and 3 more");
        QCOMPARE(first.Body, "5 alerts");
        QCOMPARE(first.Replaces, 0u);
        QVERIFY(first.Actions.contains("default"));
        notifier.Notify(3, "Bollinger Long (NASDAQ): KO", "1 alert");
        notifier.Notify(4, "Bollinger Short (NASDAQ): <b>X</b>&amp;", "1 alert");
        QTRY_COMPARE(m_service.Notifications.size(), 3u);
        QCOMPARE(m_service.Notifications[1].Replaces, NotificationService::FirstId);
        QCOMPARE(m_service.Notifications[2].Replaces, 0u);
        QCOMPARE(m_service.Notifications[2].Summary, "Bollinger Short (NASDAQ): <b>X</b>&amp;");
    }

    // Clicking a notification asks for its own window; a click on another program's
    // notification asks for nothing.
    void theActionRaisesTheWindow()
    {
        QTemporaryDir settings;
        TMainWindow form(settings.filePath("settings.ini"));
        TDesktopNotifier notifier(*m_client);
        std::vector<int> asked;
        notifier.OnActivated = [&](int window) {
            asked.push_back(window);
            form.ShowAlertWindow(window);
        };
        notifier.Notify(7, "Break Lo 5: KO", "1 alert");
        notifier.Notify(2, "Quickstrike Up: MCD", "1 alert");
        QTRY_COMPARE(notifier.Showing(), 2);
        QCOMPARE(m_service.Notifications.size(), 2u);
        QVERIFY(!form.AlertWindows()[6]->isVisible());
        Invoke(999, "default");
        Invoke(NotificationService::FirstId, "default"); // window 7's
        QTRY_COMPARE(asked, std::vector<int>{7});
        QVERIFY(form.AlertWindows()[6]->isVisible());
        QVERIFY(!form.AlertWindows()[1]->isVisible());
    }

    // A burst of a thousand alerts for a window makes one notification at once and one naming
    // the rest when the interval ends, and no more.
    void aBurstIsRateLimited()
    {
        using namespace std::chrono_literals;
        TDesktopNotifier notifier(*m_client);
        TAlertAnnouncer announcer;
        // Shorter than the default, so that the test does not sit out seconds.
        announcer.SetNotifyInterval(500ms);
        announcer.SetNotify(1, true);
        int notes = 0;
        announcer.OnNotify = [&](int window, const TAlertBatch &batch) {
            ++notes;
            notifier.Notify(window, batch.Summary(), std::to_string(batch.AlertCount) + " alerts");
        };
        QElapsedTimer clock;
        clock.start();
        const char *symbols[] = {"PYPL", "MCD", "KO", "AAPL", "IBM"};
        for (int i = 0; i < 1000; ++i)
            announcer.ReceiveAlert(
                TAlertEntry(1, std::string("PRAVEL-main\r\nw_id=1&symbol=") + symbols[i % 5]));
        QCOMPARE(notes, 1);
        QTRY_COMPARE_WITH_TIMEOUT(notes, 2, 20000);
        QVERIFY(clock.elapsed() >= announcer.NotifyInterval().count() - 50);
        QTRY_COMPARE(m_service.Notifications.size(), 2u);
        QCOMPARE(m_service.Notifications[0].Summary, "PYPL");
        QCOMPARE(m_service.Notifications[1].Summary, "MCD, KO, AAPL and 2 more");
        QCOMPARE(m_service.Notifications[1].Body, "999 alerts");
        // Nothing is left gathered, so no third notification can come.
        QVERIFY(!announcer.TimeUntilNextDue());
        QCOMPARE(notes, 2);
        QCOMPARE(m_service.Notifications.size(), 2u);
    }

    // The summary the service gets names the symbol exactly as the window shows it, whatever
    // the server put into it, and an alert the window refuses makes no notification. A plain
    // alert for another window follows each row's, so that nothing is waited for by the clock.
    void theSummaryIsTheSymbolTheWindowShows_data()
    {
        QTest::addColumn<QByteArray>("symbol"); // the field as it comes in the alert
        QTest::addColumn<QString>("summary");   // empty: no notification
        QTest::newRow("right-to-left override")
            << QByteArray("%E2%80%AEKCOTS") << QString("Quickstrike Down: KCOTS");
        QTest::newRow("terminal escape and bell, encoded")
            << QByteArray("%1B%5B2JMCD%07") << QString("Quickstrike Down: [2JMCD");
        QTest::newRow("terminal escape and bell, raw")
            << QByteArray("\x1b[2JMCD\x07") << QString("Quickstrike Down: [2JMCD");
        QTest::newRow("C1 control and zero-width space")
            << QByteArray("K%C2%9BO%E2%80%8B") << QString("Quickstrike Down: KO");
        QTest::newRow("markup stays text")
            << QByteArray("%3Cb%3EX%3C/b%3E") << QString("Quickstrike Down: <b>X</b>");
        QTest::newRow("over the symbol cap: refused by the window, not announced")
            << QByteArray(int(MaxSymbolBytes) + 1, 'S') << QString();
    }
    void theSummaryIsTheSymbolTheWindowShows()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(QString, summary);
        ReportCollector reports;
        TDesktopNotifier notifier(*m_client);
        TAlertAnnouncer announcer;
        announcer.OnNotify = [&](int window, const TAlertBatch &batch) {
            notifier.Notify(window, AnnouncementSummary(window, batch), AnnouncementBody(batch));
        };
        announcer.SetNotify(1, true);
        announcer.SetNotify(2, true);
        announcer.ReceiveAlert(
            TAlertEntry(1, "PRAVEL-main\r\nw_id=1&symbol=" + symbol.toStdString()));
        announcer.ReceiveAlert(TAlertEntry(2, "PRAVEL-main\r\nw_id=2&symbol=FOLLOW"));
        QStringList expected;
        if (!summary.isEmpty())
            expected << summary;
        expected << "Quickstrike Up: FOLLOW";
        const auto summaries = [this] {
            QStringList shown;
            for (const NotificationService::Shown &each : m_service.Notifications)
                shown << each.Summary;
            return shown;
        };
        QTRY_COMPARE(summaries(), expected);
    }

    // Without a service on the bus, or without a bus, nothing shows and the debug output hears
    // of it once.
    void quietWithoutAService_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::newRow("bus without a service") << true;
        QTest::newRow("no bus") << false;
    }
    void quietWithoutAService()
    {
        QFETCH(bool, bus);
        m_service.Unregister();
        const auto registered = qScopeGuard([this] { m_service.Register(); });
        const QDBusConnection none("pravel-no-bus");
        TDesktopNotifier notifier(bus ? *m_client : none);
        std::vector<std::string> debug;
        notifier.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        notifier.Notify(1, "Quickstrike Down: A", "1 alert");
        notifier.Notify(1, "Quickstrike Down: B", "1 alert");
        QTRY_COMPARE(debug.size(), 1u);
        // Both calls answered (an answer's watcher goes with it), yet one line.
        QTRY_VERIFY(notifier.findChildren<QDBusPendingCallWatcher *>().isEmpty());
        QCOMPARE(debug.size(), 1u);
        QVERIFY2(debug[0].starts_with("Notifications: "), debug[0].c_str());
        QVERIFY(m_service.Notifications.empty());
    }
};

QTEST_MAIN(tst_DesktopNotifier)
#include "tst_DesktopNotifier.moc"
