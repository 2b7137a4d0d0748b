/*
 * Checks which Qt platform list is picked from the command line and the environment. Only a
 * Wayland session that also has an X display and no choice by the user gives "xcb;wayland"; the
 * other rows expect an empty string. A variable set to nothing counts as unset, for DISPLAY and
 * QT_QPA_PLATFORM alike.
 */
#include "ui/PreferredPlatform.h"

#include <QTest>

class tst_PreferredPlatform : public QObject
{
    Q_OBJECT

private slots:
    void aWaylandSessionGoesThroughXWaylandUnlessTheUserChose_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        const QStringList wayland{"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:1"};
        QTest::newRow("Wayland with XWayland") << wayland << QStringList() << "xcb;wayland";
        QTest::newRow("Wayland session type with XWayland")
            << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:0"} << QStringList()
            << "xcb;wayland";
        QTest::newRow("Wayland without XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-1"} << QStringList() << "";
        QTest::newRow("an empty X display is none")
            << QStringList{"WAYLAND_DISPLAY=wayland-1", "DISPLAY="} << QStringList() << "";
        QTest::newRow("X11") << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"} << QStringList()
                             << "";
        QTest::newRow("the user chose in the environment")
            << wayland + QStringList{"QT_QPA_PLATFORM=wayland"} << QStringList() << "";
        QTest::newRow("the user chose with -platform")
            << wayland << QStringList{"-platform", "wayland"} << "";
        QTest::newRow("the user chose with --platform")
            << wayland << QStringList{"--platform", "wayland"} << "";
        QTest::newRow("an empty choice is none")
            << wayland + QStringList{"QT_QPA_PLATFORM="} << QStringList() << "xcb;wayland";
    }

    void aWaylandSessionGoesThroughXWaylandUnlessTheUserChose()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        // Filled from the row alone, so the session the tests run in has no influence.
        QProcessEnvironment given;
        // Splits at the first "=": "DISPLAY=" becomes the name DISPLAY with an empty value.
        for (const QString &pair : environment)
            given.insert(pair.section('=', 0, 0), pair.section('=', 1));
        // The program's name goes first, as in a real argument list.
        QCOMPARE(PreferredPlatform(QStringList{"pravel-alerts"} + arguments, given), platform);
    }
};

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_PreferredPlatform)
#include "tst_PreferredPlatform.moc"
