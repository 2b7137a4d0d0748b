#include "ui/WindowPlacement.h"

#include <QTest>
#include <QWidget>

#include <climits>

namespace {

const QSize DefaultSize(400, 300);

struct TLayout
{
    const char *Name;
    QList<QRect> Areas;
};

// Screens as users have them: the available areas, panels already taken off.
const TLayout Layouts[] = {
    {"one screen", {QRect(0, 0, 1920, 1080)}},
    {"one screen under a top panel", {QRect(0, 32, 1280, 992)}},
    {"two screens side by side", {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}},
    // The dead corner below the smaller screen belongs to no screen.
    {"a tall screen beside a low one", {QRect(0, 0, 1080, 1920), QRect(1080, 0, 1280, 720)}},
    {"a second screen left of and above the first",
     {QRect(0, 0, 1280, 1024), QRect(-1600, -900, 1600, 900)}},
    {"a small screen", {QRect(0, 0, 320, 240)}},
};

struct TWanted
{
    const char *Name;
    QPoint TopLeft;
    QSize Size;
};

const TWanted Impossible[] = {
    {"Width=-1 Left=5000", QPoint(5000, 10), QSize(-1, 300)},
    {"Height=-1 Left=5000", QPoint(5000, 10), QSize(400, -1)},
    {"zero size", QPoint(10, 10), QSize(0, 0)},
    {"INT_MIN sizes", QPoint(0, 0), QSize(INT_MIN, INT_MIN)},
    {"INT_MAX sizes", QPoint(0, 0), QSize(INT_MAX, INT_MAX)},
    {"INT_MAX place", QPoint(INT_MAX, INT_MAX), QSize(400, 300)},
    {"INT_MIN place", QPoint(INT_MIN, INT_MIN), QSize(400, 300)},
    {"INT_MIN place and INT_MAX size", QPoint(INT_MIN, INT_MIN), QSize(INT_MAX, INT_MAX)},
    {"a 30x20 corner on the screen", QPoint(-370, -280), QSize(400, 300)},
    {"title bar above the screen", QPoint(300, -60), QSize(400, 300)},
    {"only the bottom strip on the screen", QPoint(100, 1070), QSize(400, 300)},
    {"a sliver at the right edge", QPoint(1910, 100), QSize(400, 300)},
    {"in the dead corner of two screens", QPoint(1500, 1500), QSize(400, 300)},
    {"far left", QPoint(-40000, 200), QSize(400, 300)},
};

// The rule, as a user meets it: on one area, the top of the window (where its title bar is)
// lies inside, and of the window at least 200 x 100 pixels (all of a smaller one) are seen.
bool Reachable(const QRect &placed, const QList<QRect> &areas)
{
    for (const QRect &area : areas) {
        const QRect seen = area.intersected(placed);
        if (placed.top() >= area.top() &&
            placed.top() + qMin(placed.height(), TitleBarHeight) <= area.bottom() + 1 &&
            seen.width() >= qMin(placed.width(), 200) &&
            seen.height() >= qMin(placed.height(), 100))
            return true;
    }
    return false;
}

} // namespace

class tst_WindowPlacement : public QObject
{
    Q_OBJECT

    static void AddColumns()
    {
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QSize>("size");
    }

private slots:
    void impossibleValuesGiveAReachableWindowOfUsableSize_data()
    {
        AddColumns();
        for (const TLayout &layout : Layouts)
            for (const TWanted &wanted : Impossible)
                QTest::addRow("%s: %s", layout.Name, wanted.Name)
                    << layout.Areas << wanted.TopLeft << wanted.Size;
    }

    void impossibleValuesGiveAReachableWindowOfUsableSize()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(QPoint, topLeft);
        QFETCH(QSize, size);
        const QRect placed = PlacedOnScreens(topLeft, size, DefaultSize, areas);
        const auto shown = [&] {
            return QStringLiteral("%1,%2 %3x%4")
                .arg(placed.x())
                .arg(placed.y())
                .arg(placed.width())
                .arg(placed.height());
        };
        QVERIFY2(Reachable(placed, areas), qPrintable(shown()));
        QRect room;
        for (const QRect &area : areas)
            room |= area;
        // An impossible extent is the default's, unless the screens are smaller still.
        const auto expected = [](int wanted, int fallback, int roomExtent) {
            return qMin(wanted > 0 && wanted <= MaxWindowExtent ? wanted : fallback, roomExtent);
        };
        QCOMPARE(placed.width(), expected(size.width(), DefaultSize.width(), room.width()));
        QCOMPARE(placed.height(), expected(size.height(), DefaultSize.height(), room.height()));
        // What is shown is what the next run saves and reads back: placing it again is a no-op.
        QCOMPARE(PlacedOnScreens(placed.topLeft(), placed.size(), DefaultSize, areas), placed);
    }

    // A window the user may have put there stays, even when part of it is off the screens.
    void aReachableWindowStaysWhereItIs_data()
    {
        AddColumns();
        const QList<QRect> twoScreens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
        QTest::newRow("wholly on one screen") << twoScreens << QPoint(100, 100) << QSize(400, 300);
        QTest::newRow("across two screens") << twoScreens << QPoint(1800, 100) << QSize(400, 300);
        QTest::newRow("mostly past the right edge")
            << twoScreens << QPoint(3640, 100) << QSize(400, 300);
        QTest::newRow("mostly below the bottom")
            << twoScreens << QPoint(100, 980) << QSize(400, 300);
        QTest::newRow("a tiny window in a corner")
            << QList<QRect>{QRect(0, 0, 800, 600)} << QPoint(790, 590) << QSize(10, 10);
    }

    void aReachableWindowStaysWhereItIs()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(QPoint, topLeft);
        QFETCH(QSize, size);
        QCOMPARE(PlacedOnScreens(topLeft, size, DefaultSize, areas), QRect(topLeft, size));
    }

    // A window that must move goes wholly onto the screen it lay on most, or the nearest one.
    void aMovedWindowLandsWhollyOnTheNearestScreen_data()
    {
        AddColumns();
        QTest::addColumn<QRect>("screen");
        const QList<QRect> twoScreens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
        QTest::newRow("past the right screen")
            << twoScreens << QPoint(9000, 100) << QSize(400, 300) << twoScreens[1];
        QTest::newRow("a corner on the right screen")
            << twoScreens << QPoint(3820, 1060) << QSize(400, 300) << twoScreens[1];
        QTest::newRow("above the left screen")
            << twoScreens << QPoint(100, -5000) << QSize(400, 300) << twoScreens[0];
    }

    void aMovedWindowLandsWhollyOnTheNearestScreen()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(QPoint, topLeft);
        QFETCH(QSize, size);
        QFETCH(QRect, screen);
        const QRect placed = PlacedOnScreens(topLeft, size, DefaultSize, areas);
        QVERIFY(screen.contains(placed));
        QCOMPARE(placed.size(), size);
    }

    // A window hears of its size only once it is shown; one that stays closed still saves the
    // size, and the place, it was given.
    void aClosedWindowSavesWhatItWasGiven_data()
    {
        QTest::addColumn<bool>("placesKnown");
        QTest::newRow("placed, as on X11") << true;
        QTest::newRow("only resized, as on native Wayland") << false;
    }

    void aClosedWindowSavesWhatItWasGiven()
    {
        QFETCH(bool, placesKnown);
        QWidget window;
        window.setGeometry(QRect(QPoint(20, 30), DefaultSize));
        auto *placement = new TWindowPlacement(&window);
        const QSize size(390, 290);
        if (placesKnown)
            placement->Place(QPoint(100, 120), size);
        else
            placement->Resize(size);
        QVERIFY(!window.isVisible());
        const QRect expected(placesKnown ? QPoint(100, 120) : QPoint(20, 30), size);
        QCOMPARE(placement->NormalRect(), expected);
        QCOMPARE(placement->State(), 0);
    }
};

QTEST_MAIN(tst_WindowPlacement)
#include "tst_WindowPlacement.moc"
