/*
 * Feeds alerts straight to the alert windows, works the controls of the Journal page, and checks
 * the result in the journal store and the settings file. The tests share one settings file and one
 * journal in a temporary folder, so they depend on the order in which they are declared.
 * Journaling also needs a permission for the whole program, which a test grants before it makes
 * its window and cleanup withdraws.
 */
#include "journal/JournalStore.h"
#include "pravel/DeskJournal.h"
#include "pravel/settings/SettingsStore.h"
#include "ui/Accelerators.h"
#include "ui/windows/AlertWindow.h"
#include "ui/windows/JournalPage.h"
#include "ui/PlainTextLabel.h"
#include "ui/windows/MainWindow.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// The desk's journal as the trader meets it: what the alert windows accept lands in the
// journal, and the Journal page switches it and sets how long it keeps alerts.
class tst_JournalPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Shared by the tests: the page test expects the defaults still in it, changes them, and ends
    // with the journal switched on again, which the trouble test after it needs.
    QString m_settingsFile;

    QString JournalFile() const { return TJournalTarget::DefaultFile().FileName; }

    // Counts all alerts in the journal through a store opened for reading. A journal that cannot
    // be opened, such as one not yet created, gives -1, which differs from an empty one.
    qint64 Journaled()
    {
        try {
            return TJournalStore(TJournalTarget::DefaultFile(), TJournalStore::Read).Count({});
        } catch (const std::exception &) {
            return -1;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // Set before the default journal is first asked for, so the tests write under the
        // temporary folder and not in the user's own data.
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toLocal8Bit());
        m_settingsFile = m_folder.filePath("settings.ini");
    }
    // Runs after each test and data row, failed ones included. The last test relies on it, as it
    // expects a program without the permission.
    void cleanup() { TDeskJournal::AllowForThisProgram(false); }

    void acceptedAlertsAreJournaledRejectedOnesNot_data()
    {
        // The window is counted from 1, like w_id. A row where the two differ stands for an alert
        // that belongs to another window.
        QTest::addColumn<int>("window");
        QTest::addColumn<QByteArray>("alert");
        QTest::addColumn<int>("journaled");
        QTest::newRow("quickstrike")
            << 1 << QByteArray("Alert\r\nw_id=1&symbol=AAPL&last=1\r\n") << 1;
        QTest::newRow("bollinger add")
            << 3 << QByteArray("Alert\r\nw_id=3&symbol=MSFT&action=add\r\n") << 1;
        QTest::newRow("bollinger without an action")
            << 3 << QByteArray("Alert\r\nw_id=3&symbol=MSFT\r\n") << 0;
        QTest::newRow("symbol-only") << 7 << QByteArray("Alert\r\nw_id=7&symbol=IBM\r\n") << 1;
        QTest::newRow("another window's alert")
            << 2 << QByteArray("Alert\r\nw_id=1&symbol=AAPL\r\n") << 0;
    }
    void acceptedAlertsAreJournaledRejectedOnesNot()
    {
        QFETCH(int, window);
        QFETCH(QByteArray, alert);
        QFETCH(int, journaled);
        TDeskJournal::AllowForThisProgram(true);
        // The rows share the journal, so the growth is checked, not the total. Before the first
        // alert the count may be -1, which is raised to 0 here.
        const qint64 before = std::max<qint64>(0, Journaled());
        {
            TMainWindow form(m_settingsFile);
            QVERIFY(form.Journal().Writer());
            // The writer gets ready in the background, hence the wait. The window is gone before
            // the count below, after a flush.
            QTRY_COMPARE(form.Journal().Writer()->State(), TJournalWriter::Writing);
            form.AlertWindows().at(std::size_t(window - 1))->ReceiveAlert(alert.toStdString());
            form.Journal().Writer()->Flush();
        }
        QCOMPARE(Journaled(), before + journaled);
    }

    void pageSwitchesTheJournalAndKeepsItsSettings()
    {
        TDeskJournal::AllowForThisProgram(true);
        {
            TMainWindow form(m_settingsFile);
            TJournalPage *page = form.JournalPage();
            QVERIFY(page->EnabledBox()->isChecked());
            QVERIFY(page->EnabledBox()->isEnabled());
            QCOMPARE(page->KeepDaysBox()->value(), 30);
            QCOMPARE(page->MaxGiBBox()->value(), 2);
            page->EnabledBox()->setChecked(false);
            QVERIFY(!form.Journal().Writer());
            page->KeepDaysBox()->setValue(7);
            page->MaxGiBBox()->setValue(5);
            form.AlertWindows().at(0)->ReceiveAlert(std::string("Alert\r\nw_id=1&symbol=OFF\r\n"));
        }
        // The defaults passed here differ from the expected values, so a key that was not saved
        // cannot pass.
        TSettingsStore settings(m_settingsFile);
        QCOMPARE(settings.ReadBool("Journal", "Enabled", true), false);
        QCOMPARE(settings.ReadInteger("Journal", "KeepDays", 0), 7);
        QCOMPARE(settings.ReadInteger("Journal", "MaxGiB", 0), 5);
        TJournalFilter off;
        // The OFF alert came while the journal was switched off, so none may be found.
        off.SymbolPrefix = "OFF";
        QCOMPARE(TJournalStore(TJournalTarget::DefaultFile(), TJournalStore::Read).Count(off), 0);

        TMainWindow again(m_settingsFile);
        QVERIFY(!again.JournalPage()->EnabledBox()->isChecked());
        QCOMPARE(again.JournalPage()->KeepDaysBox()->value(), 7);
        again.JournalPage()->EnabledBox()->setChecked(true);
        QVERIFY(again.Journal().Writer());
    }

    // A second program on the same journal keeps none, and the main window shows it.
    void troubleMarksTheJournalTab()
    {
        TDeskJournal::AllowForThisProgram(true);
        // Opened before the window and kept to the end of the test: it holds the journal for
        // writing, which leaves the window's own writer at ReadOnly.
        TJournalStore holder(TJournalTarget::DefaultFile(), TJournalStore::Write);
        TMainWindow form(m_settingsFile);
        QTRY_COMPARE(form.Journal().Writer()->State(), TJournalWriter::ReadOnly);
        const int tab = form.Pages()->indexOf(form.JournalPage());
        QTRY_COMPARE(Accelerators::Unmarked(form.Pages()->tabText(tab)),
                     QStringLiteral("Journal (!)"));
        // The tab keeps its Alt+letter through the change.
        QVERIFY(!QKeySequence::mnemonic(form.Pages()->tabText(tab)).isEmpty());
        QVERIFY(form.JournalPage()->StatusLabel()->text().contains("another"));
    }

    void noJournalWhenTheProgramDoesNotAllowIt()
    {
        // No permission is granted here, and that outweighs the saved setting, which may well be
        // on: there is no writer, and the box cannot be used.
        TMainWindow form(m_settingsFile);
        QVERIFY(!form.Journal().Writer());
        QVERIFY(!form.JournalPage()->EnabledBox()->isEnabled());
    }
};

QTEST_MAIN(tst_JournalPage)
#include "tst_JournalPage.moc"
