#include "AlertWindowUnit.h"

#include "AlertWindowCatalog.h"
#include "BollingerGrid.h"
#include "FeedHealthView.h"
#include "GridCellPainter.h"
#include "MiscDebugWindows.h"
#include "QuickStrikeGrid.h"
#include "SymbolOnlyGrid.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include <array>

namespace {

// The text colour of each window, by number; invalid: the grid colours by sign.
const std::array<QColor, AlertWindowCount> TextColors = {
    QColor(255, 75, 75), QColor(100, 255, 100), QColor(), QColor(), QColor(), QColor(),
    QColor(255, 255, 0), QColor(0, 255, 255),
};

} // namespace

TAlertForm::TAlertForm(TMonotonicClock clock)
    : QWidget(nullptr, Qt::Window), m_clearPopup(new QMenu(this)),
      m_clearWindowMenuItem(m_clearPopup->addAction(QStringLiteral("Clear Window"))),
      m_state(std::move(clock))
{
    setWindowTitle(QStringLiteral("AlertForm"));
    setFont(AlertGridFont());
    resize(401, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    connect(m_clearWindowMenuItem, &QAction::triggered, this,
            &TAlertForm::ClearWindowMenuItemClick);
    connect(&m_expireBollingersTimer, &QTimer::timeout, this,
            &TAlertForm::ExpireBollingersTimerTimer);
    m_expireBollingersTimer.start(1000);
    m_bollingerHandOver.OnWakeUp = [this] {
        if (FBollingerGrid->RowsHeld())
            ++m_heldHandOvers;
        else
            FBollingerGrid->SetEntries(m_state.BollingerEntries().Entries());
    };
}

TAlertForm::~TAlertForm()
{
    // The program keeps its alert windows until its event loop has ended; a listening window
    // going earlier is a programming error.
    if (m_listening && QThread::currentThread()->loopLevel() > 0)
        ReportException(EAssertionFailed("Assertion failure", __FILE__, __LINE__),
                        "AlertWindowUnit, TAlertForm.FormDestroy");
}

TAlertCallback TAlertForm::Listener()
{
    m_listening = true;
    return [window = QPointer<TAlertForm>(this)](int WindowId, const std::string &Data) {
        if (window)
            window->ReceiveAlert(WindowId, Data);
    };
}

void TAlertForm::SetupWindow(int WindowId)
{
    const TAlertWindowInfo *info = AlertWindowInfo(WindowId);
    PRAVEL_ASSERT(info);
    const QColor &textColor = TextColors[std::size_t(WindowId - 1)];
    m_state.Setup(WindowId, info->Kind);
    m_caption = QString::fromLatin1(info->Caption);
    setWindowTitle(m_caption);
    switch (info->Kind) {
    case wkQuickStrike:
        CreateQuickStrikeGrid();
        FQuickStrikeGrid->SetTextColor(textColor);
        break;
    case wkBollinger:
        CreateBollingerGrid();
        break;
    case wkSymbolOnly:
        CreateSymbolOnlyGrid();
        FSymbolOnlyGrid->SetTextColor(textColor);
        break;
    }
}

void TAlertForm::CreateQuickStrikeGrid()
{
    FQuickStrikeGrid = new TQuickStrikeGrid(this);
    PlaceGrid(FQuickStrikeGrid);
    m_popupMenu = m_clearPopup;
}

void TAlertForm::CreateBollingerGrid()
{
    FBollingerGrid = new TBollingerGrid(this);
    PlaceGrid(FBollingerGrid);
}

void TAlertForm::CreateSymbolOnlyGrid()
{
    FSymbolOnlyGrid = new TSymbolOnlyGrid(this);
    PlaceGrid(FSymbolOnlyGrid);
    m_popupMenu = m_clearPopup;
}

void TAlertForm::PlaceGrid(TOwnerDrawGrid *grid)
{
    layout()->addWidget(grid);
    grid->show();
    connect(grid, &TOwnerDrawGrid::symbolClicked, this, &TAlertForm::symbolClicked);
    connect(grid, &TOwnerDrawGrid::rowsReleased, this, &TAlertForm::ReleaseHeldRows);
}

void TAlertForm::SetFeedHealth(const TFeedHealthStatus &Status)
{
    TOwnerDrawGrid *grid = Grid();
    if (!grid)
        return;
    if (!Status.IsStale()) {
        if (m_staleMark)
            m_staleMark->hide();
        setWindowTitle(m_caption);
        return;
    }
    const QString since = FeedHealthClock(Status.StaleSinceWall);
    if (!m_staleMark)
        m_staleMark = new TStaleRowsMark(grid);
    m_staleMark->SetText(QStringLiteral("Stale since %1: %2")
                             .arg(since, QString::fromStdString(FeedHealthText(Status))));
    m_staleMark->show();
    m_staleMark->raise();
    setWindowTitle(QStringLiteral("%1 (stale since %2)").arg(m_caption, since));
}

bool TAlertForm::RowsMarkedStale() const
{
    return m_staleMark && !m_staleMark->isHidden();
}

TOwnerDrawGrid *TAlertForm::Grid() const
{
    if (FQuickStrikeGrid)
        return FQuickStrikeGrid;
    if (FBollingerGrid)
        return FBollingerGrid;
    return FSymbolOnlyGrid;
}

void TAlertForm::ReleaseHeldRows()
{
    const int count = std::exchange(m_heldHandOvers, 0);
    if (count == 0)
        return;
    // The symbol-only ring moves one cell per hand-over; the lists need only the last one.
    if (FSymbolOnlyGrid)
        for (int i = 0; i < count; ++i)
            FSymbolOnlyGrid->SetEntries(m_state.SymbolOnlyEntries());
    else
        HandListToGrid();
}

void TAlertForm::ReceiveAlert(int WindowId, const std::string &Data)
{
    if (m_state.ReceiveAlert(WindowId, Data))
        HandListToGrid();
}

void TAlertForm::ClearWindow()
{
    if (m_state.ClearWindow())
        HandListToGrid();
}

void TAlertForm::ClearWindowMenuItemClick()
{
    ClearWindow();
}

void TAlertForm::ExpireBollingersTimerTimer()
{
    if (m_state.ExpireBollingers())
        HandListToGrid();
}

void TAlertForm::HandListToGrid()
{
    // The rows stay still under a pressed button; what came meanwhile shows at the release.
    if (const TOwnerDrawGrid *grid = Grid(); grid && grid->RowsHeld()) {
        ++m_heldHandOvers;
        return;
    }
    if (FQuickStrikeGrid)
        FQuickStrikeGrid->SetEntries(m_state.QuickStrikeEntries());
    else if (FBollingerGrid)
        // While the grid shares the sorted list, each change copies the part it touches, so a
        // burst of alerts in one turn hands the list over once, at the end of the turn and
        // before the grid paints. (The newest-first lists share without copies, and the
        // symbol-only ring moves one cell per hand-over, so those go at once.)
        m_bollingerHandOver.RequestWakeUp();
    else if (FSymbolOnlyGrid)
        FSymbolOnlyGrid->SetEntries(m_state.SymbolOnlyEntries());
}

void TAlertForm::AddContextMenuActions(const QList<QAction *> &actions)
{
    if (!m_popupMenu)
        m_popupMenu = new QMenu(this);
    else if (!m_popupMenu->isEmpty())
        m_popupMenu->addSeparator();
    m_popupMenu->addActions(actions);
}

void TAlertForm::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        event->ignore();
        return;
    }
    m_popupMenu->popup(event->globalPos());
}
