#include "ui/windows/WatchlistDialog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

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
        const TWatchlistDialog dialog(TWatchlist({"AAPL", "BRK B"}));
        QCOMPARE(dialog.Editor()->toPlainText(), QString("AAPL\nBRK B\n"));
        QCOMPARE(dialog.Watchlist(), TWatchlist({"AAPL", "BRK B"}));
    }

    void loadsAPlainTextFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one symbol a line") << QByteArray("AAPL\nMSFT\n") << "AAPL\nMSFT\n";
        QTest::newRow("an editor's CR LF, mark and blanks")
            << QByteArray("\xEF\xBB\xBF"
                          " AAPL \r\n\r\nMSFT\r\nAAPL\r\n")
            << "AAPL\nMSFT\n";
        QTest::newRow("empty file") << QByteArray() << QString();
    }
    void loadsAPlainTextFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        const QString fileName = m_dir.filePath(QTest::currentDataTag());
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        TWatchlistDialog dialog(TWatchlist({"OLD"}));
        QVERIFY(dialog.LoadFile(fileName));
        QCOMPARE(dialog.Editor()->toPlainText(), shown);
        QVERIFY(dialog.Message()->isHidden());
    }

    // A file the dialog cannot take says why and leaves the text as it was.
    void refusesWhatItCannotTake_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size"); // -1: no file
        QTest::newRow("missing file") << "missing.txt" << qint64(-1);
        QTest::newRow("a file larger than any watchlist")
            << "huge.txt" << TWatchlistDialog::MaxFileSize + 1;
        QTest::newRow("a folder") << "." << qint64(-1);
    }
    void refusesWhatItCannotTake()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        const QString fileName = m_dir.filePath(name);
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

    // Lines that can never be an alert's symbol, and symbols past the cap, are left out of a
    // file, and the dialog says how many.
    void loadedFileKeepsOnlySymbols_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept");     // negative: fewer than that many
        QTest::addColumn<QString>("said"); // empty: no message
        QTest::newRow("control characters and an overlong line")
            << QByteArray("AAPL\nBE\x1bL\nT\tAB\n") + QByteArray(65, 'L') + "\n" +
                   QByteArray(64, 'K') + "\n"
            << 2 << "3 line(s) are no symbols";
        QTest::newRow("a bidirectional override")
            << QByteArray("\xE2\x80\xAEMSFT\nIBM\n") << 1 << "1 line(s)";
        QTest::newRow("one over the cap")
            << Lines(TWatchlist::MaxSymbols + 1, "S") << TWatchlist::MaxSymbols
            << "at most 10000 symbols; 1 more";
        QTest::newRow("within the cap, nothing said")
            << Lines(TWatchlist::MaxSymbols, "S") << TWatchlist::MaxSymbols << QString();
        QTest::newRow("random bytes") << [] {
            QByteArray noise;
            quint32 state = 12345;
            for (int n = 0; n < 256 * 1024; ++n) {
                state = state * 1664525u + 1013904223u;
                noise += char(state >> 24);
            }
            return noise;
        }() << -64 << "are no symbols"; // of about a thousand lines
    }
    void loadedFileKeepsOnlySymbols()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        QFETCH(QString, said);
        const QString fileName = WriteFile("list.txt", content);
        QVERIFY(!fileName.isEmpty());
        TWatchlistDialog dialog(TWatchlist{});
        QVERIFY(dialog.LoadFile(fileName));
        if (kept >= 0)
            QCOMPARE(dialog.Watchlist().size(), kept);
        else
            QVERIFY2(dialog.Watchlist().size() < -kept, qPrintable(dialog.Editor()->toPlainText()));
        QCOMPARE(dialog.Message()->isHidden(), said.isEmpty());
        QVERIFY2(dialog.Message()->text().contains(said), qPrintable(dialog.Message()->text()));
    }

    void loadReplacesOrAdds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shown");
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
        TWatchlistDialog dialog{TWatchlist(list)};
        dialog.show();
        bool asked = false;
        // The question runs its own event loop; it is answered once it is up.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            asked = true;
            for (QAbstractButton *button : box->buttons())
                if (QString(button->text()).remove('&') == answer)
                    button->click();
        });
        poll.start(10);
        const std::optional<TWatchlistDialog::TLoadMode> chosen = dialog.AskLoadMode();
        QCOMPARE(asked, !answer.isEmpty());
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
        QTRY_VERIFY(dialog.Editor()->hasFocus());
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QTest::keyClicks(dialog.Editor(), "AAPL");
        QTest::keyClick(dialog.Editor(), Qt::Key_Return);
        QTest::keyClicks(dialog.Editor(), "MSFT");
        QCOMPARE(accepted.count(), 0);
        if (confirm == "ctrl-return") {
            QTest::keyClick(dialog.Editor(), Qt::Key_Return, Qt::ControlModifier);
        } else if (confirm == "ctrl-enter") {
            QTest::keyClick(dialog.Editor(), Qt::Key_Enter,
                            Qt::ControlModifier | Qt::KeypadModifier);
        } else {
            QTest::keyClick(dialog.Editor(), Qt::Key_Tab);
            QVERIFY(!dialog.Editor()->hasFocus());
            QCOMPARE(dialog.Editor()->toPlainText(), QString("AAPL\nMSFT"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(dialog.Watchlist(), TWatchlist({"AAPL", "MSFT"}));
        QVERIFY(dialog.OkButton()->isDefault());
    }

    // A line that is no symbol keeps the dialog open and says why; nothing else is lost.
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
        QVERIFY2(dialog.Message()->text().contains("2 line(s)"),
                 qPrintable(dialog.Message()->text()));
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
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
                text = label->text();
            else
                continue;
            const QKeySequence letter = QKeySequence::mnemonic(text);
            QVERIFY2(!letter.isEmpty() && !taken.contains(letter), qPrintable(text));
            taken.insert(letter);
            captions << text;
        }
        QVERIFY2(captions.size() >= 4, qPrintable(captions.join(", ")));
    }
};

QTEST_MAIN(tst_WatchlistDialog)
#include "tst_WatchlistDialog.moc"
