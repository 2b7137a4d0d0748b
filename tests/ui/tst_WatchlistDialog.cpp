/*
 * Checks the dialog that edits a watchlist as text, one symbol a line, from opening it to reading
 * the list back. Text gets in through the constructor, a loaded file or typing; the tests then
 * compare the editor's text, the message label and the TWatchlist the dialog returns. A file is
 * loaded even when some of its entries are skipped, with the reasons counted in the message,
 * whereas confirming typed text with such entries is refused and the dialog stays open. Modal
 * questions block the call that opens them, so timers started beforehand answer them.
 */
#include "ui/windows/WatchlistDialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Numbering makes the lines distinct, so that none is dropped as a duplicate: Lines(3, "S") gives
// S0, S1 and S2, each with a line end.
QByteArray Lines(int count, const char *prefix)
{
    QByteArray text;
    for (int n = 0; n < count; ++n)
        text += prefix + QByteArray::number(n) + '\n';
    return text;
}

} // namespace

class tst_WatchlistDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns an empty name when the file can't be opened or is written short. Opening for writing
    // truncates, so a data row can reuse the name of the row before. The file is closed as the
    // function returns, which puts its content on disk before a caller loads it.
    QString WriteFile(const QString &name, const QByteArray &content)
    {
        const QString fileName = m_dir.filePath(name);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return fileName;
    }

private slots:
    void startsWithTheCurrentList()
    {
        // The text ends with a line end after the last symbol, and that must not read back as an
        // empty entry.
        const TWatchlistDialog dialog(TWatchlist({"AAPL", "BRK.B"}));
        QCOMPARE(dialog.Editor()->toPlainText(), QString("AAPL\nBRK.B\n"));
        QCOMPARE(dialog.Watchlist(), TWatchlist({"AAPL", "BRK.B"}));
    }

    void loadsAPlainTextFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("said");
        QTest::newRow("one symbol a line") << QByteArray("AAPL\nMSFT\n") << "AAPL\nMSFT\n"
                                           << "Added 2 symbols.";
        // The byte order mark, the blanks around AAPL and the empty line vanish without being
        // counted; the second AAPL is the one entry reported as skipped.
        QTest::newRow("an editor's CR LF, mark and blanks")
            << QByteArray("\xEF\xBB\xBF"
                          " AAPL \r\n\r\nMSFT\r\nAAPL\r\n")
            << "AAPL\nMSFT\n"
            << "Added 2 symbols; skipped 1: 1 listed already.";
        // A comma separates symbols as a line end does, small letters become capitals, and a lone
        // CR ends the last line. Of five entries the heading is skipped and four are added.
        QTest::newRow("a spreadsheet's column, pairs and small letters")
            << QByteArray("Symbol\nAMZN, META\n  ko  \nIBM\r") << "AMZN\nMETA\nKO\nIBM\n"
            << "Added 4 symbols; skipped 1: the heading \"Symbol\".";
        // An empty file is no failure: the load succeeds and leaves an empty text.
        QTest::newRow("empty file") << QByteArray() << QString() << "Added 0 symbols.";
    }
    void loadsAPlainTextFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        QFETCH(QString, said);
        // The row's name serves as the file name, so a new row's name must not contain a slash.
        const QString fileName = m_dir.filePath(QTest::currentDataTag());
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the load, as written bytes may still wait in the file's buffer.
        file.close();
        // OLD is missing from the expected texts: without a mode given, a load replaces the list.
        TWatchlistDialog dialog(TWatchlist({"OLD"}));
        QVERIFY(dialog.LoadFile(fileName));
        QCOMPARE(dialog.Editor()->toPlainText(), shown);
        QVERIFY(!dialog.Message()->isHidden());
        QCOMPARE(dialog.Message()->text(), said);
    }

    // A file the dialog cannot take says why and leaves the text as it was.
    void refusesWhatItCannotTake_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size"); // -1: no file
        // The cast is needed because QTest checks a value's type against its column, and a plain
        // -1 would be an int.
        QTest::newRow("missing file") << "missing.txt" << qint64(-1);
        // One byte over the limit, the smallest size that has to be refused.
        QTest::newRow("a file larger than any watchlist")
            << "huge.txt" << TWatchlistDialog::MaxFileSize + 1;
        // The name "." leads to the temporary folder itself, which exists but can't be read as a
        // file.
        QTest::newRow("a folder") << "." << qint64(-1);
    }
    void refusesWhatItCannotTake()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        const QString fileName = m_dir.filePath(name);
        // The block closes the file, and so writes out its last bytes, before the dialog looks at
        // its size.
        if (size >= 0) {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'A'));
        }
        TWatchlistDialog dialog(TWatchlist({"OLD"}));
        QVERIFY(!dialog.LoadFile(fileName));
        QCOMPARE(dialog.Editor()->toPlainText(), QString("OLD\n"));
        QVERIFY(!dialog.Message()->isHidden());
        QVERIFY(dialog.Message()->text().contains(fileName));
    }

    // Entries that can never be an alert's symbol, and symbols past the cap, are left out of a
    // file, and the dialog says how many and why.
    void loadedFileKeepsOnlySymbols_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept"); // negative: fewer than that many
        QTest::addColumn<QString>("said");
        // The tab separates rather than spoils: "T\tAB" gives T and AB. With AAPL and the 64 K's
        // that makes four kept, while the entry with the escape character and the 65 L's are
        // skipped, so 64 bytes is the longest symbol allowed.
        QTest::newRow("control characters and an overlong line")
            << QByteArray("AAPL\nBE\x1bL\nT\tAB\n") + QByteArray(65, 'L') + "\n" +
                   QByteArray(64, 'K') + "\n"
            << 4
            << "Added 4 symbols; skipped 2: 1 longer than 64 bytes, 1 with control or invisible "
               "characters, or not UTF-8.";
        // The three bytes are U+202E in UTF-8. The whole entry is dropped, not just the invisible
        // character, so no MSFT appears in the list.
        QTest::newRow("a bidirectional override")
            << QByteArray("\xE2\x80\xAEMSFT\nIBM\n") << 1
            << "Added 1 symbol; skipped 1: 1 with control or invisible characters, or not UTF-8.";
        // The expected messages spell out 10000, so a change of MaxSymbols needs these texts
        // changed too.
        QTest::newRow("one over the cap")
            << Lines(TWatchlist::MaxSymbols + 1, "S") << TWatchlist::MaxSymbols
            << "Added 10000 symbols; skipped 1: 1 past the cap of 10000 symbols.";
        QTest::newRow("within the cap") << Lines(TWatchlist::MaxSymbols, "S")
                                        << TWatchlist::MaxSymbols << "Added 10000 symbols.";
        // A fixed starting state gives the same bytes in each run, so a failure can be repeated.
        // The unsigned arithmetic wraps at 32 bits, and the top byte is taken because the low bits
        // of such a generator repeat after few steps.
        QTest::newRow("random bytes") << [] {
            QByteArray noise;
            quint32 state = 12345;
            for (int n = 0; n < 256 * 1024; ++n) {
                state = state * 1664525u + 1013904223u;
                noise += char(state >> 24);
            }
            return noise;
        }() << -400 << "with control or invisible characters, or not UTF-8"; // of thousands
    }
    void loadedFileKeepsOnlySymbols()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        QFETCH(QString, said);
        const QString fileName = WriteFile("list.txt", content);
        QVERIFY(!fileName.isEmpty());
        // Braces, since empty parentheses here would declare a function instead of a dialog.
        TWatchlistDialog dialog(TWatchlist{});
        QVERIFY(dialog.LoadFile(fileName));
        // For random bytes the exact count doesn't matter: -400 demands fewer than 400 symbols,
        // and the message needs to contain the reason, not equal it.
        if (kept >= 0)
            QCOMPARE(dialog.Watchlist().size(), kept);
        else
            QVERIFY2(dialog.Watchlist().size() < -kept, qPrintable(dialog.Editor()->toPlainText()));
        QVERIFY(!dialog.Message()->isHidden());
        if (kept >= 0)
            QCOMPARE(dialog.Message()->text(), said);
        else
            QVERIFY2(dialog.Message()->text().contains(said), qPrintable(dialog.Message()->text()));
    }

    // The load button as a user takes it: the question whether to add, the file dialog, and
    // the message that says what the file gave.
    void theLoadButtonSaysWhatTheFileGave()
    {
        // The list already holds IBM, so this file gives three new symbols and two skipped
        // entries: the heading and IBM.
        WriteFile("export.txt", "Symbol\nAMZN, META\n  ko  \nIBM\r");
        TWatchlistDialog dialog(TWatchlist({"IBM"}));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The question and the file dialog run their own event loops; the user answers each
        // from a timer once it is up.
        QStringList steps;
        // It keeps firing inside the modal event loops, where the test function itself is stuck in
        // the click on the load button.
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                // The captions carry an & for their Alt+letter, which has to go before the
                // comparison.
                for (QAbstractButton *button : box->buttons())
                    if (QString(button->text()).remove('&') == "Add") {
                        steps << "added";
                        button->click();
                    }
                return;
            }
            auto *files = qobject_cast<QFileDialog *>(modal);
            auto *name = files ? files->findChild<QLineEdit *>("fileNameEdit") : nullptr;
            // The file dialog stays up for a while after its name is set, and the timer fires
            // every 10 ms: without the check for "chose" the file would be chosen again and the
            // steps would not match.
            if (!name || steps.contains("chose"))
                return;
            steps << "chose";
            files->setDirectory(m_dir.path());
            name->setText("export.txt");
            // accept() is a protected slot, so it is called by name. Queued, it runs after this
            // handler has returned, not in the middle of it.
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        });
        user.start(10);
        // Returns once the question and the file dialog are both closed, so the timer can be
        // stopped right after it.
        QTest::mouseClick(dialog.LoadButton(), Qt::LeftButton);
        user.stop();
        QCOMPARE(steps, QStringList({"added", "chose"}));
        // Adding keeps the list's own symbols first and appends the new ones in the file's order.
        QCOMPARE(dialog.Editor()->toPlainText(), QString("IBM\nAMZN\nMETA\nKO\n"));
        QVERIFY(!dialog.Message()->isHidden());
        QCOMPARE(dialog.Message()->text(),
                 QString("Added 3 symbols; skipped 2: the heading \"Symbol\", 1 listed already."));
        // Typed in small letters, a symbol is kept in capitals.
        dialog.Editor()->appendPlainText("tsla");
        dialog.OkButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Watchlist(), TWatchlist({"IBM", "AMZN", "META", "KO", "TSLA"}));
    }

    void loadReplacesOrAdds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shown");
        // The file's order counts here; when adding, IBM keeps its old place and MSFT alone goes
        // to the end.
        QTest::newRow("replace") << int(TWatchlistDialog::Replace) << "MSFT\nIBM\n";
        QTest::newRow("add, a symbol listed already kept once")
            << int(TWatchlistDialog::Add) << "OLD\nIBM\nMSFT\n";
    }
    void loadReplacesOrAdds()
    {
        QFETCH(int, mode);
        QFETCH(QString, shown);
        const QString fileName = WriteFile("more.txt", "MSFT\nIBM\n");
        TWatchlistDialog dialog(TWatchlist({"OLD", "IBM"}));
        QVERIFY(dialog.LoadFile(fileName, TWatchlistDialog::TLoadMode(mode)));
        QCOMPARE(dialog.Editor()->toPlainText(), shown);
    }

    // The question comes only when there is something to replace, and its buttons answer it.
    void loadAsksWhetherToReplaceOrAdd_data()
    {
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<QString>("answer"); // the button's caption; empty: not asked
        QTest::addColumn<int>("mode");       // -1: cancelled
        // With nothing to replace, a mode must still come back: 0, not the -1 of a cancelled
        // question.
        QTest::newRow("empty list, not asked") << QStringList{} << QString() << 0;
        QTest::newRow("replace") << QStringList{"OLD"} << "Replace"
                                 << int(TWatchlistDialog::Replace);
        QTest::newRow("add") << QStringList{"OLD"} << "Add" << int(TWatchlistDialog::Add);
        QTest::newRow("cancel") << QStringList{"OLD"} << "Cancel" << -1;
    }
    void loadAsksWhetherToReplaceOrAdd()
    {
        QFETCH(QStringList, symbols);
        QFETCH(QString, answer);
        QFETCH(int, mode);
        std::vector<std::string> list;
        for (const QString &symbol : symbols)
            list.push_back(symbol.toStdString());
        // Braces again: in parentheses this would declare a function with a parameter named list.
        TWatchlistDialog dialog{TWatchlist(list)};
        dialog.show();
        bool asked = false;
        // The question runs its own event loop; it is answered once it is up.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the click, so the question is answered once. A caption that matches
            // no button would therefore leave the question open and the test waiting.
            poll.stop();
            asked = true;
            for (QAbstractButton *button : box->buttons())
                if (QString(button->text()).remove('&') == answer)
                    button->click();
        });
        poll.start(10);
        const std::optional<TWatchlistDialog::TLoadMode> chosen = dialog.AskLoadMode();
        QCOMPARE(asked, !answer.isEmpty());
        // AskLoadMode returns no value on Cancel, which the table writes as -1.
        QCOMPARE(chosen ? int(*chosen) : -1, mode);
    }

    // Tab leaves the text and Ctrl+Return confirms from anywhere, as does Return on the default
    // button; Return in the text starts a new line.
    void keyboardAloneEditsAndConfirms_data()
    {
        QTest::addColumn<QString>("confirm"); // ctrl-return, ctrl-enter, tab-return
        QTest::newRow("Ctrl+Return in the text") << "ctrl-return";
        QTest::newRow("Ctrl+Enter of the keypad") << "ctrl-enter";
        QTest::newRow("Tab to the buttons, then Return") << "tab-return";
    }
    void keyboardAloneEditsAndConfirms()
    {
        QFETCH(QString, confirm);
        TWatchlistDialog dialog(TWatchlist{});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.Editor()->setFocus();
        // Focus may arrive a little after it is asked for, so this waits for it before any key is
        // sent.
        QTRY_VERIFY(dialog.Editor()->hasFocus());
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QTest::keyClicks(dialog.Editor(), "AAPL");
        QTest::keyClick(dialog.Editor(), Qt::Key_Return);
        QTest::keyClicks(dialog.Editor(), "MSFT");
        // Return within the text has so far only begun a new line; the one acceptance counted
        // below must come from the confirming key.
        QCOMPARE(accepted.count(), 0);
        if (confirm == "ctrl-return") {
            QTest::keyClick(dialog.Editor(), Qt::Key_Return, Qt::ControlModifier);
        } else if (confirm == "ctrl-enter") {
            // The keypad's Enter has a key code of its own, apart from Return, so it needs its own
            // check.
            QTest::keyClick(dialog.Editor(), Qt::Key_Enter,
                            Qt::ControlModifier | Qt::KeypadModifier);
        } else {
            QTest::keyClick(dialog.Editor(), Qt::Key_Tab);
            QVERIFY(!dialog.Editor()->hasFocus());
            // Had Tab been taken as text, a tab character would stand after MSFT.
            QCOMPARE(dialog.Editor()->toPlainText(), QString("AAPL\nMSFT"));
            // Sent to whichever widget Tab led to, so the test doesn't depend on the order of the
            // buttons.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.Watchlist(), TWatchlist({"AAPL", "MSFT"}));
        QVERIFY(dialog.OkButton()->isDefault());
    }

    // An entry that is no symbol keeps the dialog open and says why; nothing else is lost.
    void confirmingRefusesALineThatIsNoSymbol()
    {
        TWatchlistDialog dialog(TWatchlist{});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.Editor()->setPlainText(QString("AAPL\n") + QString(65, 'L') + "\nA\u202eB\n");
        QTest::keyClick(dialog.Editor(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.Message()->isHidden());
        QCOMPARE(dialog.Message()->text(),
                 QString("Entries that cannot be kept: 1 longer than 64 bytes, 1 with control or "
                         "invisible characters, or not UTF-8. Correct or remove them."));
        // The same dialog confirms once the text is corrected: a refusal must leave it usable, and
        // the count of 1 shows that the first attempt was not accepted late.
        dialog.Editor()->setPlainText("AAPL\n");
        QTest::keyClick(dialog.Editor(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(accepted.count(), 1);
    }

    // Every button and the text's label have an Alt+letter, none shared.
    void acceleratorsAreUnique()
    {
        const TWatchlistDialog dialog(TWatchlist{});
        QSet<QKeySequence> taken;
        QStringList captions;
        for (QWidget *widget : dialog.findChildren<QWidget *>()) {
            QString text;
            // A label takes part only if it has a buddy, the widget its Alt+letter moves to; other
            // labels, and widgets that are no buttons, are passed over.
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
                text = label->text();
            else
                continue;
            // mnemonic() gives an empty sequence for a caption without an &, so the check below
            // catches a missing letter as well as a shared one.
            const QKeySequence letter = QKeySequence::mnemonic(text);
            QVERIFY2(!letter.isEmpty() && !taken.contains(letter), qPrintable(text));
            taken.insert(letter);
            captions << text;
        }
        // Guards against a loop that found next to nothing and so passed without checking much.
        QVERIFY2(captions.size() >= 4, qPrintable(captions.join(", ")));
    }
};

QTEST_MAIN(tst_WatchlistDialog)
#include "tst_WatchlistDialog.moc"
