#include "ui/WatchlistDialog.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

class tst_WatchlistDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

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
};

QTEST_MAIN(tst_WatchlistDialog)
#include "tst_WatchlistDialog.moc"
