/*
 * Runs the main window, its alert windows and the main connection together, first against a server
 * process that replays alert lines from a file, then with alerts typed into a memo. After a login
 * made by keystrokes, the replayed lines come in through TMainConnection and end up in the state
 * of the alert window whose w_id they carry. The injector brings its memo's lines to the same kind
 * of windows with no server started. Windows count from 1 in w_id and from 0 in AlertWindows(), so
 * w_id=7 is windows[6].
 */
#include "AlertServerProcess.h"
#include "TestSupport.h"
#include "pravel/connection/MainConnection.h"
#include "ui/windows/AlertInjectorWindow.h"
#include "ui/windows/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Keeps the order of the list, so that a comparison checks the order as well as the content.
std::vector<std::string> Symbols(const TQuickStrikeEntries &entries)
{
    std::vector<std::string> symbols;
    for (const TQuickStrikeEntry &entry : entries)
        symbols.push_back(entry.Symbol);
    return symbols;
}

std::vector<std::string> Symbols(const TBollingerList &entries)
{
    std::vector<std::string> symbols;
    for (const TBollingerEntry &entry : entries.Entries())
        symbols.push_back(entry.Symbol);
    return symbols;
}

} // namespace

// The whole program in one process: the main window, its alert windows and the main
// connection, against the real alert server.
class tst_PravelAlertsEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void loginThroughTheMainWindowStreamsAlertsIntoTheirWindows()
    {
        // The lines for w_id=3 stand in the order AAA, BBB, CCC with distances -0.5, -2 and 1.
        // Ranked by size without the sign, that is 2, 1 and 0.5, hence BBB, CCC, AAA below, which
        // differs from the order of arrival.
        const QString replay = m_dir.filePath("alerts.txt");
        QVERIFY(WriteLines(replay, {
                                       "w_id=1&symbol=DOWN1&last=12.5&prev_close=12&"
                                       "sma_divergence=-1.5&time=09%3A30%3A01",
                                       "w_id=3&symbol=AAA&action=add&last=10&prev_close=9&"
                                       "dist_from_bb=-0.5&time=09%3A30%3A02",
                                       "w_id=3&symbol=BBB&action=add&last=10&prev_close=9&"
                                       "dist_from_bb=-2&time=09%3A30%3A03",
                                       "w_id=3&symbol=CCC&action=add&last=10&prev_close=9&"
                                       "dist_from_bb=1&time=09%3A30%3A04",
                                       "w_id=7&symbol=LOW5&time=09%3A30%3A05",
                                   }));
        AlertServerProcess server({"--replay", replay, "--rate", "100"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        // One shared instance serves the whole process, so it must have the server's address
        // before the login click, and it is reset at the end because it outlives the window.
        TMainConnection &connection = TMainConnection::GetInstance();
        connection.SetServerAddress(server.Address());

        TMainWindow form(m_dir.filePath("settings.ini"));
        form.show();
        QTest::keyClicks(form.UsernameEdit(), "trader");
        QTest::keyClicks(form.PasswordEdit(), "pw");
        QTest::mouseClick(form.LoginButton(), Qt::LeftButton);

        const TAlertWindows &windows = form.AlertWindows();
        // LOW5 stands last in the replay, so once it has arrived the other windows are checked
        // without waiting. This relies on the lines being delivered in file order.
        QTRY_COMPARE_WITH_TIMEOUT(Symbols(windows[6]->State().SymbolOnlyEntries()),
                                  std::vector<std::string>{"LOW5"}, 15000);
        QCOMPARE(Symbols(windows[0]->State().QuickStrikeEntries()),
                 std::vector<std::string>{"DOWN1"});
        // Furthest from the band first, on either side.
        QCOMPARE(Symbols(windows[2]->State().BollingerEntries()),
                 (std::vector<std::string>{"BBB", "CCC", "AAA"}));
        // No replay line carries w_id=2, so an entry here would mean that an alert went to the
        // wrong window.
        QVERIFY(windows[1]->State().QuickStrikeEntries().empty());

        // The first ping completes 4.5 s after the conversation was made.
        QTRY_VERIFY_WITH_TIMEOUT(form.StatusLabel()->text().startsWith("Working:  "), 15000);
        QVERIFY(form.StatusLabel()->text().size() > QString("Working:  ").size());

        const std::vector<AlertServerProcess::Request> requests = server.Requests(1);
        QVERIFY(!requests.empty());
        QCOMPARE(requests.front().Command(), std::string("login"));
        QCOMPARE(requests.front().Value("username"), std::string("trader"));
        connection.Reset();
    }

    void sendAlertsReachesAWindowWithoutAnyServer()
    {
        TMainWindow form(m_dir.filePath("offline.ini"));
        // Neither window is handed the other, and the main window is neither shown nor logged in;
        // the alerts must reach it all the same.
        TAlertInjectorWindow testForm;
        // The empty line in the middle must not keep the line after it from arriving.
        testForm.AlertsMemo()->setPlainText(
            "w_id=2&symbol=UP1&last=3&prev_close=2&sma_divergence=1&time=t\n"
            "\n"
            "w_id=8&symbol=HI5&time=t");
        QTest::mouseClick(testForm.AlertsTestButton(), Qt::LeftButton);
        QCOMPARE(Symbols(form.AlertWindows()[1]->State().QuickStrikeEntries()),
                 std::vector<std::string>{"UP1"});
        QCOMPARE(Symbols(form.AlertWindows()[7]->State().SymbolOnlyEntries()),
                 std::vector<std::string>{"HI5"});
        // The memo keeps its text.
        QVERIFY(testForm.AlertsMemo()->toPlainText().startsWith("w_id=2"));
    }

    void memoLinesAreSentAsTheUserSeesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("calls");
        QTest::newRow("empty memo sends nothing") << "" << 0;
        QTest::newRow("one empty line among three") << "a\n\nb" << 3;
        QTest::newRow("a final line break adds no line") << "a\nb\n" << 2;
        QTest::newRow("a lone line break is one empty line") << "\n" << 1;
    }
    void memoLinesAreSentAsTheUserSeesThem()
    {
        QFETCH(QString, text);
        QFETCH(int, calls);
        // A final line break ends its line and starts no new one: "a\nb\n" gives 2 and "\n" gives
        // 1, where a plain split at the breaks would give 3 and 2. An empty memo gives 0, not one
        // empty line.
        TAlertInjectorWindow testForm;
        testForm.AlertsMemo()->setPlainText(text);
        QCOMPARE(int(testForm.MemoLines().size()), calls);
    }
};

QTEST_MAIN(tst_PravelAlertsEndToEnd)
#include "tst_PravelAlertsEndToEnd.moc"
