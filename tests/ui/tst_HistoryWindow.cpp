#include "GridTestSupport.h"

#include "CsvReader.h"
#include "PostgresServer.h"
#include "SaveDialogUser.h"
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"
#include "journal/TypedTime.h"
#include "pravel/alerts/AlertTable.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "pravel/history/HistoryModel.h"
#include "pravel/history/ReplayArguments.h"
#include "pravel/settings/DeclaredSettings.h"
#include "ui/Accelerators.h"
#include "ui/HistoryWindowSettings.h"
#include "ui/PlainTextLabel.h"
#include "ui/WindowPlacement.h"
#include "ui/grid/AlertCells.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/HistoryGrid.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/grid/SymbolOnlyGrid.h"
#include "ui/windows/AlertWindow.h"
#include "ui/windows/HistoryWindow.h"
#include "ui/windows/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

// Local time as the trader reads it, in the journal's microseconds.
qint64 LocalUs(const QString &text)
{
    // Each text once: making a local time reads the time zone file again, and journals of
    // thousands of alerts share a few texts.
    static QHash<QString, qint64> parsed;
    if (const auto found = parsed.constFind(text); found != parsed.cend())
        return *found;
    const qint64 us =
        QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toMSecsSinceEpoch() *
        1000;
    parsed.insert(text, us);
    return us;
}

TJournalRecord Alert(int window, std::string symbol, const QString &received)
{
    TJournalRecord record;
    record.WindowId = window;
    record.Kind = window >= 3 && window <= 6 ? 1 : window >= 7 ? 2 : 0;
    record.Symbol = std::move(symbol);
    record.ReceivedUs = LocalUs(received);
    record.Last = 10.5;
    record.PrevClose = 10;
    record.Raw = "Alert\r\nw_id=" + std::to_string(window) + "\r\n";
    return record;
}

// An instant in UTC to the microsecond, written apart from the program's own writing of it.
QString ExactInstant(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral(".%1Z").arg(us % 1'000'000, 6, 10, QLatin1Char('0'));
}

// The filter's now: noon of a fixed day, so that "last hour" and "today" mean the same in every
// run.
const QString Noon = QStringLiteral("2026-03-10 12:00:00");

QList<int> Ints(std::initializer_list<int> values)
{
    return QList<int>(values);
}

// The journals the history reads: the user's own file, and a team's server.
enum TDatabase
{
    SQLite,
    PostgreSQL
};

// Calls rows once for each database, with its value for the "database" column and its name for
// the rows' names.
void ForEachDatabase(const std::function<void(int database, const char *name)> &rows)
{
    rows(SQLite, "sqlite");
    rows(PostgreSQL, "postgresql");
}

} // namespace

class tst_HistoryWindow : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;
    QTemporaryDir m_folder;
    int m_journals = 0;
    int m_settingsFiles = 0;
    TDatabase m_database = SQLite;
    std::unique_ptr<PostgresServer> m_postgres;

    // The database of the current data row; a PostgreSQL server is started the first time one
    // is wanted. False when the row cannot run (skipped or failed, and said why).
    [[nodiscard]] bool UseDatabase()
    {
        QFETCH(int, database);
        m_database = TDatabase(database);
        if (m_database != PostgreSQL || m_postgres)
            return true;
        auto server = std::make_unique<PostgresServer>();
        if (!server->Start()) {
            if (server->ErrorString().contains(QStringLiteral("not installed")))
                QTest::qSkip("PostgreSQL is not installed (scripts/setup installs it)", __FILE__,
                             __LINE__);
            else
                QTest::qFail(qPrintable(server->ErrorString()), __FILE__, __LINE__);
            return false;
        }
        m_postgres = std::move(server);
        return true;
    }

    // A journal of its own for each test, not yet written: a file that is not there, or an
    // empty database of the test's server.
    TJournalTarget NewJournal()
    {
        ++m_journals;
        if (m_database == SQLite)
            return TJournalTarget::File(
                m_folder.filePath(QStringLiteral("journal-%1.sqlite").arg(m_journals)));
        const QString name = m_postgres->CreateDatabase(QStringLiteral("history"));
        if (name.isEmpty())
            qFatal("%s", qPrintable(m_postgres->ErrorString()));
        TJournalTarget target = *TJournalTarget::FromUrl(m_postgres->Url(), nullptr);
        target.Database = name;
        target.Password = PostgresServer::Password();
        return target;
    }

    // A journal of its own for each test, holding the records in the order given.
    TJournalTarget Journal(const std::vector<TJournalRecord> &records)
    {
        const TJournalTarget target = NewJournal();
        TJournalStore store(target, TJournalStore::Write);
        store.Insert(records);
        return target;
    }

    static void WaitForFirstPage(THistoryWindow &window)
    {
        QTRY_VERIFY(!window.Model()->Loading());
        QTRY_VERIFY(window.Model()->Count() >= 0);
    }

private slots:
    void init() { m_database = SQLite; }

    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toLocal8Bit());
    }

    void filtersFindWhatTheySay_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<QList<int>>("windows"); // the windows checked; empty: all of them
        QTest::addColumn<bool>("noWindow");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("watchlistOnly");
        QTest::addColumn<QStringList>("symbols"); // newest first

        const int all = THistoryWindow::AllKept;
        const QString none;
        // The same searches find the same alerts in either database.
        ForEachDatabase([&](int database, const char *name) {
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s: %s", name, what) << database;
            };
            row("everything kept")
                << QList<int>() << false << none << all << none << none << false
                << QStringList{"A%B", "MSFT", "AAPL", "AAPX", "A_B", "AXB", "abc"};
            row("today") << QList<int>() << false << none << int(THistoryWindow::Today) << none
                         << none << false << QStringList{"A%B", "MSFT", "AAPL", "AAPX"};
            row("last hour") << QList<int>() << false << none << int(THistoryWindow::LastHour)
                             << none << none << false << QStringList{"A%B", "MSFT", "AAPL"};
            row("a whole day") << QList<int>() << false << none << int(THistoryWindow::Range)
                               << "2026-03-09 00:00:00"
                               << "2026-03-09 23:59:59" << false << QStringList{"A_B", "AXB"};
            row("range up to and including its last second")
                << QList<int>() << false << none << int(THistoryWindow::Range)
                << "2026-03-09 09:00:00"
                << "2026-03-09 15:00:00" << false << QStringList{"A_B", "AXB"};
            row("range ending a second before an alert")
                << QList<int>() << false << none << int(THistoryWindow::Range)
                << "2026-03-09 09:00:01"
                << "2026-03-09 14:59:59" << false << QStringList{};
            row("prefix") << QList<int>() << false << "AAP" << all << none << none << false
                          << QStringList{"AAPL", "AAPX"};
            row("percent sign is a character") << QList<int>() << false << "A%" << all << none
                                               << none << false << QStringList{"A%B"};
            row("underscore is a character") << QList<int>() << false << "A_" << all << none << none
                                             << false << QStringList{"A_B"};
            row("percent sign alone matches no symbol")
                << QList<int>() << false << "%" << all << none << none << false << QStringList{};
            row("prefix is case-sensitive") << QList<int>() << false << "a" << all << none << none
                                            << false << QStringList{"abc"};
            row("one window") << Ints({1}) << false << none << all << none << none << false
                              << QStringList{"AAPL", "AXB"};
            row("two windows") << Ints({1, 3}) << false << none << all << none << none << false
                               << QStringList{"MSFT", "AAPL", "AXB"};
            row("no window") << QList<int>() << true << none << all << none << none << false
                             << QStringList{};
            row("watchlist only") << QList<int>() << false << none << all << none << none << true
                                  << QStringList{"MSFT", "AAPL"};
            row("window, prefix and today")
                << Ints({1, 2}) << false << "AA" << int(THistoryWindow::Today) << none << none
                << false << QStringList{"AAPL", "AAPX"};
            row("watchlist and prefix") << QList<int>() << false << "M" << all << none << none
                                        << true << QStringList{"MSFT"};
        });
    }

    void filtersFindWhatTheySay()
    {
        if (!UseDatabase())
            return;
        QFETCH(QList<int>, windows);
        QFETCH(bool, noWindow);
        QFETCH(QString, prefix);
        QFETCH(int, range);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, watchlistOnly);
        QFETCH(QStringList, symbols);

        // Oldest first, as a desk writes them.
        const TJournalTarget journal = Journal({
            Alert(4, "abc", "2026-03-01 10:00:00"),
            Alert(1, "AXB", "2026-03-09 09:00:00"),
            Alert(8, "A_B", "2026-03-09 15:00:00"),
            Alert(2, "AAPX", "2026-03-10 10:00:00"),
            Alert(1, "AAPL", "2026-03-10 11:30:00"),
            Alert(3, "MSFT", "2026-03-10 11:50:00"),
            Alert(7, "A%B", "2026-03-10 11:55:00"),
        });
        THistoryWindow window(journal);
        window.SetClock([] { return LocalUs(Noon); });
        window.SetWatchlist(TWatchlist({"MSFT", "AAPL", "ZZZ"}));
        for (int number = 1; number <= 8; ++number)
            window.WindowBox(number)->setChecked(!noWindow &&
                                                 (windows.isEmpty() || windows.contains(number)));
        window.SymbolEdit()->setText(prefix);
        window.WatchlistOnlyBox()->setChecked(watchlistOnly);
        if (!from.isEmpty()) {
            window.FromEdit()->setText(from);
            window.ToEdit()->setText(to);
        }
        window.TimeRangeBox()->setCurrentIndex(window.TimeRangeBox()->findData(range));
        window.ApplyFilter();
        WaitForFirstPage(window);

        THistoryModel &model = *window.Model();
        QCOMPARE(model.Count(), qint64(symbols.size()));
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << QString::fromStdString(model.Record(row).Symbol);
        QCOMPARE(shown, symbols);
        QCOMPARE(window.CountLabel()->text(),
                 symbols.size() == 1 ? QStringLiteral("1 alert")
                                     : QStringLiteral("%1 alerts").arg(symbols.size()));
        QVERIFY(window.StatusLabel()->FullText().isEmpty());
    }

    // A typed symbol is searched for once typing pauses, or at once with Return.
    void typedSymbolIsSearchedFor()
    {
        const TJournalTarget journal = Journal(
            {Alert(1, "IBM", "2026-03-10 11:00:00"), Alert(1, "INTC", "2026-03-10 11:01:00")});
        THistoryWindow window(journal);
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        WaitForFirstPage(window);
        QCOMPARE(window.Model()->Count(), 2);
        QTest::keyClicks(window.SymbolEdit(), "IN");
        QTRY_COMPARE(window.Model()->Filter().SymbolPrefix, std::string("IN"));
        QTRY_COMPARE(window.Model()->Count(), 1);
        window.SymbolEdit()->clear();
        QTest::keyClick(window.SymbolEdit(), Qt::Key_Return);
        QCOMPARE(window.Model()->Filter().SymbolPrefix, std::string());
        QTRY_COMPARE(window.Model()->Count(), 2);
    }

    // Twenty thousand alerts: the first page shows with no more than a page read; scrolling on
    // reads the next pages, each the next older alerts, none twice and none left out.
    void pagesComeAsTheViewNearsTheirEnd_data()
    {
        QTest::addColumn<int>("database");
        ForEachDatabase(
            [](int database, const char *name) { QTest::addRow("%s", name) << database; });
    }

    void pagesComeAsTheViewNearsTheirEnd()
    {
        if (!UseDatabase())
            return;
        std::vector<TJournalRecord> records;
        const qint64 start = LocalUs("2026-03-10 09:30:00");
        for (int i = 0; i < 20000; ++i) {
            TJournalRecord record = Alert(1 + i % 8, "S" + std::to_string(i), Noon);
            record.ReceivedUs = start + qint64(i) * 1'000'000;
            records.push_back(std::move(record));
        }
        const TJournalTarget journal = Journal(records);
        THistoryWindow window(journal);
        window.SetClock([] { return LocalUs(Noon); });
        window.ApplyFilter();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WaitForFirstPage(window);
        THistoryModel &model = *window.Model();
        QCOMPARE(model.Count(), 20000);
        QCOMPARE(model.rowCount(), model.PageSize());
        QVERIFY(model.canFetchMore());
        QCOMPARE(model.Record(0).Symbol, std::string("S19999"));
        // The grid shows the first rows already.
        QCOMPARE(window.Grid()->RowCount(), model.PageSize() + 1);

        QScrollBar *bar = window.Grid()->verticalScrollBar();
        int shownEnd = 0;
        for (int pages = 2; pages <= 4; ++pages) {
            // The scroll range follows the rows with the next paint.
            QTRY_VERIFY(bar->maximum() > shownEnd);
            shownEnd = bar->maximum();
            bar->setValue(shownEnd);
            QTRY_COMPARE(model.rowCount(), pages * model.PageSize());
        }
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.Record(row).Symbol, "S" + std::to_string(19999 - row));
        // The keyboard reaches the end of what is loaded, and more comes.
        window.Grid()->setFocus();
        QTest::keyClick(window.Grid(), Qt::Key_End);
        QTRY_COMPARE(model.rowCount(), 5 * model.PageSize());
    }

    // Alerts journaled while the window is open come in at the top when the search reaches
    // the present, whether the desk's writer says it wrote or the window looks by itself.
    void newAlertsComeInAtTheTop_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<bool>("deskWrites");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("shown");
        ForEachDatabase([](int database, const char *name) {
            QTest::addRow("%s: the desk says it wrote", name)
                << database << true << int(THistoryWindow::Today) << true;
            QTest::addRow("%s: another program writes", name)
                << database << false << int(THistoryWindow::LastHour) << true;
            QTest::addRow("%s: search ends in the past", name)
                << database << true << int(THistoryWindow::Range) << false;
        });
    }

    void newAlertsComeInAtTheTop()
    {
        if (!UseDatabase())
            return;
        QFETCH(bool, deskWrites);
        QFETCH(int, range);
        QFETCH(bool, shown);
        const qint64 now = JournalNowUs();
        TJournalRecord old = Alert(1, "OLD", Noon);
        old.ReceivedUs = now - 60'000'000;
        const TJournalTarget journal = Journal({old});

        // A writer that keeps the journal busy all along, as the desk's does.
        TJournalWriter writer(journal);
        THistoryWindow window(journal);
        window.SetWritesItself([deskWrites] { return deskWrites; });
        if (deskWrites)
            connect(&writer, &TJournalWriter::Written, &window, &THistoryWindow::JournalWritten);
        window.ChooseWindow(1);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        window.FromEdit()->setText(QDateTime::currentDateTime().addSecs(-3600).toString(format));
        window.ToEdit()->setText(QDateTime::currentDateTime().addSecs(-2).toString(format));
        window.TimeRangeBox()->setCurrentIndex(window.TimeRangeBox()->findData(range));
        window.show();
        WaitForFirstPage(window);
        THistoryModel &model = *window.Model();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.Count(), 1);
        // The user looks at the old alert; it stays selected as others come.
        window.Grid()->SelectRow(0);

        for (const char *symbol : {"NEW1", "NEW2"}) {
            TJournalRecord record = Alert(1, symbol, Noon);
            record.ReceivedUs = JournalNowUs();
            writer.Append(record);
        }
        TJournalRecord elsewhere = Alert(2, "OTHER", Noon);
        elsewhere.ReceivedUs = JournalNowUs();
        writer.Append(elsewhere);
        writer.Flush();
        if (!shown) {
            // Nothing to wait for but the look that finds nothing.
            window.JournalWritten();
            QTRY_VERIFY(!model.Loading());
            QTest::qWait(50);
            QCOMPARE(model.rowCount(), 1);
            return;
        }
        QTRY_COMPARE(model.rowCount(), 3);
        QCOMPARE(model.Record(0).Symbol, std::string("NEW2"));
        QCOMPARE(model.Record(1).Symbol, std::string("NEW1"));
        QCOMPARE(model.Record(2).Symbol, std::string("OLD"));
        QCOMPARE(model.Count(), 3);
        QCOMPARE(window.CountLabel()->text(), QStringLiteral("3 alerts"));
        QCOMPARE(window.Grid()->SelectedRows(), std::vector<int>{2});
    }

    // A journal that is not there is said to be missing; once a desk writes one, the window
    // shows it.
    void absentJournalIsSaidThenFound_data()
    {
        QTest::addColumn<int>("database");
        ForEachDatabase(
            [](int database, const char *name) { QTest::addRow("%s", name) << database; });
    }

    void absentJournalIsSaidThenFound()
    {
        if (!UseDatabase())
            return;
        const TJournalTarget journal = NewJournal();
        THistoryWindow window(journal);
        window.SetWritesItself([] { return true; });
        window.show();
        QTRY_VERIFY(window.StatusLabel()->FullText().startsWith("No journal to show"));
        QCOMPARE(window.Model()->rowCount(), 0);
        QVERIFY(window.CountLabel()->text().isEmpty());

        TJournalRecord record = Alert(1, "FIRST", Noon);
        record.ReceivedUs = JournalNowUs();
        TJournalStore(journal, TJournalStore::Write).Insert(std::vector{record});
        window.JournalWritten();
        QTRY_COMPARE(window.Model()->rowCount(), 1);
        QTRY_COMPARE(window.CountLabel()->text(), QStringLiteral("1 alert"));
        QVERIFY(window.StatusLabel()->FullText().isEmpty());
    }

    // An alert looks in the history as it looked in its window: cell for cell, the same pixels.
    void rowLooksAsInTheAlertWindow_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QByteArray>("alert");
        QTest::addColumn<QList<int>>("historyColumns"); // for the window grid's columns in order
        QTest::newRow("quickstrike down")
            << 1
            << QByteArray("Alert\r\nw_id=1&symbol=AAPL&last=187.25&prev_close=185.5"
                          "&sma_divergence=-1.25&time=09%3A31%3A07\r\n")
            << Ints({hcSymbol, hcLast, hcChg, hcPercentChg, hcDivrg, hcTime});
        QTest::newRow("quickstrike up, a number cut")
            << 2
            << QByteArray("Alert\r\nw_id=2&symbol=BERKSHIRE.LONGNAME&last=123456.75"
                          "&prev_close=0&time=09%3A31%3A08\r\n")
            << Ints({hcSymbol, hcLast, hcChg, hcPercentChg, hcDivrg, hcTime});
        QTest::newRow("bollinger, by sign")
            << 3
            << QByteArray("Alert\r\nw_id=3&action=add&symbol=MSFT&last=410.5&prev_close=412"
                          "&dist_from_bb=2.75\r\n")
            << Ints({hcSymbol, hcLast, hcChg, hcBBand});
        QTest::newRow("break") << 8 << QByteArray("Alert\r\nw_id=8&symbol=IBM\r\n")
                               << Ints({hcSymbol});
    }

    void rowLooksAsInTheAlertWindow()
    {
        QFETCH(int, windowId);
        QFETCH(QByteArray, alert);
        QFETCH(QList<int>, historyColumns);

        TAlertWindow form;
        form.SetupWindow(windowId);
        std::vector<TJournalRecord> journaled;
        form.SetAcceptedObserver(
            [&journaled](TJournalRecord &&record) { journaled.push_back(std::move(record)); });
        form.ReceiveAlert(alert.toStdString());
        // A newer alert, so that the one compared is not the inverted newest.
        if (form.WindowKind() != wkBollinger)
            form.ReceiveAlert(
                QByteArray("Alert\r\nw_id=" + QByteArray::number(windowId) + "&symbol=ZZZ\r\n")
                    .toStdString());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const TJournalTarget journal = Journal(journaled);

        THistoryWindow window(journal);
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WaitForFirstPage(window);
        const int historyRow = TOwnerDrawGrid::FixedRows + window.Model()->rowCount() - 1;
        QCOMPARE(window.Model()->Record(historyRow - 1).Symbol, journaled.front().Symbol);

        TOwnerDrawGrid &grid = *form.Grid();
        QTRY_VERIFY(grid.RowCount() > 1);
        int col = 0;
        int row = journaled.size() == 1 ? 1 : 2;
        if (form.SymbolOnlyGrid()) {
            // The older of the two symbols on the wall.
            bool shows = false;
            int index = 0;
            for (row = 1; row < grid.RowCount(); ++row) {
                form.SymbolOnlyGrid()->CellToEntry(0, row, index, shows);
                if (shows && index == 1)
                    break;
            }
        }
        QApplication::processEvents();
        const QImage alertImage = GridImage(grid);
        const QImage historyImage = GridImage(*window.Grid());
        int drawn = 0;
        for (const int column : historyColumns) {
            const QImage expected = alertImage.copy(grid.CellRect(col, row));
            const QImage actual = historyImage.copy(window.Grid()->CellRect(column, historyRow));
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("column %1").arg(column)));
            drawn += Colours(actual).size() > 1 ? 1 : 0;
            ++col;
        }
        // Not a comparison of empty cells.
        QVERIFY(drawn >= std::min<int>(2, int(historyColumns.size())));
    }

    // Copy takes the selected rows; export takes the whole result, page after page, through
    // the formula-safe CSV writer.
    void copyAndExport_data()
    {
        QTest::addColumn<int>("database");
        ForEachDatabase(
            [](int database, const char *name) { QTest::addRow("%s", name) << database; });
    }

    void copyAndExport()
    {
        if (!UseDatabase())
            return;
        std::vector<TJournalRecord> records;
        for (int i = 0; i < 2500; ++i)
            records.push_back(Alert(1, "R" + std::to_string(i), "2026-03-10 09:00:00"));
        TJournalRecord quick = Alert(1, "AAPL", "2026-03-10 09:31:07");
        quick.Last = 187.25;
        quick.PrevClose = 185.5;
        quick.SmaDivergence = -1.25;
        quick.Time = "09:31:07";
        records.push_back(quick);
        TJournalRecord formula = Alert(2, "=cmd|' /C calc'!A0", "2026-03-10 09:31:08");
        formula.Time = "@SUM(1)";
        records.push_back(formula);
        TJournalRecord band = Alert(4, "MSFT", "2026-03-10 09:31:09");
        band.Last = 410.5;
        band.PrevClose = 412;
        band.DistFromBB = -2.75;
        band.Action = "add";
        records.push_back(band);
        const TJournalTarget journal = Journal(records);

        THistoryWindow window(journal);
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        window.show();
        WaitForFirstPage(window);

        QVERIFY(!window.CopySelection());
        window.Grid()->SelectRow(0);
        window.Grid()->SelectRow(2, Qt::ShiftModifier);
        QVERIFY(window.CopySelection());
        QCOMPARE(
            QApplication::clipboard()->text(),
            QStringLiteral("Received\tWindow\tSymbol\tLast\tChg\t%Chg\tDivrg\tBBand\tTime\tAction\n"
                           "2026-03-10 09:31:09\tBollinger Short (NASDAQ)\tMSFT\t410.50\t"
                           "-1.50\t\t\t-2.75\t\tadd\n"
                           "2026-03-10 09:31:08\tQuickstrike Up\t'=cmd|' /C calc'!A0\t10.50\t"
                           "0.50\t5.00\t\t\t'@SUM(1)\t\n"
                           "2026-03-10 09:31:07\tQuickstrike Down\tAAPL\t187.25\t1.75\t0.94\t"
                           "-1.25\t\t09:31:07\t\n"));

        const QString fileName =
            m_folder.filePath(QStringLiteral("history-%1.csv").arg(m_journals));
        QSignalSpy finished(&window, &THistoryWindow::exportFinished);
        window.Export(fileName);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toLongLong(), qint64(records.size()));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TRecords rows;
        QString error;
        QVERIFY2(ReadCsv(file.readAll(), rows, error), qPrintable(error));
        QCOMPARE(rows.size(), qsizetype(records.size()) + 1);
        QCOMPARE(rows[0].join(','), QByteArray("Received,Window,Symbol,Last,Chg,%Chg,Divrg,BBand,"
                                               "Time,Action"));
        QCOMPARE(rows[2],
                 QByteArrayList({"2026-03-10 09:31:08", "Quickstrike Up", "'=cmd|' /C calc'!A0",
                                 "10.50", "0.50", "5.00", "", "", "'@SUM(1)", ""}));
        QCOMPARE(rows[3][2], QByteArray("AAPL"));
        // Every alert once, newest first, across the export's pages.
        for (int i = 0; i < 2500; ++i)
            QCOMPARE(rows[4 + i][2], QByteArray("R" + QByteArray::number(2499 - i)));
    }

    // The Export button asks through the same dialog as the alert windows: a name typed without
    // an extension is written with ".csv", and a cancelled dialog starts no export.
    void exportButtonAsksForTheFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("written"); // empty: nothing written
        QTest::newRow("named without an extension")
            << "alerts" << int(TSaveDialogUser::Save) << "alerts.csv";
        QTest::newRow("cancelled") << QString() << int(TSaveDialogUser::CancelAtOnce) << QString();
    }
    void exportButtonAsksForTheFile()
    {
        QFETCH(QString, typed);
        QFETCH(int, choice);
        QFETCH(QString, written);
        // The dialog, not the database, is under test.
        m_database = SQLite;
        const TJournalTarget journal = Journal({Alert(1, "AAPL", "2026-03-10 09:31:07")});
        THistoryWindow window(journal);
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        window.show();
        WaitForFirstPage(window);
        QTemporaryDir folder;
        QSignalSpy finished(&window, &THistoryWindow::exportFinished);

        TSaveDialogUser user(folder.path(), typed, TSaveDialogUser::TChoice(choice));
        window.ExportButton()->click();

        QCOMPARE(user.Offered, QString("History.csv"));
        if (written.isEmpty()) {
            QVERIFY(QDir(folder.path()).isEmpty());
            QCOMPARE(finished.count(), 0);
            return;
        }
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{written});
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("Received,Window,Symbol,"));
    }

    // A long export shows its progress; Cancel in its dialog stops it after the page under way
    // and leaves the folder as it was: no half file, no file aside, an older export untouched.
    // Closing the window stops it as well. An export after a cancel runs whole.
    void exportIsCancelledCleanly_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("olderExport");
        ForEachDatabase([](int database, const char *name) {
            QTest::addRow("%s: cancelled, no file before", name) << database << "cancel" << false;
            QTest::addRow("%s: cancelled, an older export kept", name)
                << database << "cancel" << true;
            QTest::addRow("%s: window closed", name) << database << "close" << false;
        });
    }

    void exportIsCancelledCleanly()
    {
        if (!UseDatabase())
            return;
        QFETCH(QString, how);
        QFETCH(bool, olderExport);
        std::vector<TJournalRecord> records;
        for (int i = 0; i < 5000; ++i)
            records.push_back(Alert(1 + i % 8, "C" + std::to_string(i), "2026-03-10 09:00:00"));
        const TJournalTarget journal = Journal(records);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString fileName = folder.filePath(QStringLiteral("history.csv"));
        const QByteArray older = "an export of yesterday\n";
        if (olderExport) {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(older);
        }
        const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);

        auto window = std::make_unique<THistoryWindow>(journal);
        window->TimeRangeBox()->setCurrentIndex(
            window->TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        WaitForFirstPage(*window);
        QCOMPARE(window->Model()->Count(), 5000);

        // The export waits after its second page until the user has acted. The hook goes with
        // the export's work, which may run on after this test, so it owns what it waits on.
        const auto heldPtr = std::make_shared<QSemaphore>();
        const auto goPtr = std::make_shared<QSemaphore>();
        QSemaphore &held = *heldPtr;
        QSemaphore &go = *goPtr;
        window->Model()->SetExportPageHook([heldPtr, goPtr](qint64 rows) {
            if (rows == 2000) {
                heldPtr->release();
                goPtr->acquire();
            }
        });
        // Whatever fails, the export's thread is never left waiting.
        const auto letGo = qScopeGuard([goPtr] { goPtr->release(100); });
        QSignalSpy cancelled(window.get(), &THistoryWindow::exportCancelled);
        QSignalSpy finished(window.get(), &THistoryWindow::exportFinished);
        window->Export(fileName);
        QTRY_COMPARE(held.available(), 1);
        QPointer<QProgressDialog> dialog = window->ExportProgress();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QTRY_VERIFY2(dialog->labelText().contains(QLocale().toString(2000)) &&
                         dialog->labelText().contains(QLocale().toString(5000)),
                     qPrintable(dialog->labelText()));

        if (how == "cancel") {
            QPushButton *cancel = dialog->findChild<QPushButton *>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            QTest::mouseClick(cancel, Qt::LeftButton);
            QVERIFY(!dialog->isVisible());
            go.release();
            QTRY_COMPARE(cancelled.count(), 1);
            QCOMPARE(finished.count(), 0);
            QTRY_VERIFY(!dialog);
            QVERIFY(!window->Model()->Exporting());
            QVERIFY2(window->StatusLabel()->FullText().contains(QStringLiteral("cancelled")),
                     qPrintable(window->StatusLabel()->FullText()));
        } else {
            window.reset();
            go.release();
        }
        // The file written aside goes as the export ends; nothing else is left.
        QTRY_COMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), before);
        if (olderExport) {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), older);
        }
        if (!window)
            return;

        // The next export runs whole, and its dialog goes with it.
        window->Model()->SetExportPageHook({});
        window->Export(fileName);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toLongLong(), qint64(5000));
        QTRY_VERIFY(!window->ExportProgress());
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TRecords rows;
        QString error;
        QVERIFY2(ReadCsv(file.readAll(), rows, error), qPrintable(error));
        QCOMPARE(rows.size(), qsizetype(5001));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("history.csv")});
    }

    // The count says how many alerts the rows come from, however the count and the alerts that
    // come in while it is taken meet: loaded to the end, the rows are as many as it says, and
    // as many as the journal holds.
    void countStaysTheRowsWhileAlertsArrive_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<bool>("countHeld");
        ForEachDatabase([](int database, const char *name) {
            QTest::addRow("%s: alerts come while it counts", name) << database << true;
            QTest::addRow("%s: alerts come after the count", name) << database << false;
        });
    }

    void countStaysTheRowsWhileAlertsArrive()
    {
        if (!UseDatabase())
            return;
        QFETCH(bool, countHeld);
        const qint64 now = JournalNowUs();
        std::vector<TJournalRecord> records;
        for (int i = 0; i < 12; ++i) {
            TJournalRecord record = Alert(1, "OLD" + std::to_string(i), Noon);
            record.ReceivedUs = now - 60'000'000 + i;
            records.push_back(record);
        }
        const TJournalTarget journal = Journal(records);

        THistoryWindow window(journal);
        THistoryModel &model = *window.Model();
        model.SetPageSize(5);
        QSemaphore held;
        QSemaphore go;
        const auto letGo = qScopeGuard([&go] { go.release(100); });
        if (countHeld)
            model.SetCountedHook([&] {
                held.release();
                go.acquire();
            });
        window.SetWritesItself([] { return true; });
        // Hidden, so that no view asks for more pages than the test does.
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        QTRY_COMPARE(model.rowCount(), 5);
        if (countHeld)
            QTRY_VERIFY2(held.available() == 1, qPrintable(model.Problem()));
        else
            QTRY_COMPARE(model.Count(), qint64(12));

        // A burst of the feed, journaled and said, twice.
        for (int burst = 0; burst < 2; ++burst) {
            std::vector<TJournalRecord> newer;
            for (int i = 0; i < 7; ++i) {
                TJournalRecord record = Alert(1, "NEW" + std::to_string(burst * 7 + i), Noon);
                record.ReceivedUs = JournalNowUs();
                newer.push_back(record);
            }
            TJournalStore(journal, TJournalStore::Write).Insert(newer);
            window.JournalWritten();
            QTRY_COMPARE(model.rowCount(), 5 + 7 * (burst + 1));
        }
        QCOMPARE(model.Record(0).Symbol, std::string("NEW13"));
        go.release();
        QTRY_VERIFY(model.Count() >= 0);
        QCOMPARE(model.Count(), qint64(26));
        QCOMPARE(window.CountLabel()->text(), QStringLiteral("26 alerts"));

        while (model.canFetchMore() || model.Loading()) {
            if (model.canFetchMore())
                model.fetchMore();
            QTRY_VERIFY(!model.Loading());
        }
        QCOMPARE(model.rowCount(), 26);
        QCOMPARE(model.Count(), qint64(model.rowCount()));
        QCOMPARE(TJournalStore(journal, TJournalStore::Read).Count(model.Filter()), qint64(26));
    }

    // The history window comes back as the user left it: its size, its place and the search its
    // filters describe, whether it was closed before the desk ended or the desk ended with it
    // open. Choices the user never changed leave no key in the file.
    void choicesAndPlacementComeBack_data()
    {
        QTest::addColumn<QList<int>>("windows");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("watchlistOnly");
        QTest::addColumn<bool>("closedFirst");
        QTest::addColumn<QStringList>("keys"); // of the search, in the file
        const QString from = QStringLiteral("2026-03-09 09:00:00");
        for (const bool closedFirst : {true, false}) {
            const char *end =
                closedFirst ? "closed, then the desk ended" : "open as the desk ended";
            QTest::addRow("as it opens, %s", end)
                << Ints({1, 2, 3, 4, 5, 6, 7, 8}) << QString() << int(THistoryWindow::Today)
                << false << closedFirst << QStringList();
            QTest::addRow("two windows, a prefix, a range and the watchlist, %s", end)
                << Ints({2, 7}) << QStringLiteral("AA") << int(THistoryWindow::Range) << true
                << closedFirst << QStringList{"From", "SymbolPrefix",  "TimeRange",
                                              "To",   "WatchlistOnly", "Windows"};
            QTest::addRow("no window, the last hour, %s", end)
                << QList<int>() << QString() << int(THistoryWindow::LastHour) << false
                << closedFirst << QStringList{"TimeRange", "Windows"};
            QTest::addRow("one window, all kept, %s", end)
                << Ints({5}) << QString() << int(THistoryWindow::AllKept) << false << closedFirst
                << QStringList{"TimeRange", "Windows"};
        }
    }

    void choicesAndPlacementComeBack()
    {
        QFETCH(QList<int>, windows);
        QFETCH(QString, prefix);
        QFETCH(int, range);
        QFETCH(bool, watchlistOnly);
        QFETCH(bool, closedFirst);
        QFETCH(QStringList, keys);
        const QString settingsFile =
            m_folder.filePath(QStringLiteral("history-%1.ini").arg(++m_settingsFiles));
        const QString from = QStringLiteral("2026-03-09 09:00:00");
        const QString to = QStringLiteral("15:00:59");
        // Within the offscreen screen, and above the window's least size.
        const QRect placed(QPoint(30, 40), QSize(750, 430));
        {
            TMainWindow form(settingsFile);
            form.ShowHistory();
            THistoryWindow *history = form.HistoryWindow();
            QVERIFY(QTest::qWaitForWindowExposed(history));
            // As the user sets them.
            for (int number = 1; number <= 8; ++number)
                history->WindowBox(number)->setChecked(windows.contains(number));
            QTest::keyClicks(history->SymbolEdit(), prefix);
            QTest::keyClick(history->SymbolEdit(), Qt::Key_Return);
            history->TimeRangeBox()->setCurrentIndex(history->TimeRangeBox()->findData(range));
            if (range == THistoryWindow::Range) {
                history->FromEdit()->setText(from);
                history->ToEdit()->setText(to);
            }
            history->WatchlistOnlyBox()->setChecked(watchlistOnly);
            history->move(placed.topLeft());
            history->resize(placed.size());
            QTRY_COMPARE(history->Placement()->NormalRect(), placed);
            if (closedFirst) {
                history->close();
                QTRY_VERIFY(!form.HistoryWindow());
            }
        }

        TSettingsStore settings(settingsFile);
        QCOMPARE(Settings::HistoryLeft.Stored(settings).value_or(-1), placed.left());
        QCOMPARE(Settings::HistoryTop.Stored(settings).value_or(-1), placed.top());
        QCOMPARE(Settings::HistoryWidth.Stored(settings).value_or(-1), placed.width());
        QCOMPARE(Settings::HistoryHeight.Stored(settings).value_or(-1), placed.height());
        QStringList written;
        for (const QString &key :
             QStringList{"Windows", "SymbolPrefix", "TimeRange", "From", "To", "WatchlistOnly"})
            if (settings.Contains(QStringLiteral("History"), key))
                written << key;
        written.sort();
        QCOMPARE(written, keys);

        TMainWindow form(settingsFile);
        form.ShowHistory();
        THistoryWindow *history = form.HistoryWindow();
        QVERIFY(QTest::qWaitForWindowExposed(history));
        QCOMPARE(history->Placement()->NormalRect(), placed);
        for (int number = 1; number <= 8; ++number)
            QCOMPARE(history->WindowBox(number)->isChecked(), windows.contains(number));
        QCOMPARE(history->SymbolEdit()->text(), prefix);
        QCOMPARE(history->TimeRangeBox()->currentData().toInt(), range);
        QCOMPARE(history->WatchlistOnlyBox()->isChecked(), watchlistOnly);
        QCOMPARE(history->FromEdit()->isEnabled(), range == THistoryWindow::Range);
        if (range == THistoryWindow::Range) {
            QCOMPARE(history->FromEdit()->text(), from);
            QCOMPARE(history->ToEdit()->text(), to);
        }
        // The search is the one the controls show.
        const TJournalFilter expected = history->CurrentFilter();
        QCOMPARE(history->Model()->Filter().Windows, expected.Windows);
        QCOMPARE(history->Model()->Filter().SymbolPrefix, prefix.toStdString());
        QCOMPARE(history->Model()->Filter().OnlySymbols, watchlistOnly);
        // "The last hour" ends at a now that has moved on since.
        QVERIFY(std::abs(history->Model()->Filter().Received.FirstUs - expected.Received.FirstUs) <
                60'000'000);
        QCOMPARE(history->Model()->Filter().Received.LastUs, expected.Received.LastUs);
    }

    // A hand-edited or damaged section leaves the window as it opens, value by value.
    void unreadableChoicesLeaveTheWindowAsItOpens_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QList<int>>("windows");
        QTest::addColumn<int>("range");
        QTest::newRow("a window beyond the eighth")
            << QByteArray("Windows=1 9\nTimeRange=3\n") << Ints({1, 2, 3, 4, 5, 6, 7, 8}) << 3;
        QTest::newRow("a window that is no number")
            << QByteArray("Windows=2 x\n") << Ints({1, 2, 3, 4, 5, 6, 7, 8}) << 1;
        QTest::newRow("an unknown time range")
            << QByteArray("Windows=4\nTimeRange=7\n") << Ints({4}) << 1;
        QTest::newRow("a range without its ends")
            << QByteArray("TimeRange=2\nFrom=yesterday\n") << Ints({1, 2, 3, 4, 5, 6, 7, 8}) << 2;
        QTest::newRow("a size of nothing")
            << QByteArray("Width=0\nHeight=-5\n") << Ints({1, 2, 3, 4, 5, 6, 7, 8}) << 1;
    }

    void unreadableChoicesLeaveTheWindowAsItOpens()
    {
        QFETCH(QByteArray, section);
        QFETCH(QList<int>, windows);
        QFETCH(int, range);
        const QString settingsFile =
            m_folder.filePath(QStringLiteral("history-%1.ini").arg(++m_settingsFiles));
        {
            QFile file(settingsFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[History]\n" + section);
        }
        const QSize opens = [this] {
            TMainWindow form(
                m_folder.filePath(QStringLiteral("history-%1.ini").arg(++m_settingsFiles)));
            form.ShowHistory();
            return form.HistoryWindow()->size();
        }();
        TMainWindow form(settingsFile);
        form.ShowHistory();
        THistoryWindow *history = form.HistoryWindow();
        QVERIFY(history);
        for (int number = 1; number <= 8; ++number)
            QCOMPARE(history->WindowBox(number)->isChecked(), windows.contains(number));
        QCOMPARE(history->TimeRangeBox()->currentData().toInt(), range);
        QCOMPARE(history->Placement()->NormalRect().size(), opens);
        QCOMPARE(history->FromEdit()->text(), QStringLiteral("00:00:00"));
    }

    // A row's replay starts at the row's exact instant, written in UTC to the microsecond: not a
    // local text, which names a whole second (an alert received before it in that second would
    // come first) and, where the clocks go back, two instants an hour apart.
    void replayArguments_data()
    {
        QTest::addColumn<bool>("team");
        QTest::addColumn<QString>("received");
        QTest::addColumn<int>("microseconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("this user's file")
            << false << "2026-03-10 09:31:07" << 456789 << QStringLiteral("2026-03-10 09:31:07");
        QTest::newRow("a second's last microsecond stays in it")
            << false << "2026-03-10 23:59:59" << 999999 << QStringLiteral("2026-03-10 23:59:59");
        QTest::newRow("a team's journal")
            << true << "2026-03-10 09:31:07" << 0 << QStringLiteral("2026-03-10 09:31:07");
    }

    void replayArguments()
    {
        QFETCH(bool, team);
        QFETCH(QString, received);
        QFETCH(int, microseconds);
        QFETCH(QString, shown);
        TJournalTarget target = TJournalTarget::File(m_folder.filePath("replay.sqlite"));
        if (team) {
            QString problem;
            target =
                *TJournalTarget::FromUrl("postgresql://trader@127.0.0.1:5433/alerts", &problem);
            // Never on a command line.
            target.Password = "secret";
        }
        const qint64 receivedUs = LocalUs(received) + microseconds;
        QStringList arguments{"--replay", "--from", ExactInstant(receivedUs)};
        if (team)
            arguments << "--journal-url"
                      << "postgresql://trader@127.0.0.1:5433/alerts";
        QCOMPARE(ReplayArguments(receivedUs, target), arguments);
        QCOMPARE(ReceivedLocalText(receivedUs), shown);
        // What --from reads from it is the alert's own instant, both as a start and as an end.
        const auto from = ParseTypedTime(
            arguments[2], [] { return QDate(); }, nullptr);
        QVERIFY(from);
        QCOMPARE(from->FirstUs, receivedUs);
        QCOMPARE(from->LastUs, receivedUs);
    }

    // "Replay from here" on a row starts this program as a replay desk from that alert.
    void replayFromARowStartsAReplayDesk()
    {
        const TJournalTarget journal = Journal(
            {Alert(1, "OLD", "2026-03-10 09:00:00"), Alert(1, "HERE", "2026-03-10 09:31:07")});
        THistoryWindow window(journal);
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        QString program;
        QStringList arguments;
        window.SetLauncher([&](const QString &started, const QStringList &given) {
            program = started;
            arguments = given;
            return true;
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WaitForFirstPage(window);
        QAction *replay = nullptr;
        for (QAction *action : window.PopupMenu()->actions())
            if (Accelerators::Unmarked(action->text()) == QStringLiteral("Replay from here"))
                replay = action;
        QVERIFY(replay);
        // The menu acts on the row right-clicked.
        THistoryGrid &grid = *window.Grid();
        const QPoint cell = CellCentre(grid, hcSymbol, TOwnerDrawGrid::FixedRows);
        QContextMenuEvent event(QContextMenuEvent::Mouse, grid.viewport()->mapTo(&window, cell),
                                grid.viewport()->mapToGlobal(cell));
        QApplication::sendEvent(&window, &event);
        QTRY_VERIFY(window.PopupMenu()->isVisible());
        // A newer alert comes in and pushes the rows down before the item is chosen; the menu
        // still acts on the alert clicked.
        const std::vector<TJournalRecord> newer{Alert(1, "NEWER", "2026-03-10 09:45:00")};
        TJournalStore(journal, TJournalStore::Write).Insert(newer);
        window.PopupMenu()->hide();
        window.Model()->LookForNewer();
        QTRY_COMPARE(window.Model()->rowCount(), 3);
        QCOMPARE(window.Model()->Record(0).Symbol, std::string("NEWER"));
        replay->trigger();
        QCOMPARE(program, QCoreApplication::applicationFilePath());
        QCOMPARE(arguments,
                 (QStringList{"--replay", "--from", ExactInstant(LocalUs("2026-03-10 09:31:07"))}));
    }

    // A click on an alert links its symbol as the alert windows do, and selects the row.
    void clickLinksTheSymbol()
    {
        const TJournalTarget journal = Journal(
            {Alert(1, "IBM", "2026-03-10 09:00:00"), Alert(7, "AAPL", "2026-03-10 09:31:07")});
        TClipboardLink link;
        THistoryWindow window(journal);
        connect(
            &window, &THistoryWindow::symbolClicked, &link.Window,
            [&link](const QByteArray &symbol) { link.Window.LinkSymbol(symbol.toStdString()); });
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WaitForFirstPage(window);
        THistoryGrid &grid = *window.Grid();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          CellCentre(grid, hcSymbol, TOwnerDrawGrid::FixedRows + 1));
        QCOMPARE(link.Linked(), QStringLiteral("IBM"));
        QCOMPARE(grid.SelectedRows(), std::vector<int>{1});
        link.Reset();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          CellCentre(grid, hcReceived, TOwnerDrawGrid::FixedRows));
        QCOMPARE(link.Linked(), QStringLiteral("AAPL"));
        // A click on the titles links nothing.
        link.Reset();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, hcSymbol, 0));
        QCOMPARE(link.Linked(), TClipboardLink::NothingLinked);
    }

    // The history's cells follow the windows' rule: a column too narrow for its text shows it
    // whole or "..." (a caption, symbol or title after its leading characters), never a cut
    // date, time or number; nothing where even the dots do not fit.
    void aNarrowCellShowsItsWholeTextOrAnEllipsis_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("header");
        QTest::addColumn<int>("narrowing");
        const TTableRow titles = HistoryTitles();
        for (const int col :
             {hcReceived, hcWindow, hcSymbol, hcLast, hcPercentChg, hcBBand, hcTime, hcAction})
            for (const bool header : {false, true})
                for (const TNarrowing narrowing : {TNarrowing::Whole, TNarrowing::PixelShort,
                                                   TNarrowing::Ellipsis, TNarrowing::BelowEllipsis})
                    QTest::addRow("%s %s, %s", titles[std::size_t(col)].Written().c_str(),
                                  header ? "title" : "cell", NarrowingName(narrowing))
                        << col << header << int(narrowing);
    }

    void aNarrowCellShowsItsWholeTextOrAnEllipsis()
    {
        QFETCH(int, col);
        QFETCH(bool, header);
        QFETCH(int, narrowing);
        // A Bollinger alert for the columns only its kind fills, a quickstrike one otherwise.
        const bool bollinger = col == hcBBand || col == hcAction;
        TJournalRecord record = Alert(bollinger ? 3 : 1, "GOOGL", "2026-03-10 09:31:07");
        record.Last = 126;
        record.PrevClose = 120;
        record.DistFromBB = -1.5;
        record.Time = "07:27:14";
        record.Action = bollinger ? "delete" : "";
        THistoryWindow window(Journal({record}));
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::AllKept)));
        window.resize(1400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WaitForFirstPage(window);
        THistoryGrid &grid = *window.Grid();
        QTRY_COMPARE(grid.RowCount(), TOwnerDrawGrid::FixedRows + 1);

        QString text;
        QColor colour = bollinger ? Qt::white : AlertCells::WindowTextColor(1);
        TAlign align = TAlign::Left;
        switch (col) {
        case hcReceived:
            text = "2026-03-10 09:31:07";
            break;
        case hcWindow:
            text = QString::fromLatin1(AlertWindowInfo(record.WindowId)->Caption);
            break;
        case hcSymbol:
            text = "GOOGL";
            break;
        case hcLast:
            text = "126.00";
            align = TAlign::Right;
            break;
        case hcPercentChg:
            text = "5.00%";
            align = TAlign::Right;
            break;
        case hcBBand:
            text = "-1.50";
            colour = AlertCells::SignColor(-1.5);
            align = TAlign::Right;
            break;
        case hcTime:
            text = "07:27:14";
            break;
        case hcAction:
            text = "delete";
            break;
        }
        if (header)
            text = QString::fromStdString(HistoryTitles()[std::size_t(col)].Written());
        const QFontMetrics metrics(AlertGridFont());
        const int inner = NarrowedWidth(TNarrowing(narrowing), text, metrics);
        grid.SetColWidth(col, inner + (header ? 8 : 6));
        // Dates, times and numbers are never cut before the dots.
        const bool cut = header || col == hcWindow || col == hcSymbol || col == hcAction;
        const QString shown = ExpectedFit(text, inner, cut, metrics);
        const int row = header ? 0 : TOwnerDrawGrid::FixedRows;
        QVERIFY(grid.viewport()->rect().contains(grid.CellRect(col, row)));
        const QSize size = grid.CellRect(col, row).size();
        if (header)
            QCOMPARE(CellImage(grid, col, row), ExpectedHeaderCell(size, grid.palette(), shown));
        else
            QCOMPARE(CellImage(grid, col, row),
                     ExpectedDataCell(size, Qt::black, colour, shown, align));
    }

    // The desk opens the history from its Windows page and from every alert window's menu, the
    // latter with that window chosen; with no journal to read it says so.
    void openedFromTheDesk()
    {
        TMainWindow form(m_folder.filePath("settings.ini"));
        QPushButton *button = form.HistoryButton();
        QCOMPARE(Accelerators::Unmarked(button->text()), QStringLiteral("History…"));
        QVERIFY(!QKeySequence::mnemonic(button->text()).isEmpty());
        for (TAlertWindow *alertWindow : form.AlertWindows()) {
            QVERIFY(alertWindow->PopupMenu()->actions().contains(alertWindow->HistoryMenuItem()));
            QCOMPARE(Accelerators::Unmarked(alertWindow->HistoryMenuItem()->text()),
                     QStringLiteral("History…"));
        }

        form.AlertWindows().at(4)->HistoryMenuItem()->trigger();
        THistoryWindow *history = form.HistoryWindow();
        QVERIFY(history);
        QVERIFY(history->isVisible());
        for (int number = 1; number <= 8; ++number)
            QCOMPARE(history->WindowBox(number)->isChecked(), number == 5);
        QCOMPARE(history->CurrentFilter().Windows, std::vector<int>{5});
        QCOMPARE(Accelerators::Unmarked(history->WindowBox(5)->text()),
                 QStringLiteral("Bollinger Long (NYSE)"));
        // No journal in this run, and no file to read: said, not a crash.
        QTRY_VERIFY(history->StatusLabel()->FullText().startsWith("No journal to show"));
        QVERIFY(history->StatusLabel()->FullText().contains("No journal in this run."));
        QCOMPARE(history->Model()->rowCount(), 0);

        // Another window's menu chooses that window in the same history window.
        form.AlertWindows().at(0)->HistoryMenuItem()->trigger();
        QCOMPARE(form.HistoryWindow(), history);
        QCOMPARE(history->CurrentFilter().Windows, std::vector<int>{1});

        // Closed, it goes with its searches; the button brings it up as the user left it.
        history->close();
        QTRY_VERIFY(!form.HistoryWindow());
        button->click();
        QVERIFY(form.HistoryWindow());
        QCOMPARE(form.HistoryWindow()->CurrentFilter().Windows, std::vector<int>{1});
    }
};

QTEST_MAIN(tst_HistoryWindow)
#include "tst_HistoryWindow.moc"
