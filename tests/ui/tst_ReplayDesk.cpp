#include "../journal/JournalSamples.h"
#include "journal/JournalError.h"
#include "journal/JournalStore.h"
#include "pravel/DeskJournal.h"
#include "pravel/connection/MainConnection.h"
#include "ui/PlainTextLabel.h"
#include "ui/ReplayDesk.h"
#include "ui/WindowPlacement.h"
#include "ui/windows/MainWindow.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

// The desk fed from the journal (pravel-alerts --replay): the alerts reach the eight windows as
// live ones do, the titles carry the replayed clock, and nothing reaches the server, the journal
// or the settings file.
namespace {

using namespace std::chrono_literals;

// 2026-12-16 09:31:00 local time.
qint64 StartUs()
{
    return QDateTime(QDate(2026, 12, 16), QTime(9, 31)).toMSecsSinceEpoch() * 1000;
}

// A trading minute or three: alerts for six windows, then a Bollinger add of window 4 and a
// last alert 3 min 5 s after the first, by which the Bollinger add of window 3 has had its two
// minutes.
std::vector<TJournalRecord> Session()
{
    struct TAlert
    {
        int Window;
        int Kind;
        const char *Symbol;
        const char *Fields;
        int Second;
    };
    const TAlert alerts[] = {
        {1, 0, "AAPL", "last=187.25&prev_close=185.5&time=09%3A31%3A00", 0},
        {3, 1, "MSFT", "action=add&last=410.5&prev_close=400&dist_from_bb=1", 1},
        {2, 0, "IBM", "last=150&prev_close=149&time=09%3A31%3A02", 2},
        {1, 0, "TSLA", "last=250&prev_close=260&time=09%3A31%3A03", 3},
        {7, 2, "BRK.B", "", 4},
        {4, 1, "ORCL", "action=add&last=120&prev_close=118&dist_from_bb=-2", 150},
        {8, 2, "XOM", "", 185},
    };
    std::vector<TJournalRecord> records;
    for (const TAlert &alert : alerts) {
        std::string raw =
            "PRAVEL-main\r\nw_id=" + std::to_string(alert.Window) + "&symbol=" + alert.Symbol;
        if (*alert.Fields)
            raw += "&"s + alert.Fields;
        TJournalRecord record = SampleRecord(alert.Window, alert.Kind, alert.Symbol, raw);
        record.ReceivedUs = StartUs() + alert.Second * 1'000'000LL;
        records.push_back(record);
    }
    return records;
}

// The symbols a window shows, in its order.
QStringList Symbols(const TAlertWindow *window)
{
    QStringList symbols;
    const TTableRows table = window->Table();
    for (std::size_t row = 1; row < table.size(); ++row)
        symbols << QString::fromStdString(table[row].front().Written());
    return symbols;
}

QByteArray FileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Time as a test says it goes.
struct TFakeClock
{
    std::shared_ptr<std::chrono::steady_clock::time_point> Now =
        std::make_shared<std::chrono::steady_clock::time_point>();
    TJournalReplay::TClock Clock() const
    {
        return [now = Now] { return *now; };
    }
};

} // namespace

class tst_ReplayDesk : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_journal;
    QString m_settings;
    qint64 m_rows = 0;

    TAlertWindow *Window(const TMainWindow &form, int n) const
    {
        return form.AlertWindows().at(n - 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_journal = m_dir.filePath("journal.sqlite");
        // The samples of every kind of content come first, a year before the session.
        std::vector<TJournalRecord> records;
        for (const TJournalSample &sample : JournalSamples())
            records.push_back(sample.Record);
        for (const TJournalRecord &record : Session())
            records.push_back(record);
        TJournalStore store(TJournalTarget::File(m_journal), TJournalStore::Write);
        store.Insert(records);
        m_rows = store.Count({});
        QCOMPARE(m_rows, qint64(records.size()));
    }

    void init()
    {
        // The live desk's layout: windows 1 and 3 open, and a watchlist.
        m_settings = m_dir.filePath("settings.ini");
        QFile file(m_settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Main]\nUser=trader\n[Window1]\nVisible=1\nLeft=500\nTop=40\nWidth=420\n"
                   "Height=300\n[Window3]\nVisible=1\n[Watchlist]\nSymbols=MSFT AAPL\n");
    }

    void cleanup()
    {
        // Whatever the test did, the journal is as it was.
        TJournalStore store(TJournalTarget::File(m_journal), TJournalStore::Read);
        QCOMPARE(store.Count({}), m_rows);
    }

    // As fast as it goes: every alert of the session lands in its window in order, the titles
    // say the replay ended at the replayed time, the Bollinger add of window 3 has expired on
    // the replayed clock while that of window 4 has not, and no server heard of it.
    void replaysIntoTheWindowsInOrder()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TMainConnection::GetInstance().SetServerAddress("127.0.0.1:" +
                                                        std::to_string(server.serverPort()));
        const QByteArray settingsBefore = FileBytes(m_settings);
        const QDateTime modifiedBefore = QFileInfo(m_settings).lastModified();
        {
            TJournalFilter filter;
            filter.Received.FirstUs = StartUs();
            TReplayDesk desk(TJournalTarget::File(m_journal), filter, 0);
            TMainWindow form(m_settings, TMainWindow::TReplayMode{desk.WindowClock()});
            QVERIFY(form.IsReplay());
            form.show();
            desk.Start(form);
            QTRY_VERIFY(desk.Finished());
            QCOMPARE(desk.Delivered(), qint64(Session().size()));

            QCOMPARE(Symbols(Window(form, 1)), QStringList({"TSLA", "AAPL"}));
            QCOMPARE(Symbols(Window(form, 2)), QStringList({"IBM"}));
            QCOMPARE(Symbols(Window(form, 4)), QStringList({"ORCL"}));
            QCOMPARE(Symbols(Window(form, 7)), QStringList({"BRK.B"}));
            QCOMPARE(Symbols(Window(form, 8)), QStringList({"XOM"}));
            for (int n : {5, 6})
                QCOMPARE(Symbols(Window(form, n)), QStringList());
            QTRY_COMPARE(Symbols(Window(form, 3)), QStringList());

            QCOMPARE(form.windowTitle(), QString("Pravel TEST 1.1.1 — replay ended 09:34:05"));
            QCOMPARE(Window(form, 1)->windowTitle(),
                     QString("Quickstrike Down — replay ended 09:34:05"));
            QVERIFY2(form.StatusLabel()->FullText().startsWith("The replay has ended: 7 alerts"),
                     qPrintable(form.StatusLabel()->FullText()));
            // It read the layout.
            QVERIFY(Window(form, 1)->isVisible());
            QVERIFY(Window(form, 3)->isVisible());
            QVERIFY(!Window(form, 2)->isVisible());
            QCOMPARE(Window(form, 1)->width(), 420);
            QCOMPARE(form.Watchlist().Contains("MSFT"), true);

            // Nothing leads to the server, and no journal is kept.
            QVERIFY(!form.LoginButton()->isEnabled());
            QVERIFY(!form.PasswordEdit()->isEnabled());
            QVERIFY(!form.ResetConnectionButton()->isEnabled());
            QCOMPARE(form.JournalPage(), nullptr);
            QCOMPARE(form.Journal().Writer(), nullptr);
            // What a user changes on the replay desk is not saved either.
            Window(form, 2)->show();
            form.SaveSettings();
        }
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
        QCOMPARE(TMainConnection::GetInstance().Conversation(), nullptr);
        QCOMPARE(FileBytes(m_settings), settingsBefore);
        QCOMPARE(QFileInfo(m_settings).lastModified(), modifiedBefore);
    }

    // The replay desk takes the live desk's layout a step apart, down and to the right, or up
    // and to the left where the other way would leave a window hard to use: never exactly over
    // the live desk's windows.
    void standsApartFromTheLiveDesk_data()
    {
        QTest::addColumn<int>("fromRight"); // the live window's left, from the area's right
        QTest::addColumn<int>("fromBottom");
        QTest::addColumn<QPoint>("shift");
        const QPoint shift = TReplayDesk::WindowShift;
        QTest::newRow("room below and to the right") << 700 << 500 << shift;
        QTest::newRow("at the right edge") << 210 << 500 << -shift;
        QTest::newRow("at the bottom") << 700 << 110 << -shift;
    }

    void standsApartFromTheLiveDesk()
    {
        QFETCH(int, fromRight);
        QFETCH(int, fromBottom);
        QFETCH(QPoint, shift);
        const QRect area = ScreenAreas().first();
        QVERIFY(area.width() >= 800 && area.height() >= 600);
        const QPoint live(area.right() + 1 - fromRight, area.bottom() + 1 - fromBottom);
        QFile file(m_settings);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[Main]\nLeft=%1\nTop=%2\n[Window1]\nVisible=1\nLeft=%1\n"
                                  "Top=%2\nWidth=420\nHeight=300\n")
                       .arg(live.x())
                       .arg(live.y())
                       .toLatin1());
        file.close();
        TReplayDesk desk(TJournalTarget::File(m_journal), {}, 0);
        TMainWindow form(m_settings, TMainWindow::TReplayMode{desk.WindowClock()});
        QCOMPARE(form.pos(), live + shift);
        QCOMPARE(Window(form, 1)->pos(), live + shift);
    }

    // Paced at ten times the speed on a clock the test moves: only what is due has arrived, and
    // the titles show the replayed time between alerts.
    void pacedOnTheReplayedClock()
    {
        TFakeClock clock;
        TJournalFilter filter;
        filter.Received.FirstUs = StartUs();
        TReplayDesk desk(TJournalTarget::File(m_journal), filter, 10, clock.Clock());
        TMainWindow form(m_settings, TMainWindow::TReplayMode{desk.WindowClock()});
        desk.Start(form);
        QTRY_COMPARE(Symbols(Window(form, 1)), QStringList({"AAPL"}));
        QCOMPARE(form.windowTitle(), QString("Pravel TEST 1.1.1 — replay 09:31:00"));
        QVERIFY2(form.StatusLabel()->FullText().startsWith("Replaying the journal"),
                 qPrintable(form.StatusLabel()->FullText()));

        // 0.25 s at ten times: 2.5 s of the session.
        *clock.Now += 250ms;
        QTRY_COMPARE(Symbols(Window(form, 2)), QStringList({"IBM"}));
        QTRY_COMPARE(Window(form, 2)->windowTitle(), QString("Quickstrike Up — replay 09:31:02"));
        QCOMPARE(Symbols(Window(form, 1)), QStringList({"AAPL"}));
        QCOMPARE(Symbols(Window(form, 3)), QStringList({"MSFT"}));
        QCOMPARE(Symbols(Window(form, 7)), QStringList());
        QVERIFY(!desk.Finished());

        *clock.Now += 1min;
        QTRY_VERIFY(desk.Finished());
        QCOMPARE(Symbols(Window(form, 1)), QStringList({"TSLA", "AAPL"}));
        QCOMPARE(Symbols(Window(form, 8)), QStringList({"XOM"}));
        QCOMPARE(form.windowTitle(), QString("Pravel TEST 1.1.1 — replay ended 09:34:05"));
    }

    // Every kind of content the network could have sent goes through the windows' own reading
    // of an alert; a record of no window is passed over.
    void strangeContentIsReplayedWithoutHarm()
    {
        TReplayDesk desk(TJournalTarget::File(m_journal), {}, 0);
        TMainWindow form(m_settings, TMainWindow::TReplayMode{desk.WindowClock()});
        desk.Start(form);
        QTRY_VERIFY(desk.Finished());
        QCOMPARE(desk.Delivered(), m_rows);
        QVERIFY(form.StatusLabel()->FullText().startsWith(
            QStringLiteral("The replay has ended: %1 alerts").arg(m_rows)));
    }

    // A journal that is not there is said at once.
    void aMissingJournalIsAnError()
    {
        QVERIFY_THROWS_EXCEPTION(
            EJournalError, TReplayDesk(TJournalTarget::File(m_dir.filePath("none.sqlite")), {}, 0));
    }
};

QTEST_MAIN(tst_ReplayDesk)
#include "tst_ReplayDesk.moc"
