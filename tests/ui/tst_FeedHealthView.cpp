#include "GridTestSupport.h"
#include "pravel/alerts/FieldLimits.h"
#include "pravel/connection/MainConnection.h"
#include "ui/FeedHealthView.h"
#include "ui/StaleBanner.h"
#include "ui/grid/ShownText.h"
#include "ui/grid/SymbolOnlyGrid.h"
#include "ui/windows/AlertWindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocumentFragment>

#include <string>

namespace {

using TClock = TFeedHealth::TClock;

// The health after a walk through events, as the main connection would publish it.
TFeedHealthStatus HealthAfter(const QString &walk)
{
    TFeedHealth health(TMainConnection::PingInterval);
    TClock::time_point now{};
    for (const QString &event : walk.split(' ', Qt::SkipEmptyParts)) {
        now += std::chrono::seconds(1);
        if (event == "attempt")
            health.Attempt(now);
        else if (event == "answer")
            health.Answered(now);
        else if (event == "closed")
            health.Lost(now, TConnectionFailure::ClosedByServer);
        else if (event == "quiet") {
            // A minute of answered pings without an alert.
            now += TFeedHealth::QuietAfter;
            health.Answered(now);
            health.Tick(now);
        }
    }
    return health.Status();
}

// Pixels of the hatch anywhere below the grid's header.
bool ShowsHatch(TAlertWindow &form)
{
    const QImage image = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 40; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xff000000u) == TStaleRowsMark::HatchColor)
                return true;
    return false;
}

} // namespace

// What a tooltip shows: Qt renders it as markup only when it looks like markup.
QString ShownToolTip(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

class tst_FeedHealthView : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

private slots:
    void aWindowMarksItsRowsStaleWhileTheFeedIsNotCurrent_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("walk");
        QTest::addColumn<bool>("stale");

        for (const int window : {1, 3, 7}) {
            QTest::addRow("window %d, live", window) << window << "attempt answer" << false;
            QTest::addRow("window %d, quiet market", window)
                << window << "attempt answer quiet" << false;
            QTest::addRow("window %d, connecting at the start", window)
                << window << "attempt" << false;
            QTest::addRow("window %d, closed after being live", window)
                << window << "attempt answer closed" << true;
            QTest::addRow("window %d, retrying after the loss", window)
                << window << "attempt answer closed attempt" << true;
            QTest::addRow("window %d, live again", window)
                << window << "attempt answer closed attempt answer" << false;
        }
    }

    void aWindowMarksItsRowsStaleWhileTheFeedIsNotCurrent()
    {
        QFETCH(int, window);
        QFETCH(QString, walk);
        QFETCH(bool, stale);

        TAlertWindow form;
        form.SetupWindow(window);
        const QString caption = form.windowTitle();
        form.resize(401, 300);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const std::string field = "w_id=" + std::to_string(window) + "&symbol=AAPL&last=1";
        form.ReceiveAlert("PRAVEL-main\r\n" + field + "&action=add&dist_from_bb=1");
        // Marked once, then the walk: a mark must also go away when the feed is back.
        form.SetFeedHealth(HealthAfter("attempt answer closed"));
        const TFeedHealthStatus status = HealthAfter(walk);
        form.SetFeedHealth(status);
        // A turn of the event loop hands the row over.
        QCoreApplication::processEvents();

        QCOMPARE(ShowsHatch(form), stale);
        QCOMPARE(form.RowsMarkedStale(), stale);
        if (stale)
            QCOMPARE(form.windowTitle(),
                     caption + " (stale since " + FeedHealthClock(status.StaleSinceWall) + ")");
        else
            QCOMPARE(form.windowTitle(), caption);
    }

    // The words of a stale window stand on a line of their own under the grid: no cell lies
    // under them, whatever the kind of window and its size, and a break window's newest symbol,
    // in the last cell of a full wall, shows through the hatch alone.
    void theStaleBannerCoversNoCell_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QSize>("size");
        for (const int window : {1, 3, 7})
            for (const QSize size : {QSize(401, 300), QSize(250, 157), QSize(600, 483)})
                QTest::addRow("window %d, %dx%d", window, size.width(), size.height())
                    << window << size;
    }

    void theStaleBannerCoversNoCell()
    {
        QFETCH(int, window);
        QFETCH(QSize, size);
        // A pointer resting over the rows would hold them back.
        PointerAway();
        TAlertWindow form;
        form.SetupWindow(window);
        form.resize(size);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid *grid = form.Grid();
        int alerts = 0;
        const auto alert = [&] {
            form.ReceiveAlert("PRAVEL-main\r\nw_id=" + std::to_string(window) + "&symbol=S" +
                              std::to_string(++alerts) + "&last=1&action=add&dist_from_bb=1");
        };
        // More alerts than any of the sizes has cells: every row is filled.
        while (alerts < 120)
            alert();
        QTRY_VERIFY(grid->RowCount() > 2);
        const TFeedHealthStatus status = HealthAfter("attempt answer closed");
        form.SetFeedHealth(status);
        auto *banner = form.findChild<TStaleBanner *>();
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible());
        QVERIFY2(banner->Text().startsWith("Stale since " + FeedHealthClock(status.StaleSinceWall) +
                                           ": "),
                 qPrintable(banner->Text()));
        // The layout gives the banner its line on a later turn of the event loop.
        QTRY_VERIFY(grid->geometry().bottom() < banner->geometry().top());
        QVERIFY(banner->height() >= banner->fontMetrics().height());
        QVERIFY(form.rect().contains(banner->geometry()));

        const QRect shown = grid->viewport()->rect();
        const auto onForm = [&](const QRect &cell) {
            const QRect visible = cell & shown;
            return QRect(grid->viewport()->mapTo(&form, visible.topLeft()), visible.size());
        };
        int cells = 0;
        for (int col = 0; col < grid->ColCount(); ++col)
            for (int row = 0; row < grid->RowCount(); ++row) {
                const QRect cell = onForm(grid->CellRect(col, row));
                if (cell.isEmpty())
                    continue;
                ++cells;
                QVERIFY2(!cell.intersects(banner->geometry()),
                         qPrintable(QString("cell %1,%2").arg(col).arg(row)));
            }
        QVERIFY(cells > grid->ColCount());

        if (auto *wall = form.SymbolOnlyGrid()) {
            // The wall moves on until its newest symbol stands in its bottom row.
            const int dataRows = wall->RowCount() - TOwnerDrawGrid::FixedRows;
            while (wall->NewestCell() % dataRows != dataRows - 1)
                alert();
            const QRect newest =
                onForm(wall->CellRect(wall->NewestCell() / dataRows,
                                      TOwnerDrawGrid::FixedRows + wall->NewestCell() % dataRows));
            // The newest cell is inverted: the window's text colour as its background, with the
            // hatch's thin lines and the symbol over it.
            const QImage image = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
            int background = 0;
            for (int y = newest.top(); y <= newest.bottom(); ++y)
                for (int x = newest.left(); x <= newest.right(); ++x)
                    background += (image.pixel(x, y) | 0xff000000u) == wall->TextColor().rgb();
            QVERIFY2(background > newest.width() * newest.height() / 2,
                     qPrintable(QString("%1 of %2x%3")
                                    .arg(background)
                                    .arg(newest.width())
                                    .arg(newest.height())));
        }

        // Live again, the line goes and the grid takes its room back.
        form.SetFeedHealth(HealthAfter("attempt answer closed attempt answer"));
        QVERIFY(banner->isHidden());
        QTRY_COMPARE(grid->geometry().bottom(), form.rect().bottom());
    }

    void theIndicatorSaysTheStateAndSinceWhen_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<QString>("words");

        QTest::newRow("not logged in") << ""
                                       << "Not logged in";
        QTest::newRow("connecting") << "attempt"
                                    << "Connecting (attempt 1) since ";
        QTest::newRow("live") << "attempt answer"
                              << "Live since ";
        QTest::newRow("quiet") << "attempt answer quiet"
                               << "Quiet (no alerts) since ";
        QTest::newRow("disconnected") << "attempt answer closed attempt"
                                      << "Disconnected: closed by the server, retry 1 since ";
    }

    // A stop's reason is the server's own text: the indicator and its tooltip show it as it is.
    void aStopReasonShowsAsTextNotMarkup()
    {
        TFeedHealthStatus status;
        status.State = TFeedState::Stopped;
        status.Detail = "<b>Session &amp; expired</b>";
        TFeedHealthIndicator indicator;
        indicator.SetStatus(status);
        const QString shown = QStringLiteral("Stopped: <b>Session &amp; expired</b> since ");
        QVERIFY2(ShownToolTip(indicator.toolTip()).startsWith(shown),
                 qPrintable(indicator.toolTip()));
        QVERIFY2(QTextDocumentFragment::fromHtml(indicator.text()).toPlainText().contains(shown),
                 qPrintable(indicator.text()));
    }

    // A stop's reason of any length: the line shows what fits and says it is cut, the tooltip
    // and a click show all of it.
    void aLongStopReasonIsCutVisiblyAndShownWholeOnClick()
    {
        TFeedHealthStatus status;
        status.State = TFeedState::Stopped;
        status.Detail = std::string(MaxStatusBytes - 4, 'w') + " end";
        TFeedHealthIndicator indicator;
        indicator.resize(240, 30);
        indicator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&indicator));
        indicator.SetStatus(status);
        const QString words = FeedHealthWords(status);
        QVERIFY(words.endsWith(" end since " + FeedHealthClock(status.SinceWall)));
        const QString line = QTextDocumentFragment::fromHtml(indicator.text()).toPlainText();
        QVERIFY2(line.endsWith(QChar(0x2026)), qPrintable(line));
        QVERIFY(indicator.fontMetrics().horizontalAdvance(line) <= indicator.width());
        QCOMPARE(ShownToolTip(indicator.toolTip()).simplified(),
                 CutText(words, MaxShownChars).simplified());
        QTest::mouseClick(&indicator, Qt::LeftButton);
        QPlainTextEdit *whole = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->findChild<QPlainTextEdit *>("WholeText"))
                whole = window->findChild<QPlainTextEdit *>("WholeText");
        QVERIFY(whole);
        QCOMPARE(whole->toPlainText(), words);
        delete whole->window();
        // Wider, the line shows more.
        indicator.resize(480, 30);
        QTRY_VERIFY(QTextDocumentFragment::fromHtml(indicator.text()).toPlainText().size() >
                    line.size());
    }

    void theIndicatorSaysTheStateAndSinceWhen()
    {
        QFETCH(QString, walk);
        QFETCH(QString, words);
        const TFeedHealthStatus status = HealthAfter(walk);
        TFeedHealthIndicator indicator;
        indicator.SetStatus(status);
        const QString expected =
            status.State == TFeedState::Idle ? words : words + FeedHealthClock(status.SinceWall);
        // The tooltip is plain text set in a paragraph, so that no server word reads as markup.
        QCOMPARE(ShownToolTip(indicator.toolTip()), expected);
        QVERIFY2(indicator.text().contains(FeedHealthColor(status.State).name()),
                 qPrintable(indicator.text()));
        // However long the words, the indicator asks for no width of its own.
        QCOMPARE(indicator.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }
};

QTEST_MAIN(tst_FeedHealthView)
#include "tst_FeedHealthView.moc"
