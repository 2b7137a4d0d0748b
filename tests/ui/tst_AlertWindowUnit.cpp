/*
 * Drives whole alert windows with raw alert text and checks what their grids then hold, paint and
 * offer in their menus. A TAlertForm starts out generic; SetupWindow gives it an id from 1 to 8,
 * and with it a title and one of three kinds of grid. Alert text comes in through ReceiveAlert or,
 * in the fan-out tests, through a connection that passes it to each registered listener. Bollinger
 * lists reach their grid through posted events, so a test must send those before it reads the
 * grid. Other tests cover expiry, closing and destruction.
 */
#include "AlertWindowUnit.h"
#include "BollingerGrid.h"
#include "GridTestSupport.h"
#include "QuickStrikeGrid.h"
#include "SymbolOnlyGrid.h"
#include "TestSupport.h"

#include <QContextMenuEvent>
#include <QEventLoop>
#include <QMenu>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Builds a two-line message: a fixed first line, CRLF, then the fields as name=value pairs joined
// by &.
std::string Alert(const std::string &fieldLine)
{
    return "PRAVEL-main\r\n" + fieldLine;
}

// A fan-out of its own, wired to each window as the main window wires it to the connection.
struct TFanOut
{
    TMainConnection Connection{TMainConnection::TOptions{"", &TMainConnection::TClock::now, false}};
    // Only the form's listener is handed over, not the form, which is why a form can be deleted
    // while the connection still exists.
    void Register(TAlertForm &form) { Connection.AddAlertCallback(form.Listener()); }
    // Passes the data straight to the connection's arrival method, so no server is needed.
    void Alert(const std::string &data) { Connection.AlertsArrived(true, data, {}); }
};

// What the grid shows once the hand-overs of this turn are done.
int ShownEntries(const TAlertForm &form)
{
    // A Bollinger grid still holds its old list until posted events are sent. Without this line a
    // count taken right after an alert would miss it.
    QCoreApplication::sendPostedEvents();
    // Exactly one of the three grids exists once SetupWindow has run. Before that all of them are
    // null and the last return would dereference a null pointer, so call this only on a window
    // that is set up.
    if (form.QuickStrikeGrid())
        return form.QuickStrikeGrid()->Entries().size();
    if (form.BollingerGrid())
        return form.BollingerGrid()->Entries().size();
    return form.SymbolOnlyGrid()->Entries().size();
}

} // namespace

class tst_AlertWindowUnit : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

private slots:
    void setupGivesEachWindowItsLook_data()
    {
        // The type of each streamed value must match its column's type, which is why the window
        // kinds are cast to int.
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("textColor"); // invalid: coloured by sign
        QTest::newRow("1") << 1 << "Quickstrike Down" << int(wkQuickStrike) << QColor(255, 75, 75);
        QTest::newRow("2") << 2 << "Quickstrike Up" << int(wkQuickStrike) << QColor(100, 255, 100);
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
        TAlertForm form;
        // Title and size are checked before setup, since the title changes with the id.
        QCOMPARE(form.windowTitle(), QString("AlertForm"));
        QCOMPARE(form.size(), QSize(401, 480));
        form.SetupWindow(windowId);
        QCOMPARE(form.Tag(), windowId);
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(int(form.WindowKind()), kind);
        QCOMPARE(form.QuickStrikeGrid() != nullptr, kind == wkQuickStrike);
        QCOMPARE(form.BollingerGrid() != nullptr, kind == wkBollinger);
        QCOMPARE(form.SymbolOnlyGrid() != nullptr, kind == wkSymbolOnly);
        // The invalid colour of the Bollinger rows is never compared, because those windows have
        // neither of the two grids asked here.
        if (form.QuickStrikeGrid())
            QCOMPARE(form.QuickStrikeGrid()->TextColor(), textColor);
        if (form.SymbolOnlyGrid())
            QCOMPARE(form.SymbolOnlyGrid()->TextColor(), textColor);
        // The Clear Window item exists in every kind of window, but on a bare form only the kinds
        // that can be cleared have a popup menu to show it.
        QCOMPARE(form.PopupMenu() != nullptr, kind != wkBollinger);
        QCOMPARE(form.ClearWindowMenuItem()->text(), QString("Clear Window"));
        // The expiry timer runs at one second in every window, not just in the Bollinger ones.
        QCOMPARE(form.ExpireBollingersTimer().interval(), 1000);
        QVERIFY(form.ExpireBollingersTimer().isActive());
        // QFontInfo reports the font really in use, so this fails on a machine where the family is
        // not installed, even if the form asks for it.
        QCOMPARE(QFontInfo(form.font()).family(), QString("DejaVu Sans Mono"));

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Looked up by the base class, so the same check serves all three kinds. Geometry is
        // relative to the parent, so equality with rect() means the grid covers the form from its
        // top left corner. It is read only after the window is exposed, when the layout has
        // settled.
        QWidget *grid = form.findChild<TOwnerDrawGrid *>();
        QCOMPARE(grid->geometry(), form.rect());
    }

    void setupOutsideOneToEightFailsAndChangesNothing_data()
    {
        // 0 and 9 are the nearest ids on either side of the valid range.
        QTest::addColumn<int>("windowId");
        QTest::newRow("0") << 0;
        QTest::newRow("9") << 9;
        QTest::newRow("negative") << -1;
    }

    void setupOutsideOneToEightFailsAndChangesNothing()
    {
        QFETCH(int, windowId);
        TAlertForm form;
        try {
            form.SetupWindow(windowId);
            // Reached only if SetupWindow returns normally.
            QFAIL("no assertion failure");
        } catch (const EAssertionFailed &failure) {
            QCOMPARE(failure.Message(), std::string("Assertion failure"));
            // Only part of the path is matched, because the directory in front of it depends on
            // the build.
            QVERIFY(std::string(failure.File()).find("AlertWindowUnit") != std::string::npos);
        }
        // The id must be rejected before anything is set: title, grid and tag are all as they were
        // on a new form.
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
        // A default QByteArray is null, which the test tells apart from an empty value: null
        // leaves the w_id field out altogether.
        QTest::newRow("absent") << QByteArray() << 0;
    }

    void eachAlertReachesOnlyTheWindowItNames()
    {
        QFETCH(QByteArray, wId);
        QFETCH(int, changedWindow);
        TFanOut fanOut;
        std::vector<std::unique_ptr<TAlertForm>> forms;
        for (int id = 1; id <= 8; ++id) {
            forms.push_back(std::make_unique<TAlertForm>());
            // Registered before setup, while the tag is still 0. The window must therefore judge
            // an alert by the id it has when the alert arrives, not when it registered.
            fanOut.Register(*forms.back());
            forms.back()->SetupWindow(id);
        }
        // For "3" the field line becomes w_id=3&symbol=X&action=add&dist_from_bb=1. It carries
        // what a Bollinger window needs as well as a symbol for the other kinds, so a window that
        // wrongly took it would show an entry.
        const std::string field = wId.isNull() ? "" : "w_id=" + wId.toStdString() + "&";
        fanOut.Alert(Alert(field + "symbol=X&action=add&dist_from_bb=1"));
        // With changedWindow 0 no id matches, so all eight windows must stay empty.
        for (int id = 1; id <= 8; ++id)
            QCOMPARE(ShownEntries(*forms[id - 1]), id == changedWindow ? 1 : 0);
    }

    void quickStrikeWindowShowsTheNewestAlertInverted()
    {
        TAlertForm form;
        form.SetupWindow(1);
        form.ReceiveAlert(Alert("w_id=1&symbol=OLD&last=1"));
        form.ReceiveAlert(Alert("w_id=1&symbol=NEW&last=12.5&prev_close=12.0&time=09:31:05"));
        TQuickStrikeGrid &grid = *form.QuickStrikeGrid();
        // The title row plus two entries. No posted events are sent first, so this grid must take
        // its alerts at once.
        QCOMPARE(grid.RowCount(), 3);
        // The newest entry, in row 1, is black on the window's colour; the older one below it is
        // the window's colour on black.
        const QColor red(255, 75, 75);
        QCOMPARE(CellImage(grid, 0, 1),
                 ExpectedDataCell(grid.CellRect(0, 1).size(), red, Qt::black, "NEW", TAlign::Left));
        // The change is relative to the previous close: (12.5 - 12.0) / 12.0 = 0.041667, shown as
        // 4.17%.
        QCOMPARE(CellImage(grid, 3, 1), ExpectedDataCell(grid.CellRect(3, 1).size(), red, Qt::black,
                                                         "4.17%", TAlign::Right));
        QCOMPARE(CellImage(grid, 0, 2),
                 ExpectedDataCell(grid.CellRect(0, 2).size(), Qt::black, red, "OLD", TAlign::Left));
    }

    void windowAtTheCapStillShowsAThousandRows()
    {
        TAlertForm form;
        form.SetupWindow(2);
        // Sends 1001 alerts, S0 to S1000, one more than the cap. The oldest, S0, falls out, which
        // leaves 1000 entries from S1000 at the front to S1 at the back, and 1001 rows with the
        // titles.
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
        TAlertForm form;
        form.SetupWindow(windowId);
        const std::string id = std::to_string(windowId);
        form.ReceiveAlert(Alert("w_id=" + id + "&symbol=A"));
        form.ReceiveAlert(Alert("w_id=" + id + "&symbol=B"));
        // Goes through the menu item rather than calling ClearWindow, so the connection between
        // the two is tested as well.
        form.ClearWindowMenuItem()->trigger();
        QCOMPARE(ShownEntries(form), 0);
        // An empty quickstrike grid keeps one blank row under its titles, hence 2. The symbol-only
        // grid must also forget its newest cell, which -1 stands for.
        if (form.QuickStrikeGrid())
            QCOMPARE(form.QuickStrikeGrid()->RowCount(), 2);
        else
            QCOMPARE(form.SymbolOnlyGrid()->NewestCell(), -1);
        // Clearing must not stop the window from taking later alerts.
        form.ReceiveAlert(Alert("w_id=" + id + "&symbol=C"));
        QCOMPARE(ShownEntries(form), 1);
    }

    void clearWindowLeavesABollingerWindowAlone()
    {
        TAlertForm form;
        form.SetupWindow(3);
        form.ReceiveAlert(Alert("w_id=3&symbol=A&action=add&dist_from_bb=1"));
        // Called directly, since this window has no menu that offers it. Even so the call must
        // leave the entry in place.
        form.ClearWindow();
        QCOMPARE(ShownEntries(form), 1);
    }

    void rightClickOffersClearWindowOnlyWhereItApplies_data()
    {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<bool>("offered");
        QTest::newRow("quickstrike") << 2 << true;
        QTest::newRow("Bollinger") << 4 << false;
        QTest::newRow("symbol-only") << 8 << true;
    }

    void rightClickOffersClearWindowOnlyWhereItApplies()
    {
        QFETCH(int, windowId);
        QFETCH(bool, offered);
        TAlertForm form;
        form.SetupWindow(windowId);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QWidget *viewport = form.findChild<TOwnerDrawGrid *>()->viewport();
        const QPoint point(10, 30);
        // The event goes to the viewport and carries the global position as well, as a real right
        // click would. sendEvent returns only when the handler is done, so the menu has to open
        // without blocking or the lines below would not run while it is up.
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu != nullptr, offered);
        if (menu) {
            QCOMPARE(menu, form.PopupMenu());
            // An open popup would remain the active one and could be found by a later row.
            menu->close();
        }
    }

    void unchangedBollingerAddKeepsTheGridsListButRestartsExpiry()
    {
        // The form reads its clock through the lambda, which captures this variable by reference,
        // so adding to it ages the entries without waiting.
        TMonotonicTime now = TMonotonicTime{} + 1h;
        TAlertForm form([&] { return now; });
        form.SetupWindow(5);
        const std::string add =
            Alert("w_id=5&symbol=A&action=add&last=20&prev_close=20.5&dist_from_bb=3");
        form.ReceiveAlert(add);
        form.ReceiveAlert(Alert("w_id=5&symbol=B&action=add&dist_from_bb=-2"));
        QCoreApplication::sendPostedEvents();
        // Keeps a handle on the list now shown, to tell later whether the grid was given a new
        // list or still has this one.
        const TBollingerEntries shown = form.BollingerGrid()->Entries();

        now += 90s;
        // The same values again: the grid's list must not be replaced, but A's age starts anew.
        // Without that restart A would be 121 s old below and would go along with B.
        form.ReceiveAlert(add);
        QCoreApplication::sendPostedEvents();
        QVERIFY(form.BollingerGrid()->Entries().SharesStorageWith(shown));

        now += 31s; // B is 121 s old, A was refreshed 31 s ago
        // Runs the timer's handler by hand, as the one-second timer would.
        form.ExpireBollingersTimerTimer();
        QCoreApplication::sendPostedEvents();
        const TBollingerEntries &after = form.BollingerGrid()->Entries();
        // The entry count is what proves that B is gone; an empty grid would also have 2 rows.
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].Symbol, std::string("A"));
        QCOMPARE(form.BollingerGrid()->RowCount(), 2);
    }

    void bollingerRowsFollowTheSortedList()
    {
        TAlertForm form;
        form.SetupWindow(6);
        // A's distance goes from 5 to 2 and C's from 1 to -4, each replacing the earlier entry.
        // The order goes by size without the sign, largest first: C with 4, B with 3, A with 2.
        for (const char *line :
             {"symbol=A&dist_from_bb=5", "symbol=B&dist_from_bb=3", "symbol=C&dist_from_bb=1",
              "symbol=A&dist_from_bb=2", "symbol=C&dist_from_bb=-4"})
            form.ReceiveAlert(Alert(std::string("w_id=6&action=add&") + line));
        TBollingerGrid &grid = *form.BollingerGrid();
        // The burst reaches the grid once, when the turn's posted work is done.
        QCOMPARE(grid.Entries().size(), 0);
        // An empty grid has its titles and one blank row; three entries later make it 1 + 3 = 4.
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
        TAlertForm form;
        form.SetupWindow(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Turns null if the form is ever destroyed, so the last check need not touch the form
        // itself.
        QPointer<TAlertForm> alive(&form);
        QVERIFY(form.close());
        QVERIFY(form.isHidden());
        QCoreApplication::processEvents();
        QVERIFY(alive);
    }

    void registeredWindowReportsAnEndWhileTheProgramRuns_data()
    {
        // A report is due only if the window was registered and an event loop is running when it
        // is destroyed; either one alone gives none.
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
        TFanOut fanOut;
        ReportCollector collector;
        // On the heap, because the test chooses the moment of destruction. Exactly one of the two
        // branches below deletes it.
        auto *form = new TAlertForm;
        if (registered)
            fanOut.Register(*form);
        if (insideTheEventLoop) {
            QEventLoop loop;
            // The zero timer fires only once exec() is running, so the destructor runs inside the
            // loop. Quitting afterwards lets the test go on.
            QTimer::singleShot(0, &loop, [&] {
                delete form;
                loop.quit();
            });
            loop.exec();
        } else {
            delete form;
        }
        QCOMPARE(int(collector.Lines.size()), reports);
        // The first line exists only when a report was expected.
        if (reports)
            QVERIFY(QString::fromStdString(collector.Lines[0])
                        .startsWith("Class=EAssertionFailed, Message=Assertion failure, "
                                    "Location=AlertWindowUnit, TAlertForm.FormDestroy"));
        // The window's listener outlives it and stops listening.
        fanOut.Alert(Alert("w_id=1&symbol=X"));
    }
};

// Creates the QApplication that the widgets need. The class is declared in a source file, so its
// moc output has to be included here as well.
QTEST_MAIN(tst_AlertWindowUnit)
#include "tst_AlertWindowUnit.moc"
