/*
 * Checks the main window and its eight alert windows, mostly by way of the settings file: a file
 * is prepared or a window is used, the window is destroyed so that it saves, and the file or a
 * second window made from it is examined. Other tests follow events through the program, from the
 * connection to the windows, the clipboard, the watchlist, the health indicator and the status
 * line. Each test gets a settings file name of its own, but the main connection is shared, so
 * tests that change its address or login put it back.
 */
#include "AlertServerProcess.h"
#include "TestSupport.h"
#include "pravel/connection/MainConnection.h"
#include "shared/ErrorReports.h"
#include "ui/Accelerators.h"
#include "ui/AlertWindowSettings.h"
#include "ui/FeedHealthView.h"
#include "ui/SymbolConnector.h"
#include "ui/WindowPlacement.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/windows/DebugWindow.h"
#include "ui/windows/ExternalLinkingWindow.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/WatchlistDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// QSettings cannot be copied; this works because the returned object is constructed directly in
// the caller's variable.
QSettings Read(const QString &fileName)
{
    return QSettings(fileName, QSettings::IniFormat);
}

// The values of the keys the design names, section by section.
QMap<QString, QString> DesignKeys(const QString &fileName)
{
    // Three keys of the main window and six for each of eight alert windows, 51 in all. A missing
    // key gives an empty string, so comparing two maps also shows a key that one of the files
    // lacks.
    QSettings saved = Read(fileName);
    QMap<QString, QString> values;
    for (const char *key : {"User", "Left", "Top"})
        values.insert(QString("Main/") + key, saved.value(QString("Main/") + key).toString());
    for (int tag = 1; tag <= 8; ++tag)
        for (const char *key : {"Width", "Height", "Left", "Top", "State", "Visible"}) {
            const QString name = QString("Window%1/%2").arg(tag).arg(key);
            values.insert(name, saved.value(name).toString());
        }
    return values;
}

// The windows take and give column widths as a std::vector, while the test data are held in a
// QList, which Qt can carry as a column.
std::vector<int> Widths(const QList<int> &widths)
{
    return std::vector<int>(widths.begin(), widths.end());
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;
    // Numbers the settings files. A test that needs a second file raises it too, so names do not
    // collide.
    int m_counter = 0;

private slots:
    void initTestCase()
    {
        // Nothing listens there: the main connection may try, and fail, without a server.
        TMainConnection::GetInstance().SetServerAddress("127.0.0.1:" +
                                                        std::to_string(FreeLoopbackPort()));
    }
    // Runs before each test and each data row, so each starts with a name for which no file exists
    // yet, such as 1.ini, then 2.ini.
    void init() { m_file = m_dir.filePath(QString::number(++m_counter) + ".ini"); }

    void firstRunStartsWithDefaultsAndSavesEverySection()
    {
        // Held by pointer so that it can be destroyed halfway: the settings are saved at that
        // point, and the file is read after it.
        auto form = std::make_unique<TMainWindow>(m_file);
        QCOMPARE(form->UsernameEdit()->text(), QString());
        QCOMPARE(form->pos(), QPoint(70, 123));
        for (TAlertWindow *window : form->AlertWindows())
            QVERIFY(!window->isVisible());
        // Window buttons are numbered from 1, like the sections in the file, while AlertWindows()
        // is indexed from 0. Button 7 thus belongs to AlertWindows()[6] and [Window7].
        QCOMPARE(Accelerators::Unmarked(form->WindowButton(7)->text()), QString("Break Lo 5"));
        form.reset();

        QSettings saved = Read(m_file);
        QCOMPARE(saved.value("Main/User").toString(), QString());
        QCOMPARE(saved.value("Main/Left").toString(), QString("70"));
        QCOMPARE(saved.value("Main/Top").toString(), QString("123"));
        // All eight sections must be there although no alert window was ever shown: Visible and
        // State are then 0, and the width is still a usable one.
        for (int tag = 1; tag <= 8; ++tag) {
            saved.beginGroup(QString("Window%1").arg(tag));
            // The six placement keys; additions live beside them under names of their own.
            for (const char *key : {"Width", "Height", "Left", "Top", "State", "Visible"})
                QVERIFY2(saved.childKeys().contains(key), key);
            QCOMPARE(saved.value("Visible").toString(), QString("0"));
            QCOMPARE(saved.value("State").toString(), QString("0"));
            QVERIFY(saved.value("Width").toInt() > 0);
            saved.endGroup();
        }
    }

    void placementStateAndVisibilityRoundTrip()
    {
        {
            TMainWindow form(m_file);
            form.UsernameEdit()->setText("trader one"); // never used for a login: still saved
            form.move(90, 140);
            // Three windows stand for the three states, each with its rectangle set while it is
            // still normal. Index 2 is saved as Window3, 4 as Window5 and 5 as Window6.
            TAlertWindow *normal = form.AlertWindows()[2];
            normal->move(100, 120);
            normal->resize(500, 400);
            normal->show();
            TAlertWindow *minimised = form.AlertWindows()[4];
            minimised->move(40, 60);
            minimised->resize(300, 200);
            minimised->show();
            minimised->setWindowState(Qt::WindowMinimized);
            TAlertWindow *maximised = form.AlertWindows()[5];
            maximised->move(30, 50);
            maximised->resize(320, 240);
            maximised->show();
            maximised->setWindowState(Qt::WindowMaximized);
            // Maximising may take effect later, so the test waits until the size has really
            // changed. Without that, the check of the restored rectangle below could pass on a
            // window that was still 320 by 240.
            QTRY_VERIFY(maximised->size() != QSize(320, 240));
        }
        QSettings saved = Read(m_file);
        QCOMPARE(saved.value("Window3/Left").toInt(), 100);
        QCOMPARE(saved.value("Window3/Width").toInt(), 500);
        QCOMPARE(saved.value("Window3/Visible").toString(), QString("1"));
        // State is 0 for a normal window, 1 for a minimised one and 2 for a maximised one.
        QCOMPARE(saved.value("Window5/State").toInt(), 1);
        QCOMPARE(saved.value("Window6/State").toInt(), 2);
        // The restored rectangle, not the maximised one.
        QCOMPARE(saved.value("Window6/Width").toInt(), 320);
        QCOMPARE(saved.value("Window6/Top").toInt(), 50);

        // A second window over the same file stands for the next start of the program.
        TMainWindow form(m_file);
        QCOMPARE(form.UsernameEdit()->text(), QString("trader one"));
        QCOMPARE(form.pos(), QPoint(90, 140));
        // The user name comes back, the password does not.
        QCOMPARE(form.PasswordEdit()->text(), QString());
        const TAlertWindows &windows = form.AlertWindows();
        QVERIFY(windows[2]->isVisible());
        QCOMPARE(QRect(windows[2]->pos(), windows[2]->size()), QRect(100, 120, 500, 400));
        QVERIFY(windows[4]->isVisible());
        QVERIFY(windows[4]->isMinimized());
        QVERIFY(windows[5]->isMaximized());
        QVERIFY(!windows[0]->isVisible());
    }

    void unusableStoredValuesFallBackToDefaults_data()
    {
        // Contents for a whole settings file. The garbage row gives its length of 16 because it
        // starts with a zero byte, at which a plain C string would end.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage bytes")
            << QByteArray::fromRawData("\x00\xff\x13[[[=\n\x01garbage", 16);
        QTest::newRow("truncated section") << QByteArray("[Main]\nUser=al");
        // The value 1e3 is a number to some parsers but not an integer, so Top must fall back to
        // 123 as well and not become 1000.
        QTest::newRow("numbers that are not numbers")
            << QByteArray("[Main]\nLeft=abc\nTop=1e3\n[Window1]\nVisible=yes\nState=7\n"
                          "Width=-\n");
        QTest::newRow("state outside 0 to 2") << QByteArray("[Window1]\nVisible=1\nState=9\n");
    }
    void unusableStoredValuesFallBackToDefaults()
    {
        QFETCH(QByteArray, content);
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        TMainWindow form(m_file);
        // One expectation serves all rows, since none of them holds a usable place: the default
        // place and a window that is neither minimised nor maximised, as with State=9.
        QCOMPARE(form.pos(), QPoint(70, 123));
        TAlertWindow *first = form.AlertWindows()[0];
        QVERIFY(!first->isMinimized());
        QVERIFY(!first->isMaximized());
        QVERIFY(first->width() > 0);
    }

    void positionOffEveryScreenIsBroughtBack()
    {
        {
            // The block ends before the window is made, because the values are certain to be in
            // the file once the QSettings object is destroyed.
            QSettings stored(m_file, QSettings::IniFormat);
            stored.setValue("Main/Left", "-40000");
            stored.setValue("Main/Top", "30000");
            stored.setValue("Window2/Left", "90000");
            stored.setValue("Window2/Top", "10");
            stored.setValue("Window2/Visible", "1");
        }
        TMainWindow form(m_file);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Only the top left corner is checked here; how much of a window must be visible is the
        // subject of the test on impossible places.
        QVERIFY(screen.contains(form.pos()));
        QVERIFY(screen.contains(form.AlertWindows()[1]->pos()));
    }

    void savedSizesAreClampedToTheScreens_data()
    {
        // The sizes are text, as they would stand in the file. 2147483647 is the largest 32-bit
        // integer, where adding even one would overflow; the last row is too large in one
        // direction only.
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::newRow("largest window size") << "32767"
                                             << "32767";
        QTest::newRow("largest integer") << "2147483647"
                                         << "2147483647";
        QTest::newRow("wide only") << "100000"
                                   << "300";
    }

    void savedSizesAreClampedToTheScreens()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        {
            QSettings stored(m_file, QSettings::IniFormat);
            stored.setValue("Window3/Width", width);
            stored.setValue("Window3/Height", height);
            stored.setValue("Window3/Visible", "1");
        }
        TMainWindow form(m_file);
        // The bound is the area of all screens together, not that of the primary one, so a window
        // may span several screens.
        const QSize room = QGuiApplication::primaryScreen()->availableVirtualGeometry().size();
        const TAlertWindow *window = form.AlertWindows()[2];
        QVERIFY(window->isVisible());
        QVERIFY2(window->width() <= room.width() && window->height() <= room.height(),
                 qPrintable(QString("%1x%2").arg(window->width()).arg(window->height())));
        // A size that fits stays as it was saved.
        if (height.toInt() <= room.height())
            QCOMPARE(window->height(), height.toInt());
    }

    // Whatever the file says, the windows come up reachable, and the next save holds what was
    // shown, not what was read.
    void impossiblePlacesAreShownReachableAndSavedAsShown_data()
    {
        // The values are finished key=value lines, written below the section's header just as they
        // are.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("no width, far right")
            << "Window2" << QStringList{"Width=-1", "Height=300", "Left=5000", "Top=10"};
        QTest::newRow("no height, far right")
            << "Window2" << QStringList{"Width=300", "Height=-1", "Left=5000", "Top=10"};
        QTest::newRow("smallest integer sizes")
            << "Window2"
            << QStringList{"Width=-2147483648", "Height=-2147483648", "Left=0", "Top=0"};
        QTest::newRow("largest integer place")
            << "Window2"
            << QStringList{"Width=400", "Height=300", "Left=2147483647", "Top=2147483647"};
        // 400 - 370 leaves 30 pixels in width and 300 - 280 leaves 20 in height: on the screen,
        // yet too little to take hold of.
        QTest::newRow("a 30x20 corner on the screen")
            << "Window2" << QStringList{"Width=400", "Height=300", "Left=-370", "Top=-280"};
        QTest::newRow("main window at the smallest integer")
            << "Main" << QStringList{"Left=-2147483647", "Top=-2147483647"};
    }

    void impossiblePlacesAreShownReachableAndSavedAsShown()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, values);
        {
            QFile file(m_file);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Written as raw text, so the file holds exactly these characters. For the first row
            // it begins with [Window2], Visible=1 and Width=-1.
            file.write(("[" + section + "]\nVisible=1\n" + values.join('\n') + "\n").toUtf8());
        }
        TMainWindow form(m_file);
        // The cast gives both branches a common type; pointers to the two window classes do not
        // convert to each other.
        QWidget *window =
            section == "Main" ? static_cast<QWidget *>(&form) : form.AlertWindows()[1];
        const QRect shown(window->pos(), window->size());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // At least 200 by 100 pixels must be on the primary screen, or the whole window if it is
        // smaller: one of 400 by 300 may hang over the edge, one 150 wide must show its full
        // width. The top edge may not lie above the screen, where the title bar would be out of
        // reach.
        const QRect seen = screen.intersected(shown);
        QVERIFY2(shown.top() >= screen.top() && seen.width() >= qMin(shown.width(), 200) &&
                     seen.height() >= qMin(shown.height(), 100),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        // Saved by an explicit call, as the window has to stay alive for the comparison with what
        // it showed.
        form.SaveSettings();
        QSettings saved = Read(m_file);
        QCOMPARE(saved.value(section + "/Left").toInt(), shown.left());
        QCOMPARE(saved.value(section + "/Top").toInt(), shown.top());
        // For the main window only the place is compared; DesignKeys lists no size for it either.
        if (section != "Main") {
            QCOMPARE(saved.value(section + "/Width").toInt(), shown.width());
            QCOMPARE(saved.value(section + "/Height").toInt(), shown.height());
        }
    }

    // A save that fails says so once in the log and once on standard error, with the reason.
    void aFailedSaveIsReported()
    {
        // A directory under the name of the settings file makes the save fail with EISDIR, which
        // does not depend on file permissions and so works for any user.
        QVERIFY(QDir().mkpath(m_file));
        TMainWindow form(m_file);
        // Made after the window, so that what is noted during its construction does not count
        // towards the single line expected below.
        ReportCollector reports(ReportCollector::Notes);
        QTemporaryFile errors;
        QVERIFY(errors.open());
        // Flushed before the switch so that text already buffered goes to the real standard error,
        // and again before switching back so that the report goes to the file. No check stands in
        // between, since one that failed would return and leave standard error redirected.
        std::fflush(stderr);
        const int standardError = ::dup(STDERR_FILENO);
        ::dup2(errors.handle(), STDERR_FILENO);
        form.SaveSettings();
        std::fflush(stderr);
        ::dup2(standardError, STDERR_FILENO);
        ::close(standardError);
        // The text is taken from the system in the same way as the expected report would, so the
        // test does not depend on the language of the messages.
        const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
        QCOMPARE(reports.Lines.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(reports.Lines[0]).contains(reason),
                 reports.Lines[0].c_str());
        // The text was written through a duplicate of this file's descriptor, which shares its
        // position, so reading has to start over from the beginning.
        errors.seek(0);
        // One line with its line end splits into two parts, the line and an empty rest. A size of
        // 2 therefore means exactly one line.
        const QList<QByteArray> said = errors.readAll().split('\n');
        QVERIFY2(said.size() == 2 && said[0].startsWith("pravel-alerts: ") &&
                     said[0].contains(m_file.toLocal8Bit()) &&
                     QString::fromLocal8Bit(said[0]).contains(reason),
                 said[0].constData());
    }

    void passwordNeverReachesTheFile()
    {
        {
            // The login hands the password to the connection, and the end of the block saves the
            // settings; the file is read after both.
            TMainWindow form(m_file);
            form.UsernameEdit()->setText("trader");
            form.PasswordEdit()->setText("s3cret-pw");
            QTest::mouseClick(form.LoginButton(), Qt::LeftButton);
        }
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // Finding the user name shows that the file was really written, without which the absence
        // of the password would prove nothing.
        QVERIFY(content.contains("trader"));
        QVERIFY(!content.contains("s3cret-pw"));
        // The login above used the shared connection, which is started over here for the tests
        // that follow.
        TMainConnection::GetInstance().Reset();
    }

    // Alt+letter reaches every page and every button of the page on show: each button has a
    // letter, and no two of a page and the tabs share one.
    void acceleratorsAreUniqueOnEachPage()
    {
        TMainWindow form(m_file);
        form.show();
        // The key presses at the end reach the shortcuts only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTabWidget *pages = form.Pages();
        // The letters of the tabs work whichever page is on show, so they are collected first and
        // count as taken on all pages.
        QSet<QKeySequence> tabs;
        for (int page = 0; page < pages->count(); ++page) {
            const QKeySequence letter = QKeySequence::mnemonic(pages->tabText(page));
            QVERIFY2(!letter.isEmpty() && !tabs.contains(letter), qPrintable(pages->tabText(page)));
            tabs.insert(letter);
        }
        for (int page = 0; page < pages->count(); ++page) {
            // Starts again from the tabs for each page: two buttons on different pages may share a
            // letter, a button and a tab may not.
            QSet<QKeySequence> taken = tabs;
            for (QAbstractButton *button : pages->widget(page)->findChildren<QAbstractButton *>()) {
                if (button->text().isEmpty())
                    continue;
                const QKeySequence letter = QKeySequence::mnemonic(button->text());
                // A push button must have a letter. Other buttons, such as check boxes, may do
                // without, but a letter they do have must be free.
                QVERIFY2(!letter.isEmpty() || !qobject_cast<QPushButton *>(button),
                         qPrintable(button->text()));
                if (letter.isEmpty())
                    continue;
                QVERIFY2(!taken.contains(letter), qPrintable(button->text()));
                taken.insert(letter);
            }
        }
        // The letters work: the "Windows" page, then its first button.
        QTest::keyClick(&form, Qt::Key_W, Qt::AltModifier);
        QCOMPARE(Accelerators::Unmarked(pages->tabText(pages->currentIndex())), "Windows");
        QTRY_VERIFY(form.WindowButton(1)->isVisible());
        // The letter is read from the button and not written down here, so a changed caption does
        // not break the test.
        const QKeySequence first = QKeySequence::mnemonic(form.WindowButton(1)->text());
        QTest::keySequence(&form, first);
        QTRY_VERIFY(form.AlertWindows()[0]->isVisible());
    }

    void noCaptionIsClipped()
    {
        TMainWindow form(m_file);
        form.show();
        for (int page = 0; page < form.Pages()->count(); ++page) {
            // Each page is brought to the front before it is measured, as the layout of a page
            // that was never shown need not have run.
            form.Pages()->setCurrentIndex(page);
            QWidget *current = form.Pages()->currentWidget();
            QTRY_VERIFY(current->isVisible());
            const QList<QWidget *> controls = current->findChildren<QWidget *>();
            // Without this, a page on which no controls were found would pass unchecked.
            QVERIFY(!controls.isEmpty());
            for (QWidget *control : controls) {
                // Limited to push buttons and labels, whose size hint includes the caption: a
                // control narrower than its hint has no room for all of its text.
                const bool captioned =
                    qobject_cast<QPushButton *>(control) || qobject_cast<QLabel *>(control);
                if (captioned)
                    QVERIFY2(control->width() >= control->sizeHint().width(),
                             qPrintable(control->property("text").toString()));
            }
        }
    }

    void windowButtonRestoresAMinimisedWindow()
    {
        TMainWindow form(m_file);
        TAlertWindow *window = form.AlertWindows()[6];
        window->show();
        // The window is shown first, so it is visible as far as Qt is concerned while minimised.
        // The button must therefore do more than show it; it must also end the minimised state.
        window->setWindowState(Qt::WindowMinimized);
        QTest::mouseClick(form.WindowButton(7), Qt::LeftButton);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
    }

    // The main window wires the connection to its alert windows and their clicks to the
    // linking window.
    void alertsReachTheirWindowAndClicksReachTheLinkingWindow()
    {
        TMainWindow form(m_file);
        TExternalLinkingWindow linking;
        // Clicks go to the clipboard and start no program, so the test can observe them without
        // side effects outside the process.
        linking.Connector()->SetCopiesToClipboard(true);
        linking.Connector()->SetStartsProgram(false);
        // A marker text, so that a symbol left on the clipboard by something else cannot pass for
        // the result of the click.
        QApplication::clipboard()->setText(QStringLiteral("<nothing linked>"));

        // Calls the handler directly, as if the answer had come from a server. With w_id=2 the
        // alert belongs in AlertWindows()[1], and the first window must stay empty.
        TMainConnection::GetInstance().AlertsArrived(true, "PRAVEL-main\r\nw_id=2&symbol=MSFT",
                                                     TMessageToServer());
        TQuickStrikeGrid *grid = form.AlertWindows()[1]->QuickStrikeGrid();
        QCOMPARE(grid->Entries().size(), 1);
        QCOMPARE(form.AlertWindows()[0]->QuickStrikeGrid()->Entries().size(), 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(0, 1).center());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("MSFT"));
    }

    // Every new value goes under a key of its own, reads back, and leaves the design's keys with
    // exactly the values a desk without them saves.
    void viewSettingsAndWatchlistRoundTripBesideTheDesignsKeys()
    {
        // Two desks with the same window shown: one without view settings, one with them. Their
        // design keys must be equal, which proves that the new settings leave those alone.
        const QString plainFile = m_file;
        const QString viewsFile = m_dir.filePath(QString::number(++m_counter) + ".ini");
        const QList<int> widths{70, 60, 50, 60, 60, 80};
        {
            TMainWindow plain(plainFile);
            plain.AlertWindows()[2]->show();
        }
        {
            TMainWindow form(viewsFile);
            form.AlertWindows()[2]->show();
            form.AlertWindows()[0]->SetWatchlistOnly(true);
            form.AlertWindows()[1]->SetDraggedColWidths(Widths(widths));
            form.AlertWindows()[2]->SetStaysOnTop(true);
            form.AlertWindows()[6]->SetZoom(150);
            form.AlertWindows()[4]->SetHoldsRowsUnderPointer(false);
            // The second symbol contains a space, the character that separates symbols in the
            // file.
            form.SetWatchlist(TWatchlist({"AAPL", "BRK B"}));
        }
        QCOMPARE(DesignKeys(viewsFile), DesignKeys(plainFile));
        {
            QSettings saved = Read(viewsFile);
            QCOMPARE(saved.value("Window1/WatchlistOnly").toString(), QString("1"));
            QCOMPARE(saved.value("Window2/ColWidths").toString(), QString("70 60 50 60 60 80"));
            QCOMPARE(saved.value("Window3/StayOnTop").toString(), QString("1"));
            QCOMPARE(saved.value("Window7/Zoom").toString(), QString("150"));
            QCOMPARE(saved.value("Window5/HoldRowsUnderPointer").toString(), QString("0"));
            // The space inside BRK B is stored as %20, so that splitting at spaces gives two
            // symbols and not three.
            QCOMPARE(saved.value("Watchlist/Symbols").toString(), QString("AAPL BRK%20B"));
            // Values at their defaults were never written.
            QVERIFY(!saved.contains("Window4/Zoom"));
            QVERIFY(!saved.contains("Window4/ColWidths"));
            QVERIFY(!saved.contains("Window2/WatchlistOnly"));
            QVERIFY(!saved.contains("Window4/HoldRowsUnderPointer"));
        }
        {
            // A new window over the saved file. The settings are checked both in the window's own
            // values and in what the grid and the menu make of them.
            TMainWindow form(viewsFile);
            const TAlertWindows &windows = form.AlertWindows();
            QVERIFY(windows[0]->WatchlistOnly());
            QVERIFY(windows[0]->WatchlistOnlyMenuItem()->isChecked());
            QCOMPARE(windows[1]->DraggedColWidths(), Widths(widths));
            // Columns are counted from 0, so this is the third of the saved widths.
            QCOMPARE(windows[1]->Grid()->ColWidth(2), 50);
            QVERIFY(windows[2]->StaysOnTop());
            QVERIFY(windows[2]->isVisible());
            QCOMPARE(windows[6]->Zoom(), 150);
            QVERIFY(!windows[4]->HoldsRowsUnderPointer());
            QVERIFY(!windows[4]->Grid()->HoldsUnderPointer());
            QVERIFY(windows[3]->HoldsRowsUnderPointer());
            QCOMPARE(windows[6]->Grid()->font().pixelSize(), 18);
            QCOMPARE(form.Watchlist(), TWatchlist({"AAPL", "BRK B"}));
            QVERIFY(!windows[3]->WatchlistOnly());
            QCOMPARE(windows[3]->Zoom(), 100);
            // Back to the defaults: written over the saved values.
            windows[0]->WatchlistOnlyMenuItem()->trigger();
            // An empty list means that no widths were dragged. The menu items above and below are
            // toggles that were read back as on, so triggering them turns them off.
            windows[1]->SetDraggedColWidths({});
            windows[2]->StayOnTopMenuItem()->trigger();
            windows[6]->SetZoom(100);
            windows[4]->SetHoldsRowsUnderPointer(true);
            form.SetWatchlist(TWatchlist());
        }
        QCOMPARE(DesignKeys(viewsFile), DesignKeys(plainFile));
        // A third window proves that the defaults replaced the stored values. Had a value at its
        // default simply not been written, the old 150 or the old widths would come back here.
        TMainWindow form(viewsFile);
        const TAlertWindows &windows = form.AlertWindows();
        QVERIFY(!windows[0]->WatchlistOnly());
        QVERIFY(windows[1]->DraggedColWidths().empty());
        QVERIFY(!windows[2]->StaysOnTop());
        QCOMPARE(windows[6]->Zoom(), 100);
        QVERIFY(windows[4]->HoldsRowsUnderPointer());
        QVERIFY(form.Watchlist().empty());
    }

    void unusableViewValuesFallBackToDefaults_data()
    {
        // Each row gives one line of the Window1 section and the zoom, widths and flag expected
        // from it.
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<bool>("watchlistOnly");
        QTest::newRow("zoom that is no number")
            << QByteArray("Zoom=big") << 100 << QList<int>{} << false;
        // A zoom that is a number but out of range goes to the nearest limit, 300 or 50; one that
        // is no number gives the default of 100.
        QTest::newRow("zoom above the largest")
            << QByteArray("Zoom=10000") << 300 << QList<int>{} << false;
        QTest::newRow("zoom below the smallest")
            << QByteArray("Zoom=-5") << 50 << QList<int>{} << false;
        // Widths must fit the six columns. A wrong count, or one entry that is no number, discards
        // the whole list and not just the part at fault.
        QTest::newRow("widths for fewer columns")
            << QByteArray("ColWidths=70 60") << 100 << QList<int>{} << false;
        QTest::newRow("a width that is no number")
            << QByteArray("ColWidths=70 x 50 60 60 80") << 100 << QList<int>{} << false;
        // Numbers out of range are brought into it one by one: 2147483647 becomes MaxColWidth, -3
        // becomes 0, and the other four are kept.
        QTest::newRow("widths beyond any screen")
            << QByteArray("ColWidths=2147483647 -3 50 60 60 80") << 100
            << QList<int>{AlertWindowSettings::MaxColWidth, 0, 50, 60, 60, 80} << false;
        QTest::newRow("flag that is no number")
            << QByteArray("WatchlistOnly=yes") << 100 << QList<int>{} << false;
    }
    void unusableViewValuesFallBackToDefaults()
    {
        QFETCH(QByteArray, values);
        QFETCH(int, zoom);
        QFETCH(QList<int>, widths);
        QFETCH(bool, watchlistOnly);
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // All rows share this watchlist: %41 decodes to A, while %ZZ is no valid escape and stays
        // as it is.
        file.write("[Window1]\n" + values + "\n[Watchlist]\nSymbols=%ZZ %41\n");
        file.close();
        TMainWindow form(m_file);
        TAlertWindow &window = *form.AlertWindows()[0];
        QCOMPARE(window.Zoom(), zoom);
        QCOMPARE(window.DraggedColWidths(), Widths(widths));
        QCOMPARE(window.WatchlistOnly(), watchlistOnly);
        QCOMPARE(form.Watchlist(), TWatchlist({"%ZZ", "A"}));
    }

    // The item of any window opens the one editor; its OK reaches every window.
    void editedWatchlistReachesEveryWindow()
    {
        TMainWindow form(m_file);
        TAlertWindow &window = *form.AlertWindows()[3];
        QAction *edit = nullptr;
        // The item is found by its caption without the accelerator mark, so a different letter
        // does not matter.
        for (QAction *action : window.PopupMenu()->actions())
            if (Accelerators::Unmarked(action->text()) == QString("Edit Watchlist…"))
                edit = action;
        QVERIFY(edit);
        edit->trigger();
        TWatchlistDialog *dialog = form.WatchlistDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // Set up before the dialog is accepted, so that it catches the signal; a single one is
        // expected for the whole edit.
        QSignalSpy changed(&form, &TMainWindow::watchlistChanged);
        // Typed as a person might: spaces, mixed line ends, an empty line, lower case and a
        // repeated symbol. What remains is MSFT and IBM.
        dialog->Editor()->setPlainText(" MSFT \r\n\nibm\nMSFT\n");
        dialog->accept();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(form.Watchlist(), TWatchlist({"MSFT", "IBM"}));
        // The message has action=add because the Bollinger windows refuse an alert without one. A
        // table size of 2 is the heading and the one alert, so MSFT passed the new watchlist in
        // all windows.
        for (TAlertWindow *each : form.AlertWindows()) {
            each->SetWatchlistOnly(true);
            each->ReceiveAlert("PRAVEL-main\r\nw_id=" + std::to_string(each->Tag()) +
                               "&action=add&symbol=MSFT");
            QCOMPARE(each->Table().size(), std::size_t(2));
        }
        // The dialog goes away some time after it was accepted, hence the wait.
        QTRY_VERIFY(!form.WatchlistDialog());
    }

    // The connection's health reaches the indicator and every alert window. A feed that was
    // never live leaves no rows to call stale.
    void theFeedsHealthReachesTheIndicator()
    {
        TMainWindow form(m_file);
        // Listening on port 0 makes the system choose a free port. Once the socket is closed
        // nothing answers there, and a connection attempt is refused instead of running into a
        // timeout.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const std::string deadPort = std::to_string(probe.serverPort());
        probe.close();
        TMainConnection &connection = TMainConnection::GetInstance();
        // Remembered because the connection outlives this test; the address is put back below.
        const std::string address = connection.ServerAddress();
        connection.SetServerAddress("127.0.0.1:" + deadPort);
        connection.SetUserName("trader");
        connection.SetPassword("secret");
        // Gives the tooltip as the user reads it. It is called again at each attempt of the wait,
        // as the text changes with the connection's state.
        const auto shownTip = [&] {
            // Qt renders a tooltip as markup only when it looks like markup.
            const QString tip = form.FeedHealthIndicator()->toolTip();
            return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText()
                                            : tip;
        };
        QTRY_VERIFY2(shownTip().startsWith("Disconnected: refused"), qPrintable(shownTip()));
        for (TAlertWindow *window : form.AlertWindows())
            QVERIFY(!window->RowsMarkedStale());
        // Taking the user name away starts the session over.
        connection.SetUserName("");
        connection.SetServerAddress(address);
        // Without a user name the indicator goes back to its first state and no longer speaks of
        // the refused connection.
        QCOMPARE(shownTip(), "Not logged in");
    }

    // With the feed live the status line reads as it always has; once the server is gone it
    // keeps the time of the last answer but reads as stale, dimmed, its tooltip naming it the
    // last answer and the feed's state now. What it shows follows the feed's health, never its
    // own words.
    void theStatusLineReadsStaleWhileTheFeedIsNotCurrent()
    {
        TMainWindow form(m_file);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A real server in a process of its own, held by pointer so that it can be ended in the
        // middle of the test.
        auto server = std::make_unique<AlertServerProcess>(QStringList{"--rate", "0"});
        QVERIFY2(server->Start(), qPrintable(server->ErrorString()));
        TMainConnection &connection = TMainConnection::GetInstance();
        const std::string address = connection.ServerAddress();
        connection.SetServerAddress(server->Address());
        connection.SetUserName("trader");
        connection.SetPassword("secret");
        TPlainTextLabel *status = form.StatusLabel();
        QTRY_VERIFY_WITH_TIMEOUT(status->FullText().startsWith("Working:"), 20000);
        QVERIFY(connection.Health().IsCurrent());
        QVERIFY(!status->IsStale());
        // Taken while the feed is current, to be compared with the dimmed colour and with the
        // colour after the reset.
        const QColor currentColour = status->palette().color(QPalette::WindowText);

        // Ends the server. The text of the status line must survive that, and only its look and
        // its tooltip may change.
        server.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!connection.Health().IsCurrent(), 20000);
        QVERIFY(status->IsStale());
        QVERIFY(status->FullText().startsWith("Working:"));
        QVERIFY(status->palette().color(QPalette::WindowText) != currentColour);
        // The tooltip is escaped markup, so it is turned into plain text before words are looked
        // for in it.
        QTextDocument tip;
        tip.setHtml(status->toolTip());
        QVERIFY2(tip.toPlainText().contains("the last answer; the feed now: " +
                                            FeedHealthWords(connection.Health())),
                 qPrintable(tip.toPlainText()));

        // Starting the session over ends the stale state without a new answer from a server, and
        // the original colour has to come back.
        connection.SetUserName("");
        connection.SetServerAddress(address);
        QVERIFY(!status->IsStale());
        QCOMPARE(status->palette().color(QPalette::WindowText), currentColour);
    }

    // The debug window's button on the Windows page opens the log with the notes that waited
    // there, which never opened it themselves.
    void theDebugWindowButtonShowsTheNotes()
    {
        // Directs reports and notes to the debug window, which may not exist until something needs
        // it; this is why the pointer is checked before use below.
        InstallDebugWindow();
        TMainWindow form(m_file);
        NoteInDebugLog("Sound: no audio device; alerts stay silent");
        QVERIFY(!DebugWindow || !DebugWindow->isVisible());
        QCOMPARE(form.DebugWindowButton()->text(), QString("Debu&g Window"));
        QTest::mouseClick(form.DebugWindowButton(), Qt::LeftButton);
        QVERIFY(DebugWindow && DebugWindow->isVisible());
        QCOMPARE(DebugWindow->ReportLines()->toPlainText(),
                 QString("Sound: no audio device; alerts stay silent"));
        // Both destinations are removed before the window is deleted, so that a later note or
        // report is not sent to a window that is gone. Clearing the pointer lets other code see
        // that there is none.
        SetDebugOutputDestination({});
        SetDebugNoteDestination({});
        delete DebugWindow;
        DebugWindow = nullptr;
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
