#include "GridTestSupport.h"

#include "CsvReader.h"
#include "SaveDialogUser.h"
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"
#include "pravel/alerts/AlertTable.h"
#include "pravel/history/HistoryModel.h"
#include "pravel/history/ReplayArguments.h"
#include "ui/Accelerators.h"
#include "ui/PlainTextLabel.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/HistoryGrid.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/grid/SymbolOnlyGrid.h"
#include "ui/windows/AlertWindow.h"
#include "ui/windows/HistoryWindow.h"
#include "ui/windows/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Local time as the trader reads it, in the journal's microseconds.
qint64 LocalUs(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toMSecsSinceEpoch() *
           1000;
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

// The filter's now: noon of a fixed day, so that "last hour" and "today" mean the same in every
// run.
const QString Noon = QStringLiteral("2026-03-10 12:00:00");

QList<int> Ints(std::initializer_list<int> values)
{
    return QList<int>(values);
}

} // namespace

class tst_HistoryWindow : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;
    QTemporaryDir m_folder;
    int m_journals = 0;

    // A journal file of its own for each test, holding the records in the order given.
    TJournalTarget Journal(const std::vector<TJournalRecord> &records)
    {
        const TJournalTarget target = TJournalTarget::File(
            m_folder.filePath(QStringLiteral("journal-%1.sqlite").arg(++m_journals)));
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
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toLocal8Bit());
    }

    void filtersFindWhatTheySay_data()
    {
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
        QTest::newRow("everything kept")
            << QList<int>() << false << none << all << none << none << false
            << QStringList{"A%B", "MSFT", "AAPL", "AAPX", "A_B", "AXB", "abc"};
        QTest::newRow("today") << QList<int>() << false << none << int(THistoryWindow::Today)
                               << none << none << false
                               << QStringList{"A%B", "MSFT", "AAPL", "AAPX"};
        QTest::newRow("last hour") << QList<int>() << false << none << int(THistoryWindow::LastHour)
                                   << none << none << false << QStringList{"A%B", "MSFT", "AAPL"};
        QTest::newRow("a whole day")
            << QList<int>() << false << none << int(THistoryWindow::Range) << "2026-03-09 00:00:00"
            << "2026-03-09 23:59:59" << false << QStringList{"A_B", "AXB"};
        QTest::newRow("range up to and including its last second")
            << QList<int>() << false << none << int(THistoryWindow::Range) << "2026-03-09 09:00:00"
            << "2026-03-09 15:00:00" << false << QStringList{"A_B", "AXB"};
        QTest::newRow("range ending a second before an alert")
            << QList<int>() << false << none << int(THistoryWindow::Range) << "2026-03-09 09:00:01"
            << "2026-03-09 14:59:59" << false << QStringList{};
        QTest::newRow("prefix") << QList<int>() << false << "AAP" << all << none << none << false
                                << QStringList{"AAPL", "AAPX"};
        QTest::newRow("percent sign is a character")
            << QList<int>() << false << "A%" << all << none << none << false << QStringList{"A%B"};
        QTest::newRow("underscore is a character")
            << QList<int>() << false << "A_" << all << none << none << false << QStringList{"A_B"};
        QTest::newRow("percent sign alone matches no symbol")
            << QList<int>() << false << "%" << all << none << none << false << QStringList{};
        QTest::newRow("prefix is case-sensitive")
            << QList<int>() << false << "a" << all << none << none << false << QStringList{"abc"};
        QTest::newRow("one window") << Ints({1}) << false << none << all << none << none << false
                                    << QStringList{"AAPL", "AXB"};
        QTest::newRow("two windows") << Ints({1, 3}) << false << none << all << none << none
                                     << false << QStringList{"MSFT", "AAPL", "AXB"};
        QTest::newRow("no window")
            << QList<int>() << true << none << all << none << none << false << QStringList{};
        QTest::newRow("watchlist only") << QList<int>() << false << none << all << none << none
                                        << true << QStringList{"MSFT", "AAPL"};
        QTest::newRow("window, prefix and today")
            << Ints({1, 2}) << false << "AA" << int(THistoryWindow::Today) << none << none << false
            << QStringList{"AAPL", "AAPX"};
        QTest::newRow("watchlist and prefix")
            << QList<int>() << false << "M" << all << none << none << true << QStringList{"MSFT"};
    }

    void filtersFindWhatTheySay()
    {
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
            window.FromEdit()->setDateTime(
                QDateTime::fromString(from, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            window.ToEdit()->setDateTime(
                QDateTime::fromString(to, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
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
    void pagesComeAsTheViewNearsTheirEnd()
    {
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
        QTest::addColumn<bool>("deskWrites");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the desk says it wrote") << true << int(THistoryWindow::Today) << true;
        QTest::newRow("another program writes") << false << int(THistoryWindow::LastHour) << true;
        QTest::newRow("search ends in the past") << true << int(THistoryWindow::Range) << false;
    }

    void newAlertsComeInAtTheTop()
    {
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
        window.FromEdit()->setDateTime(QDateTime::currentDateTime().addSecs(-3600));
        window.ToEdit()->setDateTime(QDateTime::currentDateTime().addSecs(-2));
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
    void absentJournalIsSaidThenFound()
    {
        const TJournalTarget journal =
            TJournalTarget::File(m_folder.filePath(QStringLiteral("later.sqlite")));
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
    void copyAndExport()
    {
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

        const QString fileName = m_folder.filePath("history.csv");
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

    void replayArguments_data()
    {
        QTest::addColumn<bool>("team");
        QTest::addColumn<QString>("received");
        QTest::addColumn<int>("microseconds");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("this user's file")
            << false << "2026-03-10 09:31:07" << 456789
            << QStringList{"--replay", "--from", "2026-03-10 09:31:07"};
        QTest::newRow("a second's last microsecond stays in it")
            << false << "2026-03-10 23:59:59" << 999999
            << QStringList{"--replay", "--from", "2026-03-10 23:59:59"};
        QTest::newRow("a team's journal")
            << true << "2026-03-10 09:31:07" << 0
            << QStringList{"--replay", "--from", "2026-03-10 09:31:07", "--journal-url",
                           "postgresql://trader@127.0.0.1:5433/alerts"};
    }

    void replayArguments()
    {
        QFETCH(bool, team);
        QFETCH(QString, received);
        QFETCH(int, microseconds);
        QFETCH(QStringList, arguments);
        TJournalTarget target = TJournalTarget::File(m_folder.filePath("replay.sqlite"));
        if (team) {
            QString problem;
            target =
                *TJournalTarget::FromUrl("postgresql://trader@127.0.0.1:5433/alerts", &problem);
            // Never on a command line.
            target.Password = "secret";
        }
        const qint64 receivedUs = LocalUs(received) + microseconds;
        QCOMPARE(ReplayArguments(receivedUs, target), arguments);
        QCOMPARE(ReceivedLocalText(receivedUs), received);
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
        window.PopupMenu()->hide();
        replay->trigger();
        QCOMPARE(program, QCoreApplication::applicationFilePath());
        QCOMPARE(arguments, (QStringList{"--replay", "--from", "2026-03-10 09:31:07"}));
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

        // The button brings it up as it is; closed, it goes with its searches.
        history->close();
        QTRY_VERIFY(!form.HistoryWindow());
        button->click();
        QVERIFY(form.HistoryWindow());
        QVERIFY(form.HistoryWindow()->CurrentFilter().Windows.empty());
    }
};

QTEST_MAIN(tst_HistoryWindow)
#include "tst_HistoryWindow.moc"
