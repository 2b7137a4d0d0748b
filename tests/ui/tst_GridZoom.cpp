/*
 * Checks the zoom arithmetic of the grids with two data-driven tests: stepping a percentage along
 * a fixed list of levels, and scaling the font and column widths by it.
 */
#include "ui/grid/GridZoom.h"

#include <QTest>

class tst_GridZoom : public QObject
{
    Q_OBJECT

private slots:
    void stepsGoFromLevelToLevel_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("to");
        QTest::newRow("one up from 100") << 100 << 1 << 110;
        QTest::newRow("one down from 100") << 100 << -1 << 90;
        // Passes 110 and 125 on the way to 150.
        QTest::newRow("three up from 100") << 100 << 3 << 150;
        QTest::newRow("up from between levels") << 130 << 1 << 150;
        // An in-between value goes to its neighbouring level; rounding to 125 before stepping
        // would give 110.
        QTest::newRow("down from between levels") << 130 << -1 << 125;
        QTest::newRow("up stops at the largest") << 300 << 1 << 300;
        QTest::newRow("down stops at the smallest") << 50 << -1 << 50;
        // Limited to 300 before the step, hence 250; stepping straight from 5000 would stop at
        // 300.
        QTest::newRow("a stored value far above") << 5000 << -1 << 250;
        QTest::newRow("a stored value far below") << -20 << 1 << 67;
        QTest::newRow("no step from between levels") << 130 << 0 << 130;
    }
    void stepsGoFromLevelToLevel()
    {
        QFETCH(int, from);
        QFETCH(int, steps);
        QFETCH(int, to);
        QCOMPARE(GridZoom::Stepped(from, steps), to);
    }

    void fontAndWidthsScale_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("width"); // of a 64-pixel column
        QTest::newRow("the design's size") << 100 << 12 << 64;
        QTest::newRow("double") << 200 << 24 << 128;
        // 12 × 1.33 = 15.96 and 64 × 1.33 = 85.12.
        QTest::newRow("a third more, rounded") << 133 << 16 << 85;
        QTest::newRow("half") << 50 << 6 << 32;
        // Limited to 300 percent: 3 × 12 and 3 × 64.
        QTest::newRow("beyond the largest") << 1000 << 36 << 192;
    }
    void fontAndWidthsScale()
    {
        QFETCH(int, percent);
        QFETCH(int, pixels);
        QFETCH(int, width);
        const QFont font = GridZoom::Font(percent);
        QCOMPARE(font.pixelSize(), pixels);
        QCOMPARE(font.family(), QString("DejaVu Sans Mono"));
        QCOMPARE(GridZoom::Scaled(64, percent), width);
        // The way back must round and limit too: 85 / 1.33 is 63.9, which truncation would make
        // 63.
        QCOMPARE(GridZoom::Unscaled(width, percent), 64);
    }
};

QTEST_MAIN(tst_GridZoom)
#include "tst_GridZoom.moc"
