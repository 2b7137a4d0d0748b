#include "ui/GridCellPainter.h"

#include <QFontInfo>
#include <QTest>

class tst_GridCellPainter : public QObject
{
    Q_OBJECT

private slots:
    void fontIsTheInstalledMonospaceFace()
    {
        const QFont font = AlertGridFont();
        const QFontInfo info(font);
        QCOMPARE(info.family(), QString("DejaVu Sans Mono"));
        QVERIFY(info.fixedPitch());
        QCOMPARE(info.pixelSize(), 12);
        // Whole-pixel advances: a text is exactly as wide as its characters.
        const QFontMetrics metrics(font);
        QCOMPARE(metrics.horizontalAdvance("Symbol"), 6 * metrics.horizontalAdvance('S'));
    }

    void formatsTwoDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << 100.0 << QChar('.') << "100.00";
        QTest::newRow("negative") << -1.93 << QChar('.') << "-1.93";
        QTest::newRow("rounded half up") << 4.1666 << QChar('.') << "4.17";
        QTest::newRow("no thousands separator") << 1234567.891 << QChar('.') << "1234567.89";
        QTest::newRow("user's comma") << -0.25 << QChar(',') << "-0,25";
    }

    void formatsTwoDecimals()
    {
        QFETCH(double, value);
        QFETCH(QChar, separator);
        QFETCH(QString, expected);
        QCOMPARE(TGridCellPainter::FormatNumber(value, separator), expected);
    }

    void fitsWithAnEllipsisCharacterByCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        // Every character, "." included, is 7 pixels wide; "..." takes 21.
        QTest::newRow("fits exactly") << "ABCD" << 28 << "ABCD";
        QTest::newRow("one character and the ellipsis") << "ABCDE" << 28 << "A...";
        QTest::newRow("a pixel short of one character") << "ABCDE" << 27 << "...";
        QTest::newRow("room for the ellipsis only") << "ABCD" << 21 << "...";
        QTest::newRow("narrower than the ellipsis") << "ABCD" << 5 << "...";
        QTest::newRow("cut in the middle") << "ABCDEFGH" << 44 << "ABC...";
        QTest::newRow("empty text") << "" << 0 << "";
    }

    void fitsWithAnEllipsisCharacterByCharacter()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        const QFontMetrics metrics(AlertGridFont());
        QCOMPARE(metrics.horizontalAdvance('.'), 7);
        QCOMPARE(TGridCellPainter::FitWithEllipsis(text, width, metrics), expected);
    }
};

QTEST_MAIN(tst_GridCellPainter)
#include "tst_GridCellPainter.moc"
