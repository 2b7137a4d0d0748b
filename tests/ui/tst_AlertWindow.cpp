/*
 * Drives alert windows as the program and its user do and compares what comes out: grid cells
 * pixel by pixel, clipboard texts, exported files, titles and menus. Alerts go in as raw messages,
 * either through a connection the window listens to or straight into `ReceiveAlert`. A Bollinger
 * window passes its list on to its grid by posted work, so the helpers that read or feed grids
 * send the posted events first. Clicks, keys and the save dialog are played by real events, and
 * time by a clock the test moves on.
 */
#include "CsvReader.h"
#include "GridTestSupport.h"
#include "SaveDialogUser.h"
#include "TestSupport.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "ui/Accelerators.h"
#include "ui/CsvSaveDialog.h"
#include "ui/FileDialogFolder.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/GridZoom.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/grid/SymbolOnlyGrid.h"
#include "ui/windows/AlertWindow.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Builds a message as it arrives: a first line, then the fields as name=value pairs joined by "&".
// Values are percent-encoded, so a test can write `%01` for a control byte or `%2C` for a comma.
std::string Alert(const std::string &fieldLine)
{
    return "PRAVEL-main\r\n" + fieldLine;
}

// A connection of its own, wired to each window as the main window wires it.
struct TRouting
{
    // Has to outlive the windows registered with it, so tests declare the routing before their
    // forms.
    TMainConnection Connection{TMainConnection::TOptions{"", &TMainConnection::TClock::now, false}};
    void Register(TAlertWindow &form) { form.ListenTo(Connection); }
    // Inside this struct the name hides the free function `Alert`; in `routing.Alert(Alert(...))`
    // the inner call builds the message and the outer one delivers it.
    void Alert(const std::string &data) { Connection.AlertsArrived(true, data, {}); }
};

// What the grid shows once the hand-overs of this turn are done.
int ShownEntries(const TAlertWindow &form)
{
    QCoreApplication::sendPostedEvents();
    // The form must have been set up. Each kind of window has one of the three grids and null for
    // the others, so whatever is not quickstrike or Bollinger is taken to be symbol-only.
    if (form.QuickStrikeGrid())
        return form.QuickStrikeGrid()->Entries().size();
    if (form.BollingerGrid())
        return form.BollingerGrid()->Entries().size();
    return form.SymbolOnlyGrid()->Entries().size();
}

} // namespace

class tst_AlertWindow : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

private slots:
    // QtTest calls this before each data row, so a pointer that one row left over a grid does not
    // hold the rows of the next window still.
    void init() { PointerAway(); }

    void setupGivesEachWindowItsLook_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("textColor"); // invalid: coloured by sign
        QTest::newRow("1") << 1 << "Quickstrike Down" << int(wkQuickStrike) << QColor(255, 75, 75);
        QTest::newRow("2") << 2 << "Quickstrike Up" << int(wkQuickStrike) << QColor(100, 255, 100);
        // In the four Bollinger rows the colour is a filler: the test compares it for quickstrike
        // and symbol-only grids.
        QTest::newRow("3") << 3 << "Bollinger Long (NASDAQ)" << int(wkBollinger) << QColor();
        QTest::newRow("4") << 4 << "Bollinger Short (NASDAQ)" << int(wkBollinger) << QColor();
        QTest::newRow("5") << 5 << "Bollinger Long (NYSE)" << int(wkBollinger) << QColor();
        QTest::newRow("6") << 6 << "Bollinger Short (NYSE)" << int(wkBollinger) << QColor();
        QTest::newRow("7") << 7 << "Break Lo 5" << int(wkSymbolOnly) << QColor(255, 255, 0);
        QTest::newRow("8") << 8 << "Break Hi 5" << int(wkSymbolOnly) << QColor(0, 255, 255);
    }

    void setupGivesEachWindowItsLook()
    {
        QFETCH(int, windowId);
        QFETCH(QString, caption);
        QFETCH(int, kind);
        QFETCH(QColor, textColor);
        TAlertWindow form;
        // Title and size are those of a form not yet set up; `SetupWindow` replaces the title, so
        // this has to be looked at first.
        QCOMPARE(form.windowTitle(), QString("AlertForm"));
        QCOMPARE(form.size(), QSize(401, 480));
        form.SetupWindow(windowId);
        QCOMPARE(form.Tag(), windowId);
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(int(form.WindowKind()), kind);
        // Together the three comparisons say that the grid of the window's kind exists and the two
        // others do not.
        QCOMPARE(form.QuickStrikeGrid() != nullptr, kind == wkQuickStrike);
        QCOMPARE(form.BollingerGrid() != nullptr, kind == wkBollinger);
        QCOMPARE(form.SymbolOnlyGrid() != nullptr, kind == wkSymbolOnly);
        if (form.QuickStrikeGrid())
            QCOMPARE(form.QuickStrikeGrid()->TextColor(), textColor);
        if (form.SymbolOnlyGrid())
            QCOMPARE(form.SymbolOnlyGrid()->TextColor(), textColor);
        QVERIFY(form.PopupMenu());
        // The "Clear Window" action exists in each window, which is why its text can be read
        // below, but a Bollinger window leaves it out of the menu.
        QCOMPARE(form.PopupMenu()->actions().contains(form.ClearWindowMenuItem()),
                 kind != wkBollinger);
        // Marking the menu puts an ampersand into the text, so the caption is compared without it.
        QCOMPARE(Accelerators::Unmarked(form.ClearWindowMenuItem()->text()),
                 QString("Clear Window"));
        // The timer ticks once a second in each of the eight windows, also in those without a
        // Bollinger list.
        QCOMPARE(form.ExpireBollingersTimer().interval(), 1000);
        QVERIFY(form.ExpireBollingersTimer().isActive());
        // `QFontInfo` names the font that was really found, not the one asked for, so this fails
        // on a machine without DejaVu Sans Mono.
        QCOMPARE(QFontInfo(form.font()).family(), QString("DejaVu Sans Mono"));

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QWidget *grid = form.findChild<TOwnerDrawGrid *>();
        // Compared once the window is up, when the grid has been given its final size: it fills
        // the form to the edges.
        QCOMPARE(grid->geometry(), form.rect());
    }

    void setupOutsideOneToEightFailsAndChangesNothing_data()
    {
        QTest::addColumn<int>("windowId");
        // The first two values lie just outside the range at either end.
        QTest::newRow("0") << 0;
        QTest::newRow("9") << 9;
        QTest::newRow("negative") << -1;
    }

    void setupOutsideOneToEightFailsAndChangesNothing()
    {
        QFETCH(int, windowId);
        TAlertWindow form;
        try {
            form.SetupWindow(windowId);
            // `QFAIL` returns from the test, so it is reached only when the call above threw
            // nothing.
            QFAIL("no assertion failure");
        } catch (const EAssertionFailed &failure) {
            QCOMPARE(failure.Message(), std::string("Assertion failure"));
            // Searches for the end of the path, since what stands before it depends on where the
            // sources were built.
            QVERIFY(std::string(failure.File()).find("windows/AlertWindow.cpp") !=
                    std::string::npos);
        }
        // The failure must come before anything is set: title and tag are still those of the
        // constructor, and no grid was made.
        QCOMPARE(form.windowTitle(), QString("AlertForm"));
        QVERIFY(!form.findChild<TOwnerDrawGrid *>());
        QCOMPARE(form.Tag(), 0);
    }

    void eachAlertReachesOnlyTheWindowItNames_data()
    {
        QTest::addColumn<QByteArray>("wId");
        QTest::addColumn<int>("changedWindow"); // 0: none
        QTest::newRow("window 3") << QByteArray("3") << 3;
        QTest::newRow("window 8") << QByteArray("8") << 8;
        QTest::newRow("no such window") << QByteArray("9") << 0;
        QTest::newRow("not a number") << QByteArray("three") << 0;
        // A null array stands for a message without the field; the test tells it apart by
        // `isNull`.
        QTest::newRow("absent") << QByteArray() << 0;
    }

    void eachAlertReachesOnlyTheWindowItNames()
    {
        QFETCH(QByteArray, wId);
        QFETCH(int, changedWindow);
        TRouting routing;
        std::vector<std::unique_ptr<TAlertWindow>> forms;
        for (int id = 1; id <= 8; ++id) {
            // The windows are held by pointer because a widget can be neither copied nor moved.
            // Window `id` is at index `id - 1`.
            forms.push_back(std::make_unique<TAlertWindow>());
            forms.back()->SetupWindow(id);
            routing.Register(*forms.back());
        }
        const std::string field = wId.isNull() ? "" : "w_id=" + wId.toStdString() + "&";
        // The action and the distance make the same line a valid add for a Bollinger window; the
        // other kinds take it as well. For window 3 it reads
        // "w_id=3&symbol=X&action=add&dist_from_bb=1".
        routing.Alert(Alert(field + "symbol=X&action=add&dist_from_bb=1"));
        // A `changedWindow` of 0 equals none of the ids, so then all eight windows must have
        // stayed empty.
        for (int id = 1; id <= 8; ++id)
            QCOMPARE(ShownEntries(*forms[id - 1]), id == changedWindow ? 1 : 0);
    }

    void aTakenAlertIsSignalledReadAndCleaned_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QByteArray>("fieldLine");
        QTest::addColumn<QStringList>("signalled"); // the symbols, in order
        const QByteArray longSymbol(65, 'X');
        QTest::newRow("quickstrike, control byte cleaned")
            << 1 << QByteArray("w_id=1&symbol=A%01B&last=2") << QStringList{"AB"};
        QTest::newRow("another window's alert")
            << 1 << QByteArray("w_id=2&symbol=A") << QStringList();
        QTest::newRow("symbol-only") << 8 << QByteArray("w_id=8&symbol=KO") << QStringList{"KO"};
        QTest::newRow("Bollinger add")
            << 4 << QByteArray("w_id=4&symbol=A&action=add") << QStringList{"A"};
        // The signal means that an alert was taken, not that the list changed: this delete finds
        // nothing to remove and is signalled all the same.
        QTest::newRow("Bollinger delete of an unlisted symbol")
            << 4 << QByteArray("w_id=4&symbol=A&action=delete") << QStringList{"A"};
        // A symbol that is too long costs the whole alert: no signal comes, not even one with a
        // shortened symbol.
        QTest::newRow("symbol over its cap: dropped")
            << 1 << "w_id=1&symbol=" + longSymbol << QStringList();
    }

    // The one point where a window's alert is complete: read once, cleaned, and already in the
    // list when it is signalled.
    void aTakenAlertIsSignalledReadAndCleaned()
    {
        QFETCH(int, windowId);
        QFETCH(QByteArray, fieldLine);
        QFETCH(QStringList, signalled);
        TRouting routing;
        TAlertWindow form;
        form.SetupWindow(windowId);
        routing.Register(form);
        QStringList symbols;
        // Runs while the window is still handling the alert, so it sees the state at the moment of
        // the signal. A failed comparison in here leaves just the lambda; the test is marked as
        // failed even so.
        connect(&form, &TAlertWindow::alertAccepted, &form, [&](const TAlertEntry &entry) {
            QCOMPARE(entry.WindowId, windowId);
            symbols += QString::fromStdString(entry.Symbol);
            // Quickstrike and symbol-only lists hold the newest alert in front, hence index 0. A
            // Bollinger list is ordered otherwise and is asked by symbol, and after an add alone,
            // as a delete leaves nothing to find.
            const TAlertWindowState &state = form.State();
            if (form.WindowKind() == wkQuickStrike)
                QCOMPARE(state.QuickStrikeEntries()[0].Symbol, entry.Symbol);
            else if (form.WindowKind() == wkSymbolOnly)
                QCOMPARE(state.SymbolOnlyEntries()[0].Symbol, entry.Symbol);
            else if (entry.Action == TAlertAction::Add)
                QVERIFY(state.BollingerEntries().ExpiresAt(entry.Symbol));
        });
        routing.Alert(Alert(fieldLine.toStdString()));
        // The whole list is compared, so a second signal for the same alert would fail too.
        QCOMPARE(symbols, signalled);
    }

    void quickStrikeWindowShowsTheNewestAlertInverted()
    {
        TAlertWindow form;
        form.SetupWindow(1);
        form.ReceiveAlert(Alert("w_id=1&symbol=OLD&last=1"));
        // The change is 12.5 - 12.0 = 0.5, and 0.5 / 12.0 is 4.1666... %, which column 3 shows as
        // "4.17%".
        form.ReceiveAlert(Alert("w_id=1&symbol=NEW&last=12.5&prev_close=12.0&time=09:31:05"));
        TQuickStrikeGrid &grid = *form.QuickStrikeGrid();
        // The header and one row for each of the two alerts.
        QCOMPARE(grid.RowCount(), 3);
        const QColor red(255, 75, 75);
        // The newest row swaps the colours, black on the window's red, and the swap moves on with
        // it: "OLD" is back to red on black.
        QCOMPARE(CellImage(grid, 0, 1),
                 ExpectedDataCell(grid.CellRect(0, 1).size(), red, Qt::black, "NEW", TAlign::Left));
        QCOMPARE(CellImage(grid, 3, 1), ExpectedDataCell(grid.CellRect(3, 1).size(), red, Qt::black,
                                                         "4.17%", TAlign::Right));
        QCOMPARE(CellImage(grid, 0, 2),
                 ExpectedDataCell(grid.CellRect(0, 2).size(), Qt::black, red, "OLD", TAlign::Left));
    }

    void windowAtTheCapStillShowsAThousandRows()
    {
        TAlertWindow form;
        form.SetupWindow(2);
        // The bound is inclusive: 1001 alerts, one more than the list keeps. S0, the oldest, drops
        // out, which leaves S1000 in front, S1 at the back and 1000 rows below the header.
        for (int i = 0; i <= 1000; ++i)
            form.ReceiveAlert(Alert("w_id=2&symbol=S" + std::to_string(i)));
        const TQuickStrikeGrid &grid = *form.QuickStrikeGrid();
        QCOMPARE(grid.RowCount(), 1001);
        QCOMPARE(grid.Entries().front().Symbol, std::string("S1000"));
        QCOMPARE(grid.Entries().back().Symbol, std::string("S1"));
    }

    void clearWindowEmptiesTheGrid_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::newRow("quickstrike") << 1;
        QTest::newRow("symbol-only") << 7;
    }

    void clearWindowEmptiesTheGrid()
    {
        QFETCH(int, windowId);
        TAlertWindow form;
        form.SetupWindow(windowId);
        const std::string id = std::to_string(windowId);
        form.ReceiveAlert(Alert("w_id=" + id + "&symbol=A"));
        form.ReceiveAlert(Alert("w_id=" + id + "&symbol=B"));
        form.ClearWindowMenuItem()->trigger();
        QCOMPARE(ShownEntries(form), 0);
        // An emptied quickstrike grid keeps its header and one blank row; an emptied break wall
        // has no newest cell, which it tells by -1.
        if (form.QuickStrikeGrid())
            QCOMPARE(form.QuickStrikeGrid()->RowCount(), 2);
        else
            QCOMPARE(form.SymbolOnlyGrid()->NewestCell(), -1);
        // Clearing must not stop the window from taking further alerts.
        form.ReceiveAlert(Alert("w_id=" + id + "&symbol=C"));
        QCOMPARE(ShownEntries(form), 1);
    }

    void clearWindowLeavesABollingerWindowAlone()
    {
        TAlertWindow form;
        form.SetupWindow(3);
        form.ReceiveAlert(Alert("w_id=3&symbol=A&action=add&dist_from_bb=1"));
        // Called directly, as the menu of a Bollinger window does not offer it. The listed symbol
        // has to stay.
        form.ClearWindow();
        QCOMPARE(ShownEntries(form), 1);
    }

    void rightClickOffersClearWindowOnlyWhereItApplies_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<bool>("offersClear");
        QTest::newRow("quickstrike") << 2 << true;
        QTest::newRow("Bollinger") << 4 << false;
        QTest::newRow("symbol-only") << 8 << true;
    }

    void rightClickOffersClearWindowOnlyWhereItApplies()
    {
        QFETCH(int, windowId);
        QFETCH(bool, offersClear);
        TAlertWindow form;
        form.SetupWindow(windowId);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Mouse and menu events of a scroll area arrive at its viewport, not at the grid widget
        // itself.
        QWidget *viewport = form.findChild<TOwnerDrawGrid *>()->viewport();
        const QPoint point(10, 30);
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        // The menu has to open without an event loop of its own: this call must return while the
        // menu is still up, or the checks below would not be reached.
        QApplication::sendEvent(viewport, &event);
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu, form.PopupMenu());
        QCOMPARE(menu->actions().contains(form.ClearWindowMenuItem()), offersClear);
        // An open popup takes the mouse and keyboard from other windows, so it is closed before
        // the next row.
        menu->close();
    }

    void unchangedBollingerAddKeepsTheGridsListButRestartsExpiry()
    {
        TMonotonicTime now = TMonotonicTime{} + 1h;
        // The window reads the time through this function, and the lambda holds `now` by
        // reference, so the test ages entries by adding to the variable instead of waiting.
        TAlertWindow form([&] { return now; });
        form.SetupWindow(5);
        const std::string add =
            Alert("w_id=5&symbol=A&action=add&last=20&prev_close=20.5&dist_from_bb=3");
        form.ReceiveAlert(add);
        form.ReceiveAlert(Alert("w_id=5&symbol=B&action=add&dist_from_bb=-2"));
        QCoreApplication::sendPostedEvents();
        // A copy of the list as the grid holds it. If the grid were given a new list later, even
        // an equal one, that would no longer share its storage with this copy.
        const TBollingerEntries shown = form.BollingerGrid()->Entries();

        // A's repeated add brings the same values after 90 seconds. Nothing changes on screen, but
        // its time to live starts again.
        now += 90s;
        form.ReceiveAlert(add);
        QCoreApplication::sendPostedEvents();
        QVERIFY(form.BollingerGrid()->Entries().SharesStorageWith(shown));

        now += 31s; // B is 121 s old, A was refreshed 31 s ago
        // Calls what the timer would call, so the check does not depend on a real tick. It leaves
        // A and drops B.
        form.ExpireBollingersTimerTimer();
        QCoreApplication::sendPostedEvents();
        const TBollingerEntries &after = form.BollingerGrid()->Entries();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].Symbol, std::string("A"));
        // The header and A.
        QCOMPARE(form.BollingerGrid()->RowCount(), 2);
    }

    void bollingerRowsFollowTheSortedList()
    {
        TAlertWindow form;
        form.SetupWindow(6);
        // The order is by distance from the largest down, the sign left aside. A goes from 5 to 2
        // and C from 1 to -4, each replacing its earlier value, so the end is C with 4, B with 3,
        // A with 2.
        for (const char *line :
             {"symbol=A&dist_from_bb=5", "symbol=B&dist_from_bb=3", "symbol=C&dist_from_bb=1",
              "symbol=A&dist_from_bb=2", "symbol=C&dist_from_bb=-4"})
            form.ReceiveAlert(Alert(std::string("w_id=6&action=add&") + line));
        TBollingerGrid &grid = *form.BollingerGrid();
        // The burst reaches the grid once, when the turn's posted work is done.
        QCOMPARE(grid.Entries().size(), 0);
        // Until then the grid is as it was made: the header and one blank row.
        QCOMPARE(grid.RowCount(), 2);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(grid.RowCount(), 4);
        const QStringList expected{"C", "B", "A"};
        for (int row = 1; row <= 3; ++row)
            QCOMPARE(CellImage(grid, 0, row),
                     ExpectedDataCell(grid.CellRect(0, row).size(), Qt::black, Qt::white,
                                      expected[row - 1], TAlign::Left));
    }

    void closingOnlyHidesTheWindow()
    {
        TAlertWindow form;
        form.SetupWindow(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Turns null when the window is destroyed, so it tells a hidden window from a deleted one.
        QPointer<TAlertWindow> alive(&form);
        QVERIFY(form.close());
        QVERIFY(form.isHidden());
        QCoreApplication::processEvents();
        QVERIFY(alive);
    }

    void registeredWindowReportsAnEndWhileTheProgramRuns_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("insideTheEventLoop");
        QTest::addColumn<int>("reports");
        QTest::newRow("inside the event loop") << true << true << 1;
        QTest::newRow("after the event loop") << true << false << 0;
        QTest::newRow("never registered") << false << true << 0;
    }

    void registeredWindowReportsAnEndWhileTheProgramRuns()
    {
        QFETCH(bool, registered);
        QFETCH(bool, insideTheEventLoop);
        QFETCH(int, reports);
        TRouting routing;
        ReportCollector collector;
        // Made on the heap, as the test itself chooses whether it dies inside or outside a running
        // event loop.
        auto *form = new TAlertWindow;
        if (registered)
            routing.Register(*form);
        if (insideTheEventLoop) {
            // A local loop stands for the running program. The timer fires once `exec` has
            // started, so the window is deleted from inside it.
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                delete form;
                loop.quit();
            });
            loop.exec();
        } else {
            delete form;
        }
        // The deletion is reported as a line, not thrown. Both conditions are needed: a window
        // that was never registered, or one deleted with no loop running, ends without a report.
        QCOMPARE(int(collector.Lines.size()), reports);
        if (reports)
            QVERIFY(QString::fromStdString(collector.Lines[0])
                        .startsWith("Class=EAssertionFailed, Message=Assertion failure, "
                                    "Location=AlertWindow, TAlertWindow::~TAlertWindow"));
        // The window's listener went with it.
        routing.Alert(Alert("w_id=1&symbol=X"));
    }

private:
    // The symbols the grid holds, in its order.
    static QStringList GridSymbols(const TAlertWindow &form)
    {
        QCoreApplication::sendPostedEvents();
        QStringList symbols;
        // Generic, because the three grids keep their entries in containers of different types.
        const auto add = [&](const auto &entries) {
            for (const auto &entry : entries)
                symbols += QString::fromStdString(entry.Symbol);
        };
        if (form.QuickStrikeGrid())
            add(form.QuickStrikeGrid()->Entries());
        else if (form.BollingerGrid())
            add(form.BollingerGrid()->Entries());
        else
            add(form.SymbolOnlyGrid()->Entries());
        return symbols;
    }

    // The cells that show the symbol's entry, as one rectangle of the viewport.
    static QRect EntryArea(const TAlertWindow &form, const std::string &symbol)
    {
        // Asks the window, for the centre of each data cell, which entry it would copy from there.
        // In a table the matching cells join up to a whole row, on the break wall to a single
        // cell. The symbol should stand in one entry only, as the rectangle would otherwise span
        // everything between two of them.
        const TOwnerDrawGrid &grid = *form.Grid();
        QRect area;
        for (int row = TOwnerDrawGrid::FixedRows; row < grid.RowCount(); ++row)
            for (int col = 0; col < grid.ColCount(); ++col) {
                // Two rows mean the titles and one entry, whose first field is the symbol; a cell
                // without an entry does not give that.
                const TTableRows rows = form.TableAt(grid.CellRect(col, row).center());
                if (rows.size() == 2 && rows[1][0].Written() == symbol)
                    area |= grid.CellRect(col, row);
            }
        return area;
    }

    static void Feed(TAlertWindow &form, int windowId, const QStringList &fields)
    {
        // All lines go in before the posted events are sent, so a Bollinger grid takes them as one
        // change.
        for (const QString &line : fields)
            form.ReceiveAlert(Alert("w_id=" + std::to_string(windowId) + "&" + line.toStdString()));
        QCoreApplication::sendPostedEvents();
    }

    // Sets the window up, shows it active and feeds it; false when it never became active.
    static bool ShowFed(TAlertWindow &form, int windowId, const QStringList &fields)
    {
        // The grid is made by the setup, so that comes before showing, and feeding comes last.
        // Tests that send keys need the window to be active.
        form.SetupWindow(windowId);
        form.show();
        // A plain bool, because `QVERIFY` returns without a value and cannot stand in a function
        // that has one; callers put the call inside `QVERIFY`.
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        Feed(form, windowId, fields);
        return true;
    }

private slots:
    // The entry of a listed symbol gets a white outline with a black line inside it; every other
    // pixel stays as the design draws it.
    void watchlistSymbolsAreOutlined_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QStringList>("alerts");
        const QString add = QStringLiteral("action=add&last=1&prev_close=1&symbol=");
        // AAPL is fed last to be the newest entry, whose colours are swapped, and first to be an
        // older one. The outline must look the same on both.
        QTest::newRow("quickstrike, inverted newest row")
            << 1 << QStringList{"symbol=MSFT", "symbol=IBM", "symbol=AAPL"};
        QTest::newRow("quickstrike, older row")
            << 2 << QStringList{"symbol=AAPL", "symbol=MSFT", "symbol=IBM"};
        // The distances 5, 2 and 1 put AAPL between MSFT and IBM.
        QTest::newRow("Bollinger, middle row")
            << 3
            << QStringList{add + "AAPL&dist_from_bb=2", add + "MSFT&dist_from_bb=5",
                           add + "IBM&dist_from_bb=1"};
        QTest::newRow("break wall, inverted newest cell")
            << 7 << QStringList{"symbol=MSFT", "symbol=IBM", "symbol=AAPL"};
        QTest::newRow("break wall, older cell")
            << 8 << QStringList{"symbol=AAPL", "symbol=MSFT", "symbol=IBM"};
    }
    void watchlistSymbolsAreOutlined()
    {
        QFETCH(int, windowId);
        QFETCH(QStringList, alerts);
        TAlertWindow form;
        QVERIFY(ShowFed(form, windowId, alerts));
        TOwnerDrawGrid &grid = *form.Grid();
        // Taken before there is a watchlist, as the picture that all pixels off the outline are
        // held against.
        const QImage plain = GridImage(grid);
        // Of the listed symbols only AAPL is in the window, so one outline is expected; the others
        // must leave no trace.
        form.SetWatchlist(TWatchlist({"AAPL", "aapl", "GE"}));
        const QImage marked = GridImage(grid);
        const QRect outer = EntryArea(form, "AAPL");
        QVERIFY(!outer.isEmpty());
        // One pixel in from each side: the white line runs along `outer`, the black one along
        // `inner`.
        const QRect inner = outer.adjusted(1, 1, -1, -1);
        // `right()` and `bottom()` of a `QRect` are its last column and row, still inside it, so
        // they can be compared with pixel positions as they are.
        const auto onEdge = [](const QRect &rect, int x, int y) {
            return rect.contains(x, y) &&
                   (x == rect.left() || x == rect.right() || y == rect.top() || y == rect.bottom());
        };
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QRgb expected = onEdge(outer, x, y)   ? qRgb(255, 255, 255)
                                      : onEdge(inner, x, y) ? qRgb(0, 0, 0)
                                                            : plain.pixel(x, y);
                if (marked.pixel(x, y) != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2 is %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(marked.pixel(x, y), 0, 16)
                                         .arg(expected, 0, 16)));
            }
        // An empty watchlist takes the outline away and must bring back the first picture exactly.
        form.SetWatchlist(TWatchlist());
        QCOMPARE(GridImage(grid), plain);
    }

    void watchlistOnlyShowsListedEntries_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("listedShown");
        QTest::addColumn<QStringList>("allShown");
        const QString add = QStringLiteral("action=add&symbol=");
        // AAPL and IBM are listed. The filter is switched on between the two feeds and works on
        // both: the AAPL from before it shows as well as the later IBM and AAPL, newest first.
        // "aapl" is left out, so letter case counts.
        QTest::newRow("quickstrike")
            << 1 << QStringList{"symbol=MSFT", "symbol=AAPL", "symbol=aapl"}
            << QStringList{"symbol=GE", "symbol=IBM", "symbol=AAPL"}
            << QStringList{"AAPL", "IBM", "AAPL"}
            << QStringList{"AAPL", "IBM", "GE", "aapl", "AAPL", "MSFT"};
        // Ordered by distance, not by arrival: 9, 3, 2, 1 for all four, and 3, 1 for the two that
        // are listed.
        QTest::newRow("Bollinger")
            << 4 << QStringList{add + "MSFT&dist_from_bb=9", add + "AAPL&dist_from_bb=1"}
            << QStringList{add + "IBM&dist_from_bb=3", add + "GE&dist_from_bb=2"}
            << QStringList{"IBM", "AAPL"} << QStringList{"MSFT", "IBM", "GE", "AAPL"};
        QTest::newRow("break wall") << 8 << QStringList{"symbol=MSFT", "symbol=AAPL", "symbol=aapl"}
                                    << QStringList{"symbol=GE", "symbol=IBM", "symbol=AAPL"}
                                    << QStringList{"AAPL", "IBM", "AAPL"}
                                    << QStringList{"AAPL", "IBM", "GE", "aapl", "AAPL", "MSFT"};
    }
    void watchlistOnlyShowsListedEntries()
    {
        QFETCH(int, windowId);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, listedShown);
        QFETCH(QStringList, allShown);
        TAlertWindow form;
        form.SetupWindow(windowId);
        form.SetWatchlist(TWatchlist({"AAPL", "IBM"}));
        Feed(form, windowId, before);
        form.WatchlistOnlyMenuItem()->trigger();
        QVERIFY(form.WatchlistOnly());
        Feed(form, windowId, after);
        QCOMPARE(GridSymbols(form), listedShown);
        // The filter only hides. GE, which came in while it was on, is there when it goes off.
        form.WatchlistOnlyMenuItem()->trigger();
        QVERIFY(!form.WatchlistOnly());
        QCOMPARE(GridSymbols(form), allShown);
    }

    // The break wall moves on by one cell for each listed alert only.
    void watchlistOnlyWallTakesListedAlertsOnly()
    {
        TAlertWindow form;
        form.SetupWindow(7);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.SetWatchlist(TWatchlist({"AAPL"}));
        form.SetWatchlistOnly(true);
        TSymbolOnlyGrid &wall = *form.SymbolOnlyGrid();
        Feed(form, 7, {"symbol=AAPL"});
        // Kept to be compared with later: the two unlisted alerts that follow must leave the
        // position alone.
        const int newest = wall.NewestCell();
        Feed(form, 7, {"symbol=MSFT", "symbol=GE"});
        QCOMPARE(wall.NewestCell(), newest);
        Feed(form, 7, {"symbol=AAPL"});
        // The position starts again from 0 after the last cell, hence the remainder.
        QCOMPARE(wall.NewestCell(), (newest + 1) % wall.Capacity());
        // Clearing empties the wall but leaves the filter on: of the next two alerts GE is still
        // held back.
        form.ClearWindow();
        QVERIFY(GridSymbols(form).isEmpty());
        Feed(form, 7, {"symbol=GE", "symbol=AAPL"});
        QCOMPARE(GridSymbols(form), QStringList{"AAPL"});
    }

    void copyPutsTitlesAndTheEntryOnTheClipboard_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QStringList>("alerts");
        QTest::addColumn<int>("row");        // -1: the break wall's newest cell
        QTest::addColumn<QString>("copied"); // empty: nothing copied
        // Row 1 is the newest alert. Its change is 12.5 - 12 = 0.50, or 4.17 percent, and the
        // copied percentage carries no "%".
        QTest::newRow("quickstrike row")
            << 1
            << QStringList{"symbol=OLD&last=1",
                           "symbol=NEW&last=12.5&prev_close=12&sma_divergence=-0.25&time=09:31:05"}
            << 1
            << "Symbol\tLast\tChg\t%Chg\tDivrg\tTime\nNEW\t12.50\t0.50\t4.17\t-0.25\t09:31:05\n";
        // A symbol that starts like a formula gets an apostrophe in front, while the price -1.00
        // is a number and stays bare. Without a previous close both change columns are empty.
        QTest::newRow("quickstrike symbol a spreadsheet would run")
            << 2 << QStringList{"symbol=%3DSUM(A1%09A2)&last=-1"}
            << 1
            // The tab never reaches the window: controls leave a symbol where it arrives.
            << "Symbol\tLast\tChg\t%Chg\tDivrg\tTime\n'=SUM(A1A2)\t-1.00\t\t\t\t\n";
        QTest::newRow("Bollinger row")
            << 4 << QStringList{"action=add&symbol=A&last=20&prev_close=20.5&dist_from_bb=3"} << 1
            << "Symbol\tLast\tChg\tBBand\nA\t20.00\t-0.50\t3.00\n";
        QTest::newRow("break wall cell")
            << 8 << QStringList{"symbol=X", "symbol=Y"} << -1 << "Symbol\nY\n";
        QTest::newRow("header row") << 1 << QStringList{"symbol=X"} << 0 << QString();
        QTest::newRow("row without an entry") << 1 << QStringList{"symbol=X"} << 2 << QString();
    }
    void copyPutsTitlesAndTheEntryOnTheClipboard()
    {
        QFETCH(int, windowId);
        QFETCH(QStringList, alerts);
        QFETCH(int, row);
        QFETCH(QString, copied);
        TAlertWindow form;
        QVERIFY(ShowFed(form, windowId, alerts));
        TOwnerDrawGrid &grid = *form.Grid();
        // Points at the second column, so that a copy is seen to take the whole row and not the
        // cell; a grid with one column falls back to column 0.
        QPoint point = CellCentre(grid, 1 % grid.ColCount(), row);
        if (row < 0) {
            // The wall fills downwards, then to the right, so the column is the quotient and the
            // row the remainder, plus the header. With two alerts and more than two data rows,
            // position 1 is the second data cell of the first column.
            const int newest = form.SymbolOnlyGrid()->NewestCell();
            const int rows = grid.RowCount() - TOwnerDrawGrid::FixedRows;
            point = CellCentre(grid, newest / rows, newest % rows + TOwnerDrawGrid::FixedRows);
        }
        // A text no window would copy. Finding it again afterwards means that nothing was copied.
        const QString untouched = QStringLiteral("<untouched>");
        const QString expected = copied.isEmpty() ? untouched : copied;

        // Ctrl+C takes the row under the pointer.
        QApplication::clipboard()->setText(untouched);
        // The key press carries no position, so the pointer itself has to stand on the row.
        QCursor::setPos(grid.viewport()->mapToGlobal(point));
        QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // The menu's item takes the row where the menu was asked for.
        QApplication::clipboard()->setText(untouched);
        // Moves the pointer up to the header first. If the item went by the pointer, as the key
        // does, nothing would be copied and the comparison would fail.
        QCursor::setPos(grid.viewport()->mapToGlobal(QPoint(1, 1)));
        QContextMenuEvent event(QContextMenuEvent::Mouse, point,
                                grid.viewport()->mapToGlobal(point));
        QApplication::sendEvent(grid.viewport(), &event);
        QMenu *menu = form.PopupMenu();
        // Waits for the menu, as it need not be on screen the moment the event returns.
        QTRY_VERIFY(menu->isVisible());
        QAction *copy = nullptr;
        for (QAction *action : menu->actions())
            if (Accelerators::Unmarked(action->text()).startsWith(QStringLiteral("Copy Row")))
                copy = action;
        QVERIFY(copy);
        // Closed before the item is triggered: the row asked for must still be known when the menu
        // has gone.
        menu->close();
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), expected);
    }

    // Every symbol here comes from the network; the file must read back as RFC 4180 with each one
    // in its own cell and none that a spreadsheet would run.
    void exportWritesWhatTheWindowShows()
    {
        TAlertWindow form;
        form.SetupWindow(1);
        // The last of these comes first in the file. The first line gives "=1+1" at -0.5 against
        // 1, a change of -1.50 or -150.00 percent.
        Feed(form, 1,
             {"symbol=%3D1%2B1&last=-0.5&prev_close=1&time=%2B1", "symbol=A%2CB&last=2",
              "symbol=%22Q%22%0D%0Ax&last=3&time=1%0D%0A2", "symbol=%40SUM&time=-9",
              "symbol=%FF%FEZ", "symbol=-2%2B3&sma_divergence=-1.234"});
        QTemporaryDir folder;
        const QString file = folder.filePath("window.csv");
        QString error;
        QVERIFY2(form.ExportToCsv(file, error), qPrintable(error));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        TRecords records;
        // Read back by a CSV reader and compared by field, so quotes, commas and line breaks
        // inside a field are seen to survive the trip.
        QVERIFY2(ReadCsv(text, records, error), qPrintable(error));
        // Symbols and times starting with =, +, - or @ get an apostrophe; negative numbers in the
        // number columns do not. The two bytes that are not UTF-8 each became U+FFFD, the three
        // bytes EF BF BD.
        const TRecords expected = {
            {"Symbol", "Last", "Chg", "%Chg", "Divrg", "Time"},
            {"'-2+3", "", "", "", "-1.23", ""},
            {"\xEF\xBF\xBD\xEF\xBF\xBDZ", "", "", "", "", ""},
            {"'@SUM", "", "", "", "", "'-9"},
            // Controls leave a symbol where it arrives; the time keeps its line break.
            {"\"Q\"x", "3.00", "", "", "", "1\r\n2"},
            {"A,B", "2.00", "", "", "", ""},
            {"'=1+1", "-0.50", "-1.50", "-150.00", "", "'+1"},
        };
        QCOMPARE(records, expected);

        // The export follows the filter: a single entry is left, and the symbol with the comma
        // must still match the watchlist.
        form.SetWatchlist(TWatchlist({"A,B"}));
        form.SetWatchlistOnly(true);
        QVERIFY2(form.ExportToCsv(file, error), qPrintable(error));
        // The earlier handle has been read to its end, so the file is opened anew to read what the
        // second export wrote.
        written.close();
        QVERIFY(written.open(QIODevice::ReadOnly));
        // This time the bytes themselves: lines end in CR LF, quotes stand just round the field
        // that needs them, and four commas after the price keep the row at six fields.
        QCOMPARE(written.readAll(), QByteArray("Symbol,Last,Chg,%Chg,Divrg,Time\r\n"
                                               "\"A,B\",2.00,,,,\r\n"));

        // Emptied first, so that a text found afterwards comes from the failed call.
        error.clear();
        // The folder does not exist, and the export must fail rather than create it.
        QVERIFY(!form.ExportToCsv(folder.filePath("missing/window.csv"), error));
        QVERIFY(!error.isEmpty());
    }

    void alwaysOnTopFollowsTheMenu()
    {
        TAlertWindow form;
        form.SetupWindow(5);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.StaysOnTop());
        form.StayOnTopMenuItem()->trigger();
        QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Qt hides a window when its flags change, so the form has to show itself again each time.
        QVERIFY(form.isVisible());
        form.StayOnTopMenuItem()->trigger();
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form.isVisible());
        form.SetStaysOnTop(true);
        // Setting it from the program must tick the menu item too, or the next click on it would
        // go the wrong way.
        QVERIFY(form.StayOnTopMenuItem()->isChecked());
    }

    void zoomFollowsKeysAndWheel_data()
    {
        QTest::addColumn<QString>(
            "input"); // +, -, 0: Ctrl with =, -, 0; u, d: Ctrl+wheel; w: wheel
        QTest::addColumn<int>("zoom");
        // The steps are not even: 100 goes to 110 and then 125, and downwards to 90 and then 80.
        QTest::newRow("Ctrl+= twice") << "++" << 125;
        QTest::newRow("Ctrl+- once") << "-" << 90;
        QTest::newRow("Ctrl+0 after zooming in") << "++0" << 100;
        QTest::newRow("Ctrl+wheel up") << "u" << 110;
        QTest::newRow("Ctrl+wheel down twice") << "dd" << 80;
        QTest::newRow("wheel without Ctrl") << "w" << 100;
        // More presses than there are steps; those past the end change nothing.
        QTest::newRow("stops at the largest") << "++++++++++++" << GridZoom::Largest;
        QTest::newRow("stops at the smallest") << "----------" << GridZoom::Smallest;
    }
    void zoomFollowsKeysAndWheel()
    {
        QFETCH(QString, input);
        QFETCH(int, zoom);
        TAlertWindow form;
        form.SetupWindow(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWidget *viewport = form.Grid()->viewport();
        const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
            const QPointF at(20, 30);
            // A delta of 120 is one notch of an ordinary wheel. The event goes to the viewport,
            // where a real one would arrive.
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        };
        for (const QChar step : input) {
            switch (step.toLatin1()) {
            case '+':
                QTest::keyClick(&form, Qt::Key_Equal, Qt::ControlModifier);
                break;
            case '-':
                QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
                break;
            case '0':
                QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
                break;
            case 'u':
                wheel(120, Qt::ControlModifier);
                break;
            case 'd':
                wheel(-120, Qt::ControlModifier);
                break;
            // Without Ctrl the wheel is left to scrolling, and the zoom stays at 100.
            case 'w':
                wheel(-120, Qt::NoModifier);
                break;
            }
        }
        QCOMPARE(form.Zoom(), zoom);
        // The font is 12 pixels high at 100 %: 125 % makes 15, and 90 % makes 10.8, rounded to 11.
        QCOMPARE(form.Grid()->font().pixelSize(), qRound(12 * zoom / 100.0));
    }

    // At 200 % a cell is the cell of the design drawn with a 24-pixel font; back at 100 % it is
    // the design's again.
    void zoomedCellsAreDrawnLarger()
    {
        TAlertWindow form;
        QVERIFY(ShowFed(form, 2, {"symbol=OLD&last=99.5", "symbol=NEW"}));
        TOwnerDrawGrid &grid = *form.Grid();
        // Row 2 is the older alert, as "NEW" takes row 1; its price 99.5 shows as "99.50".
        const QSize designed = grid.CellRect(1, 2).size();
        const QImage designedCell = CellImage(grid, 1, 2);

        form.SetZoom(200);
        const QFont large = GridZoom::Font(200);
        QCOMPARE(large.pixelSize(), 24);
        const QRect cell = grid.CellRect(1, 2);
        // The height need not double exactly; up to 8 pixels less than twice is let through.
        QVERIFY(cell.height() > 2 * designed.height() - 8);
        QVERIFY(cell.width() > designed.width());
        QCOMPARE(CellImage(grid, 1, 2),
                 ExpectedDataCell(cell.size(), Qt::black, QColor(100, 255, 100), "99.50",
                                  TAlign::Right, large));
        QCOMPARE(CellImage(grid, 0, 1),
                 ExpectedDataCell(grid.CellRect(0, 1).size(), QColor(100, 255, 100), Qt::black,
                                  "NEW", TAlign::Left, large));

        form.SetZoom(GridZoom::Actual);
        QCOMPARE(grid.CellRect(1, 2).size(), designed);
        // Compared with the picture taken before, so a trace of rounding left from the way to 200
        // % and back would show.
        QCOMPARE(CellImage(grid, 1, 2), designedCell);
    }

    // A dragged width is kept at 100 % and scales with the zoom.
    void draggedColumnWidthScalesWithZoom()
    {
        TAlertWindow form;
        form.SetupWindow(3);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        // Stays empty until the user drags a column, which tells chosen widths from designed ones.
        QVERIFY(form.DraggedColWidths().empty());
        const int designed = grid.ColWidth(0);
        QWidget *viewport = grid.viewport();
        // The press is on the border at the right end of column 0, within the header; moving by 40
        // pixels widens the column by as much.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(designed, 5));
        QTest::mouseMove(viewport, QPoint(designed + 40, 5));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(designed + 40, 5));
        QCOMPARE(grid.ColWidth(0), designed + 40);
        // Dragging one column records the widths of all of them.
        QCOMPARE(int(form.DraggedColWidths().size()), grid.ColCount());
        QCOMPARE(form.DraggedColWidths()[0], designed + 40);

        form.SetZoom(150);
        // Worked out from the width kept for 100 %. If that were 101, the column would be 152 wide
        // here and 101 again afterwards, whereas going back from 152 would not give a whole
        // number.
        QCOMPARE(grid.ColWidth(0), qRound((designed + 40) * 1.5));
        form.SetZoom(GridZoom::Actual);
        QCOMPARE(grid.ColWidth(0), designed + 40);
    }

    // The user's path: the menu item, the file dialog, and the file it names. The dialog opens
    // where the last one left off (the documents folder at first), and adds ".csv" itself, so
    // its "already exists" question is about the file written, and only about that one.
    void exportMenuItemWritesTheChosenFile_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("filter");      // empty: the filter the dialog offers
        QTest::addColumn<QStringList>("earlier"); // files in the folder before
        QTest::addColumn<QString>("written");     // empty: nothing written
        QTest::addColumn<QString>("asked");       // the file the question is about; empty: none

        // The choices travel as int and are turned back into `TChoice` when the user is made.
        const int save = TSaveDialogUser::Save;
        const int keep = TSaveDialogUser::KeepExisting;
        const int cancel = TSaveDialogUser::CancelAtOnce;
        const QString none;
        const QStringList nothing;
        QTest::newRow("named with the extension")
            << "bollinger.csv" << save << none << nothing << "bollinger.csv" << none;
        QTest::newRow("named without one")
            << "bollinger" << save << none << nothing << "bollinger.csv" << none;
        // The existing "bollinger" is not the file that will be written, so no question may come
        // and that file must stay as it was.
        QTest::newRow("without one, beside a file of the bare name")
            << "bollinger" << save << none << QStringList{"bollinger"} << "bollinger.csv" << none;
        QTest::newRow("without one, over an earlier export, replaced")
            << "bollinger" << save << none << QStringList{"bollinger.csv"} << "bollinger.csv"
            << "bollinger.csv";
        // The user says no to replacing and then cancels, so one question is asked and nothing is
        // written.
        QTest::newRow("without one, over an earlier export, kept")
            << "bollinger" << keep << none << QStringList{"bollinger.csv"} << none
            << "bollinger.csv";
        QTest::newRow("an extension of its own")
            << "bollinger.txt" << save << none << nothing << "bollinger.txt" << none;
        // Whatever follows the dot counts as an extension, and ".csv" is not added to it.
        QTest::newRow("a dot in the name")
            << "bollinger.may" << save << none << nothing << "bollinger.may" << none;
        QTest::newRow("without one, all files")
            << "bollinger" << save << TCsvSaveDialog::AllFilesFilter << nothing << "bollinger"
            << none;
        // With this filter the bare name is the file itself: the question is about "bollinger",
        // and the "bollinger.csv" beside it must not be touched.
        QTest::newRow("all files, over a file of the bare name")
            << "bollinger" << save << TCsvSaveDialog::AllFilesFilter
            << QStringList{"bollinger", "bollinger.csv"} << "bollinger"
            << "bollinger";
        QTest::newRow("cancelled") << none << cancel << none << nothing << none << none;
        QTest::newRow("cancelled beside an earlier export")
            << none << cancel << none << QStringList{"bollinger.csv"} << none << none;
    }
    void exportMenuItemWritesTheChosenFile()
    {
        QFETCH(QString, typed);
        QFETCH(int, choice);
        QFETCH(QString, filter);
        QFETCH(QStringList, earlier);
        QFETCH(QString, written);
        QFETCH(QString, asked);
        TAlertWindow form;
        QVERIFY(ShowFed(form, 4, {"action=add&symbol=%2Bx&last=1&prev_close=2&dist_from_bb=-2"}));
        QTemporaryDir folder;
        // A content no export would produce, which shows below whether an earlier file was
        // overwritten.
        const QByteArray before("kept as it was");
        for (const QString &name : earlier) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(before), before.size());
        }
        // Read anew for each row, since an export that succeeded in an earlier row has moved it.
        const QString startFolder = FileDialogFolder::Start();
        QAction *exportItem = nullptr;
        for (QAction *action : form.PopupMenu()->actions())
            if (Accelerators::Unmarked(action->text()) == QString("Export to CSV…"))
                exportItem = action;
        QVERIFY(exportItem);

        // Has to exist before the item is triggered: that call returns when the dialog has closed,
        // and it is this object's timer that answers the dialog meanwhile.
        TSaveDialogUser user(folder.path(), typed, TSaveDialogUser::TChoice(choice), filter);
        exportItem->trigger();

        QCOMPARE(user.OpenedIn, QDir(startFolder).absolutePath());
        // Window 4 offers its caption as the name, "Bollinger Short (NASDAQ).csv".
        QCOMPARE(user.Offered, QString::fromLatin1(AlertWindowInfo(4)->Caption) + ".csv");
        QCOMPARE(user.AskedAbout, asked.isEmpty() ? QStringList() : QStringList{asked});
        // The folder is remembered when a file was written; cancelling leaves the start folder
        // where it was.
        QCOMPARE(FileDialogFolder::Start(), written.isEmpty() ? startFolder : folder.path());
        QStringList expected = earlier;
        // A replaced file is already among the earlier ones and must not be counted twice.
        if (!written.isEmpty() && !expected.contains(written))
            expected << written;
        expected.sort();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expected);
        // The written file holds the export, also where it replaced an earlier one: 1 - 2 gives
        // the change -1.00, and the symbol "+x" gets its apostrophe. The others still hold their
        // old content.
        for (const QString &name : expected) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(),
                     name == written
                         ? QByteArray("Symbol,Last,Chg,BBand\r\n'+x,1.00,-1.00,-2.00\r\n")
                         : before);
        }
    }

    // At every zoom each column's header can be scrolled into view whole; at 100 % the columns
    // fit the window as designed, with no bar.
    void zoomKeepsEveryColumnReachable_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QStringList>("titles");
        const QStringList quickstrike{"Symbol", "Last", "Chg", "%Chg", "Divrg", "Time"};
        const QStringList bollinger{"Symbol", "Last", "Chg", "BBand"};
        for (const int zoom : {50, 67, 100, 125, 150, 200, 300}) {
            QTest::addRow("quickstrike at %d %%", zoom) << 1 << zoom << quickstrike;
            QTest::addRow("Bollinger at %d %%", zoom) << 3 << zoom << bollinger;
        }
    }
    void zoomKeepsEveryColumnReachable()
    {
        QFETCH(int, windowId);
        QFETCH(int, zoom);
        QFETCH(QStringList, titles);
        TAlertWindow form;
        QVERIFY(ShowFed(form, windowId, {}));
        form.SetZoom(zoom);
        TOwnerDrawGrid &grid = *form.Grid();
        QScrollBar *across = grid.horizontalScrollBar();
        int columns = 0;
        for (int col = 0; col < grid.ColCount(); ++col)
            columns += grid.ColWidth(col);
        // The bar must show exactly when the columns are wider together than the viewport. It can
        // appear a moment after the zoom, hence the retry.
        QTRY_COMPARE(across->isVisible(), columns > grid.viewport()->width());
        if (zoom == GridZoom::Actual)
            QVERIFY(!across->isVisible());
        QCOMPARE(grid.ColCount(), int(titles.size()));
        int left = 0;
        for (int col = 0; col < grid.ColCount(); ++col) {
            // `left` is the sum of the widths before this column, so scrolling there would put it
            // at the left edge. Near the end the bar stops at its maximum and the column stands
            // further right, so what is checked is that it lies wholly inside the view.
            across->setValue(left);
            const QRect cell = grid.CellRect(col, 0);
            QVERIFY2(cell.left() >= 0 && cell.right() < grid.viewport()->width(),
                     qPrintable(titles[col]));
            // The header is compared whole and with the zoomed font, so a shortened title would
            // fail.
            QCOMPARE(
                CellImage(grid, col, 0),
                ExpectedHeaderCell(cell.size(), grid.palette(), titles[col], GridZoom::Font(zoom)));
            left += grid.ColWidth(col);
        }
    }

    // A number cut by either edge of the window shows whole, as "..." or not at all: never as a
    // shorter number.
    void numberAtTheWindowEdgeIsNeverShorter_data()
    {
        QTest::addColumn<bool>("rightEdge");
        QTest::addColumn<int>("visible"); // pixels of the cell on screen
        // From a sliver too narrow for the dots up to a width that can hold the number.
        for (const int visible : {4, 12, 20, 26, 32, 40, 50}) {
            QTest::addRow("right edge, %d pixels on screen", visible) << true << visible;
            QTest::addRow("left edge, %d pixels on screen", visible) << false << visible;
        }
    }
    void numberAtTheWindowEdgeIsNeverShorter()
    {
        QFETCH(bool, rightEdge);
        QFETCH(int, visible);
        TAlertWindow form;
        QVERIFY(ShowFed(form, 1, {"symbol=OLD&last=8.35", "symbol=NEW&last=1"}));
        // Narrower than the symbol column set below, so the grid has to scroll and the price can
        // be brought to either edge.
        form.resize(200, 480);
        TOwnerDrawGrid &grid = *form.Grid();
        // A wide symbol column, as a user drags it, puts "Last" anywhere across the window.
        grid.SetColWidth(0, 300);
        QScrollBar *across = grid.horizontalScrollBar();
        QTRY_VERIFY(across->isVisible());
        const int width = grid.viewport()->width();
        const int lastLeft = grid.ColWidth(0);
        const int lastWidth = grid.ColWidth(1);
        // The cell must really be cut, or the test would show nothing.
        QVERIFY(visible < lastWidth);
        // At the right edge the cell begins `visible` pixels before the end of the view; at the
        // left edge it ends `visible` pixels after its start. With a view 200 wide and 20 visible,
        // the first case scrolls to 300 + 20 - 200 = 120, and the cell begins at 180.
        const int value = rightEdge ? lastLeft + visible - width : lastLeft + lastWidth - visible;
        across->setValue(value);
        // A scroll bar cuts values beyond its range without a word, and the cell would then stand
        // elsewhere.
        QCOMPARE(across->value(), value);
        const QRect shown = grid.CellRect(1, 2) & grid.viewport()->rect();
        QCOMPARE(shown.width(), visible);
        const QImage ink = Ink(GridImage(grid).copy(shown), Qt::black);
        // No ink at all gives a null image. Otherwise the shape must be that of the whole number
        // or of the dots; the first digits alone, as in "8.3", match neither.
        QVERIFY2(ink.isNull() || ink == TextInk("8.35") || ink == TextInk("..."),
                 qPrintable(
                     QStringLiteral("%1 by %2 pixels of ink").arg(ink.width()).arg(ink.height())));
    }

    // The title says when a window shows only the watchlist, beside its staleness.
    void filteredWindowSaysSoInItsTitle()
    {
        TAlertWindow form;
        form.SetupWindow(7);
        QCOMPARE(form.windowTitle(), QString("Break Lo 5"));
        form.WatchlistOnlyMenuItem()->trigger();
        QCOMPARE(form.windowTitle(), QString("Break Lo 5 (Watchlist Only)"));
        TFeedHealthStatus stale;
        stale.State = TFeedState::Disconnected;
        stale.StaleSinceWall = std::chrono::system_clock::now();
        // Makes sure that the status built here counts as stale before the title is judged by it.
        QVERIFY(stale.IsStale());
        form.SetFeedHealth(stale);
        // Just the beginning is compared, since the time that follows is the current one. The
        // filter's note stands before the staleness.
        QVERIFY2(form.windowTitle().startsWith("Break Lo 5 (Watchlist Only) (stale since "),
                 qPrintable(form.windowTitle()));
        form.WatchlistOnlyMenuItem()->trigger();
        QVERIFY2(form.windowTitle().startsWith("Break Lo 5 (stale since "),
                 qPrintable(form.windowTitle()));
        // A default status is not stale and takes the note away, which leaves the plain caption.
        form.SetFeedHealth(TFeedHealthStatus{});
        QCOMPARE(form.windowTitle(), QString("Break Lo 5"));
    }

    // A filtered wall that is not full holds its symbols from the first cell on, newest last,
    // also after old ones left the window's list: no empty cell comes before a shown one.
    void filteredSymbolWallIsPacked()
    {
        TAlertWindow form;
        QVERIFY(ShowFed(form, 8, {}));
        form.SetWatchlist(TWatchlist({"W", "V"}));
        form.SetWatchlistOnly(true);
        const TSymbolOnlyGrid &grid = *form.SymbolOnlyGrid();
        // Goes over all the cells in filling order, down each column and then to the next, and
        // expects the first `shown` of them filled and the rest empty.
        const auto packed = [&] {
            const int shown = grid.Entries().size();
            const int dataRows = grid.RowCount() - TOwnerDrawGrid::FixedRows;
            for (int position = 0; position < grid.Capacity(); ++position) {
                int index = 0;
                bool shows = false;
                grid.CellToEntry(position / dataRows,
                                 TOwnerDrawGrid::FixedRows + position % dataRows, index, shows);
                if (shows != (position < std::min(shown, grid.Capacity())))
                    return false;
            }
            return true;
        };
        // 1004 alerts in all. The 999 unlisted ones make the list one too long, so the first W
        // falls out and V has to move up to the first cell; the next W then pushes V out.
        QStringList alerts{"symbol=W", "symbol=V"};
        // The list keeps its newest thousand: these push W and V out of it.
        for (int n = 0; n < 999; ++n)
            alerts << QStringLiteral("symbol=X%1").arg(n);
        alerts << "symbol=W"
               << "symbol=V"
               << "symbol=W";
        int step = 0;
        for (const QString &alert : alerts) {
            Feed(form, 8, {alert});
            ++step;
            // Checked after each alert, since a gap could open when an old entry leaves and be
            // closed again by the end.
            QVERIFY2(packed(), qPrintable(QStringLiteral("after alert %1").arg(step)));
        }
        // The list now ends in W, V, W: one entry per alert.
        QCOMPARE(grid.Entries().size(), 3);
        QCOMPARE(grid.NewestCell(), 2);
    }

    // Each item of each window's menu has an Alt+letter of its own in that menu.
    void menuItemsHaveUniqueAccelerators_data()
    {
        QTest::addColumn<int>("windowId");
        for (int windowId = 1; windowId <= 8; ++windowId)
            QTest::addRow("window %d", windowId) << windowId;
    }
    void menuItemsHaveUniqueAccelerators()
    {
        QFETCH(int, windowId);
        TAlertWindow form;
        form.SetupWindow(windowId);
        // Given without marks, as actions from outside the window; they have to fit in with the
        // letters of the window's own items. The form is their parent and deletes them.
        form.AddContextMenuActions({new QAction("Sound", &form), new QAction("Desktop", &form)});
        QSet<QKeySequence> taken;
        for (QAction *action : form.PopupMenu()->actions()) {
            if (action->isSeparator())
                continue;
            const QKeySequence letter = QKeySequence::mnemonic(action->text());
            // A text without a mark gives an empty sequence, so this catches an item that got no
            // letter, and the next check one that shares its letter.
            QVERIFY2(!letter.isEmpty(), qPrintable(action->text()));
            QVERIFY2(!taken.contains(letter), qPrintable(action->text()));
            taken.insert(letter);
        }
    }
};

QTEST_MAIN(tst_AlertWindow)
#include "tst_AlertWindow.moc"
