#include "TestSupport.h"
#include "journal/JournalStore.h"
#include "pravel/DeskJournal.h"
#include "pravel/settings/SettingsStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The desk's journal says a loss at once: one note in the debug window's log and trouble on the
// main window, with the count.
class tst_DeskJournal : public QObject
{
    Q_OBJECT

private slots:
    void lossIsNotedAndMarkedAtOnce()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const TJournalTarget target =
            TJournalTarget::File(folder.filePath(QStringLiteral("journal.sqlite")));
        {
            TJournalStore store(target, TJournalStore::Write);
        }
        // Another program's transaction holds the writer up: nothing is written meanwhile.
        const QString holder = QStringLiteral("holder");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
            db.setDatabaseName(target.FileName);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
        ReportCollector notes(ReportCollector::Notes);
        TDeskJournal::AllowForThisProgram(true);
        TDeskJournal journal(target);
        TSettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
        journal.ReadSettings(settings);
        const auto observer = journal.Observer();
        // The queue's promise and a thousand more.
        constexpr int Extra = 1000;
        const int count = int(TJournalWriter::TOptions().MaxQueued) + Extra;
        for (int n = 0; n < count; ++n) {
            TJournalRecord record;
            record.ReceivedUs = JournalNowUs();
            record.WindowId = 1;
            record.Raw = "alert " + std::to_string(n);
            observer(std::move(record));
        }
        const auto lossNotes = [&notes] {
            return int(
                std::count_if(notes.Lines.begin(), notes.Lines.end(), [](const std::string &line) {
                    return line.find("alerts received between") != std::string::npos;
                }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(lossNotes(), 1, 1000);
        const auto note =
            std::find_if(notes.Lines.begin(), notes.Lines.end(), [](const std::string &line) {
                return line.find("alerts received between") != std::string::npos;
            });
        QVERIFY2(note->find(std::to_string(Extra) + " alerts received between") !=
                     std::string::npos,
                 note->c_str());
        QVERIFY(journal.Trouble());
        QVERIFY2(journal.StatusText().contains(QStringLiteral("%1 alerts received").arg(Extra)),
                 qPrintable(journal.StatusText()));
        {
            QSqlDatabase db = QSqlDatabase::database(holder);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(holder);
        // What waits is written before the desk's end, which would otherwise give the writer only
        // its bound (a slow build writes 120,000 alerts in more).
        journal.Writer()->Flush();
    }
};

QTEST_GUILESS_MAIN(tst_DeskJournal)
#include "tst_DeskJournal.moc"
