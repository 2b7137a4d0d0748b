/*
 * Checks where the eight alert windows go when no place is saved for them. The placing function is
 * first called directly with made-up screens and main window frames, then a whole main window is
 * built from a settings file that holds a place for one window only. The second part depends on
 * main, which describes a screen to the offscreen platform before the application is created.
 */
#include "GridTestSupport.h"
#include "ui/FirstRunLayout.h"
#include "ui/windows/MainWindow.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_FirstRunLayout : public QObject
{
    Q_OBJECT

private slots:
    // "tiled" means that no two windows overlap. "clearOfMain" is compared for each window in
    // turn, so false demands that every one of them touches the main window, not just some.
    void windowsNeverPileUpNorCoverTheMainWindow_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("mainFrame");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("tiled");
        QTest::addColumn<bool>("clearOfMain");

        const QSize designed(401, 480);
        QTest::newRow("wide screen, main window top left")
            << QRect(0, 0, 2560, 1440) << QRect(70, 123, 353, 235) << designed << true << true;
        QTest::newRow("screen with a panel on top")
            << QRect(0, 32, 2560, 1408) << QRect(0, 32, 353, 235) << designed << true << true;
        // Three windows of 401 fit across 1280 and two of 480 fit down 1024, so six at most can
        // stand apart and eight must overlap.
        QTest::newRow("1280 by 1024: cascade beside the main window")
            << QRect(0, 0, 1280, 1024) << QRect(70, 123, 353, 235) << designed << false << true;
        // The main window ends at 900 + 353 = 1253, which leaves 27 pixels on its right but 900 on
        // its left.
        QTest::newRow("main window at the right edge: cascade left of it")
            << QRect(0, 0, 1280, 1024) << QRect(900, 100, 353, 235) << designed << false << true;
        QTest::newRow("second screen to the right of the first")
            << QRect(1920, 0, 2560, 1440) << QRect(1990, 123, 353, 235) << designed << true << true;
        QTest::newRow("screen smaller than a window")
            << QRect(0, 0, 640, 400) << QRect(0, 0, 353, 235) << designed << false << false;
    }

    void windowsNeverPileUpNorCoverTheMainWindow()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, mainFrame);
        QFETCH(QSize, window);
        QFETCH(bool, tiled);
        QFETCH(bool, clearOfMain);

        const std::vector<QPoint> places = FirstRunPlaces(area, mainFrame, window, 8);
        QCOMPARE(places.size(), 8u);
        bool overlapping = false;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const QRect rect(places[i], window);
            QVERIFY2(area.contains(rect.topLeft()), qPrintable(QString::number(i)));
            // On a screen smaller than a window, here 400 high against 480, only the top left
            // corner can be required to lie inside.
            if (area.width() >= window.width() && area.height() >= window.height())
                QVERIFY(area.contains(rect));
            QCOMPARE(!rect.intersects(mainFrame), clearOfMain);
            for (std::size_t j = 0; j < i; ++j) {
                QVERIFY2(places[j] != places[i], "two windows on one spot");
                overlapping = overlapping || rect.intersects(QRect(places[j], window));
            }
        }
        QCOMPARE(!overlapping, tiled);
    }

    // Where places are known (here the offscreen platform), the main window's first run tiles its
    // windows; a saved place still wins.
    void theFirstRunUsesTheLayoutAndASavedPlaceWins()
    {
        QVERIFY(WindowPlacesAreKnown());
        // Shows that the screen described in main was taken up; the places below depend on its
        // size.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
        QTemporaryDir directory;
        const QString file = directory.filePath("settings.ini");
        {
            // The block closes the file, so its text is on disk before the main window reads it.
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::WriteOnly));
            saved.write("[Window5]\nLeft=11\nTop=22\nWidth=300\nHeight=200\n");
        }
        TMainWindow form(file);
        std::vector<QPoint> places;
        for (TAlertWindow *window : form.AlertWindows()) {
            const QPoint place = window->pos();
            // The saved place is exempt from the checks below: it is kept even if it lies over the
            // main window.
            if (window->Tag() == 5) {
                QCOMPARE(window->geometry().size(), QSize(300, 200));
                QCOMPARE(place, QPoint(11, 22));
                continue;
            }
            QVERIFY(!QRect(place, window->size()).intersects(form.frameGeometry()));
            QVERIFY(std::find(places.begin(), places.end(), place) == places.end());
            places.push_back(place);
        }
    }
};

// A screen of the common 1920 by 1080, where the eight windows are tiled beside the main
// window, instead of the offscreen platform's small default.
int main(int argc, char **argv)
{
    QTemporaryDir directory;
    const QString config = directory.filePath("screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920,
                                "height": 1080, "logicalDpi": 96}]})");
    file.close();
    // Qt reads this variable while QApplication is constructed, so it must be set before, and the
    // configuration file must already be written and closed.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication application(argc, argv);
    tst_FirstRunLayout test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_FirstRunLayout.moc"
