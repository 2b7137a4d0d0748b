/*
 * Paints single cells with the grid's cell painter and compares them pixel by pixel with the same
 * text drawn by a plain QPainter; number formatting and shortening are checked as pure functions.
 * A cell is painted in two steps: BeginCell prepares the background and returns the inner
 * rectangle, which is then handed to one of the drawing methods. The references assume a margin of
 * 3 pixels at the left and right, so the inner width is the cell's width less 6. The widths in the
 * tables rest on characters 7 pixels wide, so with another font they would no longer hold.
 */
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/PaintingBaseline.h"

#include <QFontInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

class tst_GridCellPainter : public QObject
{
    Q_OBJECT

private slots:
    void fontIsTheInstalledMonospaceFace()
    {
        const QFont font = AlertGridFont();
        // QFontInfo describes the font that was really matched, not the one asked for, so a
        // missing face shows up here and not as odd differences in the image tests.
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
        // The separator is passed in and replaces only the decimal mark, so the result does not
        // depend on the locale of the machine.
        QTest::newRow("user's comma") << -0.25 << QChar(',') << "-0,25";
    }

    void formatsTwoDecimals()
    {
        QFETCH(double, value);
        QFETCH(QChar, separator);
        QFETCH(QString, expected);
        QCOMPARE(TGridCellPainter::FormatNumber(value, separator), expected);
    }

    // The result is the longest start of the text that leaves 21 pixels for the dots. At 44
    // pixels, 23 remain, which hold three characters (21) and leave 2 unused.
    void fitsWithAnEllipsisCharacterByCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        // Every character, "." included, is 7 pixels wide; "..." takes 21.
        QTest::newRow("fits exactly") << "ABCD" << 28 << "ABCD";
        QTest::newRow("one character and the ellipsis") << "ABCDE" << 28 << "A...";
        // 27 - 21 leaves 6 pixels, one too few for a character, so the dots stand alone.
        QTest::newRow("a pixel short of one character") << "ABCDE" << 27 << "...";
        QTest::newRow("room for the ellipsis only") << "ABCD" << 21 << "...";
        // The dots come back even where they do not fit. Leaving them out is up to the drawing
        // methods, as the tests of painted cells below show.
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
        // Fails with a clear cause if the font's width changes, before the table's pixel counts go
        // wrong.
        QCOMPARE(metrics.horizontalAdvance('.'), 7);
        QCOMPARE(TGridCellPainter::FitWithEllipsis(text, width, metrics), expected);
    }

    // The painter keeps recently drawn numbers; after thousands of others, a number, with or
    // without "%", still shows its own value.
    void drawsEachNumberAfterThousandsOfOthers()
    {
        const QFont font = AlertGridFont();
        const QFontMetrics metrics(font);
        const QRect cell(0, 0, 120, metrics.height() + 6);
        TGridCellPainter painter(font);
        QImage drawn(cell.size(), QImage::Format_RGB32);
        // All calls paint on one image, so the comparison also needs BeginCell to cover whatever
        // the previous number left. The QPainter ends with each call, which leaves the image free
        // to be read.
        const auto draw = [&](double value, bool percent) {
            QPainter canvas(&drawn);
            const QRect inner = painter.BeginCell(canvas, cell, Qt::black, false, {});
            painter.DrawNumber(canvas, inner, value, Qt::white, percent);
        };
        // Draws 0.00 to 199.99, each third value with "%". A number such as 42.42 (4242 is
        // divisible by 3) has thus been drawn only with the sign before the loop below asks for
        // both forms; a cache that ignored the sign would show the wrong one.
        for (int cents = 0; cents < 20000; ++cents)
            draw(cents / 100.0, cents % 3 == 0);
        // Four values were drawn in the loop above, while -3.07 and 12345.67 lie outside its range
        // and are new to the painter.
        for (const double value : {0.0, 1.5, 42.42, 199.99, -3.07, 12345.67}) {
            for (const bool percent : {false, true}) {
                draw(value, percent);
                const QString text =
                    TGridCellPainter::FormatNumber(value, QLocale().decimalPoint().at(0)) +
                    (percent ? "%" : "");
                QImage expected(cell.size(), QImage::Format_RGB32);
                expected.fill(Qt::black);
                QPainter canvas(&expected);
                canvas.setFont(font);
                canvas.setPen(Qt::white);
                // Numbers end 3 pixels before the right edge: "1.50%" is 35 pixels wide and starts
                // at 120 - 3 - 35 = 82.
                canvas.drawText(cell.width() - 3 - metrics.horizontalAdvance(text),
                                3 + metrics.ascent(), text);
                canvas.end();
                QVERIFY2(drawn == expected, qPrintable(text));
            }
        }
    }

    // The painter keeps texts as positioned glyphs; on screen they must be exactly what Qt's
    // own text drawing makes of them, for plain ASCII as for texts that need shaping or
    // fallback fonts.
    void drawsTextsAsTheTextEngineDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cellWidth");
        QString ascii;
        // The 95 characters from space to "~" are split into 48 and 47, because all of them would
        // take 665 pixels and not fit the 474 inside the cell.
        for (char16_t c = 0x20; c < 0x7f; ++c)
            ascii += QChar(c);
        QTest::newRow("printable ASCII, first half") << ascii.left(48) << 480;
        QTest::newRow("printable ASCII, second half") << ascii.mid(48) << 480;
        QTest::newRow("prices") << "-1234.56 0.07 100.00%" << 480;
        QTest::newRow("class share symbol") << "BRK.B" << 480;
        QTest::newRow("Latin-1 letters") << QString::fromUtf8("Ünïcødé ÆØÅ") << 480;
        QTest::newRow("combining accent") << QString::fromUtf8("Cafe\u0301") << 480;
        QTest::newRow("CJK from a fallback font") << QString::fromUtf8("株式 7203.T") << 480;
        QTest::newRow("right-to-left") << QString::fromUtf8("שלום 12") << 480;
        QTest::newRow("ASCII around a euro sign") << QString::fromUtf8("EUR € 1.5") << 480;
        // Texts wider than the cell give way to "...", never to a part of themselves; where the
        // dots do not fit either, the cell stays empty.
        QTest::newRow("ASCII too wide") << ascii.mid(30, 20) << 75;
        // Four characters need 28 pixels and the cell has 33 - 6 = 27, so the dots (21) appear
        // instead.
        QTest::newRow("ASCII a pixel too wide") << "WWWW" << 33;
        QTest::newRow("fallback font too wide") << QString::fromUtf8("株式会社") << 31;
        // 26 - 6 = 20 pixels, one less than the dots need, so nothing is drawn.
        QTest::newRow("too wide for the dots too") << "WWWW" << 26;
        // Six characters fill the inner 42 pixels exactly; these glyphs reach the borders of their
        // own space, where a clip set a pixel wrong would show.
        QTest::newRow("underscores and brackets to the edge") << "_[]{}|" << 48;
    }

    void drawsTextsAsTheTextEngineDoes()
    {
        QFETCH(QString, text);
        QFETCH(int, cellWidth);
        const QFont font = AlertGridFont();
        const QFontMetrics metrics(font);
        const QRect cell(0, 0, cellWidth, metrics.height() + 4);
        const QColor background(Qt::black), color(0, 128, 0);
        const int inner = cellWidth - 6;
        // The rule expected of DrawWhole: the whole text, else the dots alone, else nothing.
        // Unlike DrawFitted it keeps no leading characters.
        const QString shown = metrics.horizontalAdvance(text) <= inner    ? text
                              : metrics.horizontalAdvance("...") <= inner ? QString("...")
                                                                          : QString();
        QImage expected(cell.size(), QImage::Format_RGB32);
        expected.fill(background);
        {
            QPainter canvas(&expected);
            canvas.setFont(font);
            canvas.setPen(color);
            // A glyph may reach past its advance, so the reference is clipped at the sides to the
            // inner rectangle as the painter's cells are.
            canvas.setClipRect(cell.adjusted(3, 0, -3, 0));
            canvas.drawText(3, 2 + metrics.ascent(), shown);
        }
        // The second time the text comes from the painter's cache.
        TGridCellPainter painter(font);
        for (int time = 0; time < 2; ++time) {
            QImage drawn(cell.size(), QImage::Format_RGB32);
            QPainter canvas(&drawn);
            const QRect inner = painter.BeginCell(canvas, cell, background, false, {});
            painter.DrawWhole(canvas, inner, text.toStdString(), color);
            canvas.end();
            QCOMPARE(drawn, expected);
        }
    }

    // Every printable ASCII character at either edge of a cell just as wide as it, and "..." in
    // its place in a cell a pixel narrower; each cell follows one that left a clip behind.
    void drawsEachCharacterAtTheCellsEdges()
    {
        const QFont font = AlertGridFont();
        const QFontMetrics metrics(font);
        TGridCellPainter painter(font);
        // Stops at 0x7f, which a signed char can still hold, so the counter does not overflow.
        for (char c = 0x20; c < 0x7f; ++c) {
            const QString text(4, QChar(c));
            for (const int narrower : {0, 1}) {
                // For four characters of 7 pixels the cell is 34 wide and holds them exactly; at
                // 33 the inner width is 27 and only the dots fit.
                const QRect cell(0, 0, metrics.horizontalAdvance(text) + 6 - narrower,
                                 metrics.height() + 4);
                QImage expected(cell.size(), QImage::Format_RGB32);
                expected.fill(Qt::white);
                QPainter reference(&expected);
                reference.setFont(font);
                reference.setPen(Qt::black);
                reference.setClipRect(cell.adjusted(3, 0, -3, 0));
                reference.drawText(3, 2 + metrics.ascent(), narrower ? QString("...") : text);
                reference.end();
                QImage drawn(cell.size(), QImage::Format_RGB32);
                QPainter canvas(&drawn);
                // Draws into a single pixel without a BeginCell before it, on the same QPainter.
                // If the next BeginCell kept the clip from this call, most of the cell would be
                // missing from the image.
                painter.DrawWhole(canvas, QRect(0, 0, 1, 1), "W", Qt::black);
                const QRect inner = painter.BeginCell(canvas, cell, Qt::white, false, {});
                painter.DrawWhole(canvas, inner, text.toStdString(), Qt::black);
                canvas.end();
                QVERIFY2(drawn == expected, qPrintable(text));
            }
        }
    }

    // Titles and symbols keep their leading characters before "..."; where the fitted text does
    // not fit (not even the dots), nothing is drawn, in either way of painting.
    void fittedTextsAreNeverCutByTheEdge_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("inner");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << "GOOGL" << 35 << "GOOGL";
        // 34 - 21 leaves 13 pixels, enough for one character but not two.
        QTest::newRow("a pixel short") << "GOOGL" << 34 << "G...";
        QTest::newRow("room for the dots") << "GOOGL" << 21 << "...";
        QTest::newRow("less than the dots") << "GOOGL" << 20 << "";
        // The whole text is tried before the dots: "AB" takes 14 pixels and is shown although the
        // dots would need 21.
        QTest::newRow("a short text that fits where the dots do not") << "AB" << 14 << "AB";
    }

    void fittedTextsAreNeverCutByTheEdge()
    {
        QFETCH(QString, text);
        QFETCH(int, inner);
        QFETCH(QString, shown);
        const QFont font = AlertGridFont();
        const QFontMetrics metrics(font);
        const QRect cell(0, 0, inner + 6, metrics.height() + 4);
        QImage expected(cell.size(), QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter reference(&expected);
            reference.setFont(font);
            reference.setPen(Qt::white);
            // No clip is set here, so a painter that cut a glyph at the cell's edge would differ
            // from this image.
            reference.drawText(3, 2 + metrics.ascent(), shown);
        }
        for (const bool baseline : {false, true}) {
            PaintingBaseline::SetOn(baseline);
            // The switch is global and the checks below return from the function when they fail;
            // the guard turns it off on that way out too, so later tests do not run in the other
            // mode.
            const auto restore = qScopeGuard([] { PaintingBaseline::SetOn(false); });
            // A new painter for each mode, so that no text kept while painting one way is reused
            // in the other.
            TGridCellPainter painter(font);
            QImage drawn(cell.size(), QImage::Format_RGB32);
            QPainter canvas(&drawn);
            const QRect innerRect = painter.BeginCell(canvas, cell, Qt::black, false, {});
            QCOMPARE(innerRect.width(), inner);
            painter.DrawFitted(canvas, innerRect, text.toStdString(), Qt::white,
                               TGridCellPainter::Left);
            canvas.end();
            QVERIFY2(drawn == expected, baseline ? "baseline" : "glyph table");
        }
    }
};

// Supplies the application object that Qt needs before fonts can be used and text painted.
QTEST_MAIN(tst_GridCellPainter)
#include "tst_GridCellPainter.moc"
