#include "ui/SymbolConnector.h"

#include <QApplication>
#include <QClipboard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class tst_SymbolConnector : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsFolder;

    static QSettings Stored()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, "Zantiq", "Pravel Alerts");
    }

private slots:
    void initTestCase()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsFolder.path());
    }

    void init()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Zantiq", "Pravel Alerts");
        settings.clear();
        QApplication::clipboard()->setText("before");
    }

    void linkResultTellsWhereTheSymbolWent_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("clipboardText");
        QTest::newRow("clipboard chosen") << true << true << 1 << "AAPL";
        QTest::newRow("nothing chosen") << true << false << 0 << "before";
        QTest::newRow("inactive connector") << false << true << 0 << "before";
    }

    void linkResultTellsWhereTheSymbolWent()
    {
        QFETCH(bool, active);
        QFETCH(bool, clipboard);
        QFETCH(int, result);
        QFETCH(QString, clipboardText);
        SymbolConnector connector(nullptr);
        connector.SetActive(active);
        connector.SetCopiesToClipboard(clipboard);
        connector.SetSymbol("AAPL");
        connector.Link();
        QCOMPARE(connector.LinkResult(), result);
        QCOMPARE(QApplication::clipboard()->text(), clipboardText);
    }

    void programThatCannotStartRaises()
    {
        SymbolConnector connector(nullptr);
        connector.SetActive(true);
        connector.SetStartsProgram(true);
        connector.SetProgram(m_settingsFolder.filePath("no-such-program"));
        connector.SetSymbol("AAPL");
        QVERIFY_THROWS_EXCEPTION(EConnectorError, connector.Link());
    }

    void programSwitchedOnWithoutAProgramIsNoDestination()
    {
        SymbolConnector connector(nullptr);
        connector.SetActive(true);
        connector.SetStartsProgram(true);
        connector.SetProgram("   ");
        connector.SetSymbol("AAPL");
        connector.Link();
        QCOMPARE(connector.LinkResult(), 0);
    }

    void choicesPersistInTheirOwnGroup()
    {
        {
            SymbolConnector connector(nullptr);
            connector.SetCopiesToClipboard(true);
            connector.SetStartsProgram(true);
            connector.SetProgram("/usr/local/bin/send-to-chart");
            connector.SetArguments("--window 2");
        }
        QSettings settings = Stored();
        QCOMPARE(settings.childGroups(), QStringList{"SymbolConnector"});
        QCOMPARE(settings.value("SymbolConnector/Program").toString(),
                 QString("/usr/local/bin/send-to-chart"));

        SymbolConnector restored(nullptr);
        QVERIFY(restored.CopiesToClipboard());
        QVERIFY(restored.StartsProgram());
        QCOMPARE(restored.Program(), QString("/usr/local/bin/send-to-chart"));
        QCOMPARE(restored.Arguments(), QString("--window 2"));
        QVERIFY(!restored.Active());
    }

    void startsWithNothingChosen()
    {
        SymbolConnector connector(nullptr);
        QVERIFY(!connector.CopiesToClipboard());
        QVERIFY(!connector.StartsProgram());
        QVERIFY(connector.Program().isEmpty());
    }
};

QTEST_MAIN(tst_SymbolConnector)
#include "tst_SymbolConnector.moc"
