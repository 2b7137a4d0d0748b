/*
 * Checks the label that shows text plainly, the cleaning and cutting of raw bytes, and the message
 * box, by pixels and by text. Expected pictures come from an ordinary QLabel forced to plain text,
 * and tooltips are read back through an HTML parser, so markup that took effect would show up as a
 * difference. The label tests set a text on a label that is on screen, then compare its text,
 * tooltip or picture and the window a click opens. That window is found by a search through the
 * top-level widgets, and the test that opened it deletes it.
 */
#include "ui/PlainTextLabel.h"
#include "ui/grid/ShownText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {

// The pixels of a label that surely shows its text as plain text, placed as the one under test.
QImage PlainRendering(const QLabel &model)
{
    // Window size, font and geometry are taken from the model because elision has already happened
    // there: model.text() is the shortened line, and the same font in the same rectangle must then
    // give the same pixels.
    QWidget window;
    window.resize(model.window()->size());
    QLabel label(&window);
    label.setTextFormat(Qt::PlainText);
    label.setFont(model.font());
    label.setText(model.text());
    label.setGeometry(model.geometry());
    window.show();
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The text of the whole-text window on screen, if one is open.
QPlainTextEdit *WholeTextWindow()
{
    // Closed windows can still be among the top-level widgets, hence the check for visibility. The
    // returned view belongs to its window; a test deletes that window when done, which deletes the
    // view too and keeps it out of later searches.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *view = window->findChild<QPlainTextEdit *>("WholeText");
            view && window->isVisible())
            return view;
    return nullptr;
}

int DarkestGrey(const QImage &image)
{
    // Starting from 255 makes an image without pixels count as white. On a light background the
    // lowest grey is the core of the glyphs, so dimmed text raises the result.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

} // namespace

class tst_PlainTextLabel : public QObject
{
    Q_OBJECT

private slots:
    void markupIsShownAsTheCharactersItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold tags") << "<b>bold</b>";
        QTest::newRow("heading with colour") << "<h1 style=color:red>Session expired</h1>";
        QTest::newRow("huge image") << R"(<img width="32000" height="32000">)";
        QTest::newRow("nested tables") << QString("<table><tr><td>").repeated(50) + "x";
        QTest::newRow("entity") << "a &amp; b";
        QTest::newRow("line feed becomes a blank") << "two\nlines";
    }

    void markupIsShownAsTheCharactersItIs()
    {
        QFETCH(QString, text);
        QWidget window;
        window.resize(600, 40);
        TPlainTextLabel label(&window);
        label.setGeometry(0, 0, 600, 30);
        label.SetFullText(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(label.textFormat(), Qt::PlainText);
        // Line feeds turn to blanks before the elision, so that the two lines of the last row are
        // measured as one.
        QString oneLine = text;
        oneLine.replace('\n', ' ');
        QCOMPARE(label.text(), label.fontMetrics().elidedText(oneLine, Qt::ElideRight,
                                                              label.contentsRect().width()));
        // The layout never learns the text's size, however large the markup claims to be.
        QCOMPARE(label.sizeHint().width(), 0);
        QVERIFY(label.sizeHint().height() < 100);
        QCOMPARE(label.grab().toImage().convertToFormat(QImage::Format_RGB32),
                 PlainRendering(label));
    }

    void aLongTextIsElidedWithTheWholeTextInItsTooltip_data()
    {
        // The markup row has 7 × 300 = 2100 characters and the last row 5000. Both exceed
        // MaxShownChars, which the cutting test below needs to be under 2000, so their tooltips
        // are cut while the window opened by a click still holds the whole.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        QTest::newRow("fits") << "Working:  09:30:05" << false;
        QTest::newRow("long words") << QString("word ").repeated(200) << true;
        QTest::newRow("long markup") << QString("<table>").repeated(300) << true;
        QTest::newRow("past the shown maximum") << QString(5000, 'x') << true;
    }

    void aLongTextIsElidedWithTheWholeTextInItsTooltip()
    {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        TPlainTextLabel label;
        label.resize(300, 30);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        label.SetFullText(text);
        QCOMPARE(label.text().endsWith(QChar(0x2026)), elided);
        QCOMPARE(label.toolTip().isEmpty(), !elided);
        QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= 300);
        if (!elided)
            return;
        // Tooltips guess markup; what the tooltip shows is the text itself.
        QTextDocument shown;
        // Parsing the tooltip as HTML does what a tooltip does with rich text, so unescaped table
        // tags would vanish here. simplified() on both sides evens out the blanks and breaks that
        // HTML collapses.
        shown.setHtml(label.toolTip());
        QCOMPARE(shown.toPlainText().simplified(), CutText(text, MaxShownChars).simplified());
        // Wider, it shows more.
        const QString narrow = label.text();
        label.resize(600, 30);
        QTRY_VERIFY(label.text().size() > narrow.size());
        // A click shows all of it, beyond what a line or a tooltip holds.
        label.setAccessibleName("Status");
        QTest::mouseClick(&label, Qt::LeftButton);
        QPlainTextEdit *whole = WholeTextWindow();
        QVERIFY(whole);
        QCOMPARE(whole->window()->windowTitle(), QString("Status"));
        QCOMPARE(whole->toPlainText(), text);
        // The view goes with its window; left open, it could be what WholeTextWindow() finds in
        // the next row.
        delete whole->window();
    }

    // A text that no longer describes the present keeps its words, dimmed, and its tooltip says
    // why; made current again it looks as it did.
    void aStaleTextIsDimmedAndSaysWhy()
    {
        TPlainTextLabel label;
        label.resize(300, 30);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        label.SetFullText("Working:  21:27:32");
        // Taken before any note is set, this picture serves twice: as the measure for the dimming
        // and as the look that must come back exactly.
        const QImage current = label.grab().toImage();
        QVERIFY(label.toolTip().isEmpty());
        label.SetStaleNote("(the last answer; the feed now: Disconnected)");
        QVERIFY(label.IsStale());
        QCOMPARE(label.text(), QString("Working:  21:27:32"));
        QTextDocument shown;
        shown.setHtml(label.toolTip());
        QCOMPARE(shown.toPlainText().simplified(),
                 QString("Working: 21:27:32 (the last answer; the feed now: Disconnected)"));
        const QImage stale = label.grab().toImage();
        // The darkest pixel must be more than 40 grey levels lighter: with current text at 0,
        // stale text needs at least 41.
        QVERIFY2(DarkestGrey(stale) > DarkestGrey(current) + 40,
                 qPrintable(QString("%1 %2").arg(DarkestGrey(stale)).arg(DarkestGrey(current))));
        QTest::mouseClick(&label, Qt::LeftButton);
        QPlainTextEdit *whole = WholeTextWindow();
        QVERIFY(whole);
        // The window keeps both blanks and puts the note on a line of its own; for the tooltip
        // above, simplified() had folded these to single blanks.
        QCOMPARE(whole->toPlainText(),
                 QString("Working:  21:27:32\n(the last answer; the feed now: Disconnected)"));
        delete whole->window();
        label.SetStaleNote({});
        QVERIFY(label.toolTip().isEmpty());
        QCOMPARE(label.grab().toImage(), current);
    }

    void shownTextReplacesControlsAndCuts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // Just the escape byte becomes a blank; the "[2J" after it is ordinary text and stays.
        QTest::newRow("controls to blanks") << QByteArray("a\tb\rc\x1b[2Jd\x7f") << "a b c [2Jd ";
        // The literal is split because a hex escape takes in all hex digits that follow it, so a
        // letter "b" right after \x9c would be swallowed. U+0080 to U+009F are controls, while
        // U+00A0, the no-break space, is the first character past them and is kept.
        QTest::newRow("C1 controls to blanks") << QByteArray("a\xc2\x9c"
                                                             "b\xc2\x80"
                                                             "c\xc2\x9f"
                                                             "d\xc2\xa0")
                                               << QString("a b c d") + QChar(0xA0);
        QTest::newRow("line feed kept") << QByteArray("a\nb") << "a\nb";
        // The length is given because the constructor would otherwise stop at the zero byte.
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << "a b";
        QTest::newRow("UTF-8") << QByteArray("\xc3\x84pfel") << QString::fromUtf8("\xc3\x84pfel");
        // The byte 0xFF occurs nowhere in valid UTF-8, so decoding puts U+FFFD in its place.
        QTest::newRow("broken UTF-8 replaced")
            << QByteArray("a\xff") << QString("a") + QChar(0xFFFD);
        // The ellipsis counts towards the limit: MaxShownChars - 1 letters and one mark.
        QTest::newRow("cut with an ellipsis")
            << QByteArray(2000, 'z') << QString(MaxShownChars - 1, 'z') + QChar(0x2026);
    }

    void shownTextReplacesControlsAndCuts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(ShownText(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
                 expected);
    }

    void messageBoxesShowPlainLinesNoWiderThanTheirCap()
    {
        const QString markup = "<h1>Session expired</h1>";
        const QString longLine(10000, 'L');
        QString seenText;
        // Starts as the wrong format, so the comparison fails if the lambda does not reach the
        // box.
        Qt::TextFormat seenFormat = Qt::RichText;
        // ShowPlainMessage blocks in the box's own event loop, so the timer is set beforehand and
        // fires inside that loop to read the box and close it.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            seenFormat = box->textFormat();
            box->accept();
        });
        ShowPlainMessage(nullptr, QMessageBox::Critical, "title", markup + "\n" + longLine);
        QCOMPARE(seenFormat, Qt::PlainText);
        const QStringList lines = seenText.split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], markup);
        // The cap holds for a line, not for the whole message: the markup line passes uncut, and
        // the 10000 letters shrink to MaxMessageLineChars, ellipsis included.
        QCOMPARE(lines[1].size(), MaxMessageLineChars);
        QVERIFY(lines[1].endsWith(QChar(0x2026)));
    }
};

QTEST_MAIN(tst_PlainTextLabel)
#include "tst_PlainTextLabel.moc"
