#include "journal/JournalStore.h"
#include "journal/ReceivedRange.h"
#include "journal/TypedTime.h"
#include "pravel/history/HistoryModel.h"
#include "ui/grid/HistoryGrid.h"
#include "ui/windows/HistoryWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <iterator>
#include <memory>

// One rule for a range of time: the same typed ends find the same alerts, both ends included to
// the second, whether the command line replays them (the program itself, headless) or the
// History searches for them; the same mistakes are refused by both, with the reason.
namespace {

// The test's time zone, its children's too: local time is not UTC, so that a mix-up shows.
const char *const Zone = "America/New_York";

// An instant written in UTC ("2026-12-18T12:23:00.700Z"), in microseconds.
qint64 Utc(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODateWithMs).toMSecsSinceEpoch() * 1000;
}

// 2026-12-18 in New York (UTC-5): 07:22:59.5, 07:23:00, 07:23:00.7, 07:23:05, 07:23:10,
// 07:23:10.999, 07:23:11 and 07:30 local time, the last the newest.
const char *const Received[] = {
    "2026-12-18T12:22:59.500Z", "2026-12-18T12:23:00.000Z", "2026-12-18T12:23:00.700Z",
    "2026-12-18T12:23:05.000Z", "2026-12-18T12:23:10.000Z", "2026-12-18T12:23:10.999Z",
    "2026-12-18T12:23:11.000Z", "2026-12-18T12:30:00.000Z",
};

// Replaces a field's text as a person does: select all, type.
void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

class tst_TimeRangeRule : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_program;

    QString JournalFile() const
    {
        return m_folder.filePath("data/Zantiq/Pravel Alerts/journal.sqlite");
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", m_folder.filePath("config"));
        environment.insert("XDG_DATA_HOME", m_folder.filePath("data"));
        environment.insert("TZ", QString::fromLatin1(Zone));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "no-such-platform");
        return environment;
    }

    struct TRun
    {
        int Exit = -1;
        QByteArray Out;
        QString Err;
    };

    // The headless replay of the journal with the ends given (an empty one is not given).
    TRun Replay(const QString &from, const QString &to) const
    {
        QStringList arguments{"--headless", "--replay", "--speed", "max"};
        if (!from.isEmpty())
            arguments << "--from" << from;
        if (!to.isEmpty())
            arguments << "--to" << to;
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(m_program, arguments);
        TRun run;
        if (!process.waitForStarted() || !process.waitForFinished(60000) ||
            process.exitStatus() != QProcess::NormalExit)
            return run;
        run.Exit = process.exitCode();
        run.Out = process.readAllStandardOutput();
        run.Err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // A History window on the journal whose "now" is the newest alert, as the command line's
    // day is the newest alert's day, showing a range.
    std::unique_ptr<THistoryWindow> History() const
    {
        auto window = std::make_unique<THistoryWindow>(TJournalTarget::File(JournalFile()));
        window->SetClock([] { return Utc(Received[std::size(Received) - 1]); });
        window->TimeRangeBox()->setCurrentIndex(
            window->TimeRangeBox()->findData(int(THistoryWindow::Range)));
        return window;
    }

    static void WaitForCount(THistoryWindow &window)
    {
        QTRY_VERIFY(!window.Model()->Loading());
        QTRY_VERIFY(window.Model()->Count() >= 0);
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("PRAVEL_BUILD_DIR") + "/src/app/pravel-alerts";
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
        QVERIFY(m_folder.isValid());
        TJournalStore store(TJournalTarget::File(JournalFile()), TJournalStore::Write);
        std::vector<TJournalRecord> records;
        for (std::size_t n = 0; n < std::size(Received); ++n) {
            TJournalRecord record;
            record.ReceivedUs = Utc(Received[n]);
            record.WindowId = 1;
            record.Symbol = "S" + std::to_string(n);
            record.Raw = "Alert\r\nw_id=1&symbol=S" + std::to_string(n) + "&action=add\r\n";
            records.push_back(record);
        }
        store.Insert(records);
    }

    // The table: the typed ends, and how many alerts they take in, or which end is refused and
    // why.
    void oneRuleForBoth_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("alerts"); // -1: refused
        QTest::addColumn<int>("refusedEnd");
        QTest::addColumn<QString>("problem");
        const int from = TReceivedRange::TProblem::From;
        const int to = TReceivedRange::TProblem::To;
        const QString none;
        QTest::newRow("the last second included") << "07:23:00"
                                                  << "07:23:10" << 5 << -1 << none;
        QTest::newRow("with dates") << "2026-12-18 07:23:00"
                                    << "2026-12-18 07:23:10" << 5 << -1 << none;
        QTest::newRow("minutes and a one-digit hour") << "7:23"
                                                      << "7:23:10" << 5 << -1 << none;
        QTest::newRow("one second") << "07:23:10"
                                    << "07:23:10" << 2 << -1 << none;
        QTest::newRow("the second before the first alert of a second")
            << "07:22:59"
            << "07:22:59" << 1 << -1 << none;
        QTest::newRow("from only") << "07:23:11" << none << 2 << -1 << none;
        QTest::newRow("to only") << none << "07:23:00" << 3 << -1 << none;
        QTest::newRow("neither") << none << none << 8 << -1 << none;
        QTest::newRow("from a row's exact instant") << "2026-12-18T12:23:00.700000Z"
                                                    << "07:23:10" << 4 << -1 << none;
        QTest::newRow("to an instant in UTC, its second included")
            << "07:23:00"
            << "2026-12-18T12:23:05Z" << 3 << -1 << none;
        QTest::newRow("ends before it starts") << "07:30"
                                               << "07:20" << -1 << to << "before it starts";
        QTest::newRow("from is digits alone") << "0723" << none << -1 << from << "not a time";
        QTest::newRow("to is words") << "07:20"
                                     << "half past" << -1 << to << "not a time";
        QTest::newRow("no such day") << "2026-02-30 10:00" << none << -1 << from << "no day";
        QTest::newRow("no such hour") << none << "24:00" << -1 << to << "no time of day";
        QTest::newRow("the clocks skipped it")
            << "2026-03-08 02:30" << none << -1 << from << "does not exist in local time";
    }

    void oneRuleForBoth()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, alerts);
        QFETCH(int, refusedEnd);
        QFETCH(QString, problem);

        // The command line: the alerts printed, or exit 2 with the reason and nothing printed.
        const TRun run = Replay(from, to);
        if (alerts >= 0) {
            QVERIFY2(run.Exit == 0, qPrintable(run.Err));
            QCOMPARE(run.Out.count('\n'), alerts);
        } else {
            QCOMPARE(run.Exit, 2);
            QVERIFY2(run.Err.contains(problem), qPrintable(run.Err));
            QVERIFY2(run.Err.contains(refusedEnd == TReceivedRange::TProblem::From
                                          ? QStringLiteral("--from")
                                          : QStringLiteral("--to")),
                     qPrintable(run.Err));
            QCOMPARE(run.Out, QByteArray());
        }

        // The History, typed into: the alerts counted, or the reason beside the field at fault
        // and the search shown left as it was.
        const auto history = History();
        WaitForCount(*history);
        QCOMPARE(history->Model()->Count(), qint64(std::size(Received)));
        const TReceivedRange before = history->Model()->Filter().Received;
        Type(history->FromEdit(), from);
        Type(history->ToEdit(), to);
        QTest::keyClick(history->ToEdit(), Qt::Key_Return);
        WaitForCount(*history);
        if (alerts >= 0) {
            QCOMPARE(history->Model()->Count(), qint64(alerts));
            QCOMPARE(history->FromProblem()->text(), QString());
            QCOMPARE(history->ToProblem()->text(), QString());
        } else {
            QLabel *beside = refusedEnd == TReceivedRange::TProblem::From ? history->FromProblem()
                                                                          : history->ToProblem();
            QLabel *other =
                beside == history->FromProblem() ? history->ToProblem() : history->FromProblem();
            QVERIFY2(beside->text().contains(problem), qPrintable(beside->text()));
            QCOMPARE(other->text(), QString());
            QCOMPARE(history->Model()->Filter().Received.FirstUs, before.FirstUs);
            QCOMPARE(history->Model()->Filter().Received.LastUs, before.LastUs);
            QCOMPARE(history->Model()->Count(), qint64(std::size(Received)));
        }
    }

    // What a person types into a field is taken as typed, checked as it is typed, and the
    // reason shows beside it until it reads as a time.
    void fieldsTakeWhatAPersonTypes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("first"); // UTC; empty: refused
        QTest::newRow("hour and minutes") << "9:30"
                                          << "2026-12-18T14:30:00Z";
        QTest::newRow("with seconds") << "09:30:15"
                                      << "2026-12-18T14:30:15Z";
        QTest::newRow("with a date") << "2026-12-18 09:30"
                                     << "2026-12-18T14:30:00Z";
        QTest::newRow("a whole date and time") << "2026-12-17 07:23:00"
                                               << "2026-12-17T12:23:00Z";
        QTest::newRow("digits alone") << "0723" << QString();
        QTest::newRow("half typed") << "9:3" << QString();
    }

    void fieldsTakeWhatAPersonTypes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, first);
        const auto history = History();
        WaitForCount(*history);
        const qint64 shownFirstUs = history->Model()->Filter().Received.FirstUs;
        QLineEdit *edit = history->FromEdit();
        Type(edit, QString());
        // As it is typed, character by character: the reason shows while it is no time yet.
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            QTest::keyClicks(edit, typed.mid(length - 1, 1));
            QCOMPARE(edit->text(), typed.left(length));
            QString why;
            const bool reads = ParseTypedTime(
                                   typed.left(length), [] { return QDate(2026, 12, 18); }, &why)
                                   .has_value();
            QCOMPARE(history->FromProblem()->text(), reads ? QString() : why);
        }
        QTest::keyClick(edit, Qt::Key_Return);
        if (first.isEmpty()) {
            // Refused: the search shown stays.
            QVERIFY(!history->FromProblem()->text().isEmpty());
            QCOMPARE(history->Model()->Filter().Received.FirstUs, shownFirstUs);
            return;
        }
        QCOMPARE(history->Model()->Filter().Received.FirstUs, Utc(first.toLatin1().constData()));
        // The field keeps what was typed.
        QCOMPARE(edit->text(), typed);
    }

    // "Today" follows the clock across midnight: yesterday's alerts leave it.
    void todayFollowsTheClockAcrossMidnight()
    {
        qint64 nowUs = Utc("2026-12-18T12:30:00Z");
        THistoryWindow window(TJournalTarget::File(JournalFile()));
        window.SetClock([&nowUs] { return nowUs; });
        window.TimeRangeBox()->setCurrentIndex(
            window.TimeRangeBox()->findData(int(THistoryWindow::Today)));
        window.ApplyFilter();
        WaitForCount(window);
        QCOMPARE(window.Model()->Count(), qint64(std::size(Received)));
        QCOMPARE(window.Model()->Filter().Received.FirstUs, Utc("2026-12-18T05:00:00Z"));
        // Midnight in New York passes.
        nowUs = Utc("2026-12-19T05:00:01Z");
        QTRY_COMPARE(window.Model()->Filter().Received.FirstUs, Utc("2026-12-19T05:00:00Z"));
        WaitForCount(window);
        QCOMPARE(window.Model()->Count(), 0);
    }

    // Escape closes the History, wherever the keyboard is in it.
    void escapeCloses_data()
    {
        QTest::addColumn<int>("focus");
        QTest::newRow("in the From field") << 0;
        QTest::newRow("in the list") << 1;
    }

    void escapeCloses()
    {
        QFETCH(int, focus);
        const auto history = History();
        QSignalSpy closed(history.get(), &THistoryWindow::closed);
        history->show();
        QVERIFY(QTest::qWaitForWindowActive(history.get()));
        QWidget *focused = focus == 0 ? static_cast<QWidget *>(history->FromEdit())
                                      : static_cast<QWidget *>(history->Grid());
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        QTest::keyClick(focused, Qt::Key_Escape);
        QTRY_VERIFY(!history->isVisible());
        QCOMPARE(closed.count(), 1);
    }
};

int main(int argc, char **argv)
{
    // Before anything reads local time.
    qputenv("TZ", Zone);
    ::tzset();
    QApplication application(argc, argv);
    tst_TimeRangeRule test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TimeRangeRule.moc"
