#include "ui/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_FileDialogFolder : public QObject
{
    Q_OBJECT

    // The documents folder where there is one, else the home folder; never the working folder.
    static QString Documents()
    {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileInfo(documents).isDir() ? documents : QDir::homePath();
    }

private slots:
    void startsInTheDocumentsThenWhereTheLastFileWas()
    {
        QTemporaryDir working;
        QVERIFY(QDir::setCurrent(working.path()));
        QCOMPARE(FileDialogFolder::Start(), Documents());
        QCOMPARE(FileDialogFolder::Start("a.csv"), QDir(Documents()).filePath("a.csv"));

        {
            QTemporaryDir chosen;
            FileDialogFolder::Remember(chosen.filePath("list.txt"));
            QCOMPARE(FileDialogFolder::Start(), chosen.path());
            QCOMPARE(FileDialogFolder::Start("a.csv"), chosen.filePath("a.csv"));
        }
        // A folder that is gone is no place to start.
        QCOMPARE(FileDialogFolder::Start(), Documents());
    }
};

QTEST_GUILESS_MAIN(tst_FileDialogFolder)
#include "tst_FileDialogFolder.moc"
