/*
 * Shows the alerts of a history model in an owner-drawn grid, with selection of several rows and
 * older rows loaded on demand. A data row is the grid row less FixedRows, and the vertical scroll
 * bar's value is the data row at the top of the screen. Model signals drive Reset and
 * RowsInserted, which resize the grid and keep selection and view in step. Scrolling, resizing and
 * insertions end in FetchIfNear, which asks the model for more. Selection is held by record id,
 * while the current row and the anchor are row numbers and must be shifted when rows arrive above
 * them.
 */
#include "ui/grid/HistoryGrid.h"

#include "journal/TypedTime.h"
#include "pravel/alerts/AlertTable.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "pravel/history/HistoryModel.h"
#include "ui/grid/AlertCells.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>

namespace {

// The widths of the columns every window kind shares are measured for the same texts as in the
// windows' grids, so that an alert's cells look the same in both.
const std::array<const char *, HistoryColumnCount> Samples = {
    "0000-00-00 00:00:00",
    "Bollinger Short (NASDAQ)",
    AlertCells::QuickStrikeSamples[0],
    AlertCells::QuickStrikeSamples[1],
    AlertCells::QuickStrikeSamples[2],
    AlertCells::QuickStrikeSamples[3],
    AlertCells::QuickStrikeSamples[4],
    AlertCells::BollingerSamples[3],
    AlertCells::QuickStrikeSamples[5],
    "delete",
};

// The column of the window's own grid that a history column shows; -1 where it has none.
int QuickStrikeColumn(int column)
{
    switch (column) {
    case hcSymbol:
        return 0;
    case hcLast:
        return 1;
    case hcChg:
        return 2;
    case hcPercentChg:
        return 3;
    case hcDivrg:
        return 4;
    case hcTime:
        return 5;
    default:
        return -1;
    }
}

// Percent change, divergence and time have no counterpart here: they give -1, and DrawCell leaves
// those cells with their background alone.
int BollingerColumn(int column)
{
    switch (column) {
    case hcSymbol:
        return 0;
    case hcLast:
        return 1;
    case hcChg:
        return 2;
    case hcBBand:
        return 3;
    default:
        return -1;
    }
}

} // namespace

THistoryGrid::THistoryGrid(QWidget *owner) : TOwnerDrawGrid(owner), m_painter(font())
{
    setFocusPolicy(Qt::StrongFocus);
    SetColCount(HistoryColumnCount);
    SetRowCount(2);
    SetColSizing(true);
    if (owner)
        FitToFont();
}

// The base calls this on a font change as well, so a zoom step replaces column widths the user
// dragged by the sample widths at the new font.
void THistoryGrid::FitToFont()
{
    m_painter = TGridCellPainter(font());
    SizeRowsToFont();
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, SampleColWidth(Samples[std::size_t(col)]));
}

void THistoryGrid::SetModel(THistoryModel *model)
{
    m_model = model;
    connect(model, &QAbstractItemModel::modelReset, this, &THistoryGrid::Reset);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { RowsInserted(first, last); });
    // Takes in the rows the model already holds, for which no signal will come.
    Reset();
}

// The base keeps at least one row under the header, so an empty model still leaves a blank row
// that RowAt and DrawCell must tell from data.
void THistoryGrid::Reset()
{
    m_selected.clear();
    m_current = m_anchor = -1;
    verticalScrollBar()->setValue(0);
    SetRowCount((m_model ? m_model->rowCount() : 0) + FixedRows);
}

void THistoryGrid::RowsInserted(int first, int last)
{
    const int count = last - first + 1;
    QScrollBar *bar = verticalScrollBar();
    const int top = bar->value();
    SetRowCount(m_model->rowCount() + FixedRows);
    // Rows appended by a fetch have first > 0 and move nothing. When all the rows are new, the
    // model was empty before and there is nothing to shift either.
    if (first == 0 && m_model->rowCount() > count) {
        // Newer alerts came in at the top: the selection stays with its rows, and a view
        // scrolled away from the top keeps showing the rows it showed.
        if (m_current >= 0)
            m_current += count;
        if (m_anchor >= 0)
            m_anchor += count;
        if (top > 0) {
            // SetRowCount lets the scroll range follow later, so the maximum may still be the old
            // one and would cut the value short. With 3 rows added at top 10 and a maximum of 12,
            // it is raised to 13 first.
            bar->setMaximum(std::max(bar->maximum(), top + count));
            bar->setValue(top + count);
        }
    }
    FetchIfNear();
}

// Fetches once less than about half a page is left below the screen. With 21 visible rows, a page
// of 100 and a top row of 30, 30 + 21 + 50 = 101 reaches a row count of 101. Each insertion calls
// this again, so fetching goes on until enough rows are held or the model has no more.
void THistoryGrid::FetchIfNear()
{
    if (!m_model || !m_model->canFetchMore())
        return;
    const int visibleRows = viewport()->height() / std::max(1, DefaultRowHeight()) + 1;
    if (TopRow() + visibleRows + m_model->PageSize() / 2 >= RowCount())
        m_model->fetchMore();
}

void THistoryGrid::resizeEvent(QResizeEvent *event)
{
    TOwnerDrawGrid::resizeEvent(event);
    FetchIfNear();
}

void THistoryGrid::scrollContentsBy(int dx, int dy)
{
    TOwnerDrawGrid::scrollContentsBy(dx, dy);
    FetchIfNear();
}

int THistoryGrid::RowAt(QPoint viewportPoint) const
{
    int col = 0;
    int row = 0;
    if (!m_model || !MouseToCell(viewportPoint, col, row) || row < FixedRows ||
        row - FixedRows >= m_model->rowCount())
        return -1;
    return row - FixedRows;
}

bool THistoryGrid::IsSelected(int row) const
{
    return m_model && row >= 0 && row < m_model->rowCount() &&
           m_selected.count(m_model->Record(row).Id) != 0;
}

// Walks the model rather than the id set, which has no order; an id the model does not hold is
// left out.
std::vector<int> THistoryGrid::SelectedRows() const
{
    std::vector<int> rows;
    if (!m_model || m_selected.empty())
        return rows;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (IsSelected(row))
            rows.push_back(row);
    return rows;
}

// Shift selects from the anchor to the row and leaves the anchor in place: with anchor 4, Shift at
// 7 gives 4 to 7, then Shift at 2 gives 2 to 4. Ctrl with Shift adds the range to what is
// selected. Ctrl alone toggles the row and, like a plain click, moves the anchor there.
void THistoryGrid::SelectRow(int row, Qt::KeyboardModifiers modifiers)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const qint64 id = m_model->Record(row).Id;
    if (modifiers & Qt::ShiftModifier) {
        if (!(modifiers & Qt::ControlModifier))
            m_selected.clear();
        const int from = m_anchor >= 0 ? std::min(m_anchor, m_model->rowCount() - 1) : row;
        for (int r = std::min(from, row); r <= std::max(from, row); ++r)
            m_selected.insert(m_model->Record(r).Id);
    } else if (modifiers & Qt::ControlModifier) {
        if (!m_selected.erase(id))
            m_selected.insert(id);
        m_anchor = row;
    } else {
        m_selected = {id};
        m_anchor = row;
    }
    m_current = row;
    ScrollTo(row);
    viewport()->update();
}

// Takes only the rows fetched so far; rows loaded later are not selected. The current row and the
// anchor stay.
void THistoryGrid::SelectAll()
{
    if (!m_model)
        return;
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_selected.insert(m_model->Record(row).Id);
    viewport()->update();
}

// Scrolls by the least that shows the row in full. With 9 full rows and the top at 0, row 12 sets
// the value to 4, showing 4 to 12.
void THistoryGrid::ScrollTo(int row)
{
    QScrollBar *bar = verticalScrollBar();
    const int fullyVisible =
        std::max(1, viewport()->height() / std::max(1, DefaultRowHeight()) - FixedRows);
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + fullyVisible) {
        // The range may lag behind the row count until the next paint, and setValue would stop at
        // the old maximum.
        bar->setMaximum(std::max(bar->maximum(), row - fullyVisible + 1));
        bar->setValue(row - fullyVisible + 1);
    }
}

void THistoryGrid::mousePressEvent(QMouseEvent *event)
{
    // The base notes the pressed symbol here, which its release handler needs to link it.
    TOwnerDrawGrid::mousePressEvent(event);
    const int row = RowAt(event->position().toPoint());
    if (row < 0)
        return;
    // A right click keeps a selection it falls in, for the menu to act on.
    if (event->button() == Qt::RightButton && IsSelected(row))
        return;
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        SelectRow(row, event->button() == Qt::LeftButton ? event->modifiers() : Qt::NoModifier);
}

void THistoryGrid::keyPressEvent(QKeyEvent *event)
{
    if (!m_model || m_model->rowCount() == 0) {
        TOwnerDrawGrid::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const int last = m_model->rowCount() - 1;
    // One row less than fits, so that a row of the old page stays in view.
    const int page =
        std::max(1, viewport()->height() / std::max(1, DefaultRowHeight()) - FixedRows - 1);
    const int current = std::max(m_current, 0);
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Down:
        target = m_current < 0 ? 0 : current + 1;
        break;
    case Qt::Key_Up:
        target = current - 1;
        break;
    case Qt::Key_PageDown:
        target = current + page;
        break;
    case Qt::Key_PageUp:
        target = current - page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    default:
        // The base handles the menu key, Shift+F10, Escape and F5.
        TOwnerDrawGrid::keyPressEvent(event);
        return;
    }
    // Only Shift is passed on, so Ctrl with an arrow moves the selection as the arrow alone does
    // instead of toggling a row.
    SelectRow(std::clamp(target, 0, last), event->modifiers() & Qt::ShiftModifier);
}

void THistoryGrid::DrawCell(QPainter &canvas, int col, int row, const QRect &rect,
                            TGridDrawState state)
{
    const int index = row - FixedRows;
    // The header and the blank rows past the data end here, before Record is asked for a row it
    // does not have.
    if (state.Fixed || !m_model || index >= m_model->rowCount()) {
        const QRect inner = m_painter.BeginCell(canvas, rect, state.Fixed ? FixedColor() : Color(),
                                                state.Fixed, palette(), state.Ground, state.Shown);
        if (state.Fixed)
            m_painter.DrawFitted(canvas, inner, HistoryTitles()[std::size_t(col)].Written(),
                                 Qt::black, TGridCellPainter::Centred);
        return;
    }
    const TJournalRecord &record = m_model->Record(index);
    const QColor windowColor = AlertCells::WindowTextColor(record.WindowId);
    // A Bollinger window colours its numbers by sign and its other texts white.
    const QColor text = windowColor.isValid() ? windowColor : AlertCells::SignColor(0);
    // The Active group keeps the highlight the same when the window loses the focus.
    const QColor background =
        IsSelected(index) ? palette().color(QPalette::Active, QPalette::Highlight) : Color();
    const QRect inner =
        m_painter.BeginCell(canvas, rect, background, false, palette(), state.Ground, state.Shown);
    // These columns are drawn alike for every window kind; the others depend on the record's kind
    // below.
    switch (col) {
    case hcReceived:
        m_painter.DrawWhole(canvas, inner, ReceivedText(record), text);
        return;
    case hcWindow: {
        const TAlertWindowInfo *window = AlertWindowInfo(record.WindowId);
        m_painter.DrawFitted(canvas, inner,
                             window ? window->Caption : std::to_string(record.WindowId), text,
                             TGridCellPainter::Left);
        return;
    }
    case hcAction:
        m_painter.DrawFitted(canvas, inner, record.Action, text, TGridCellPainter::Left);
        return;
    }
    if (record.Kind == wkBollinger) {
        if (const int column = BollingerColumn(col); column >= 0)
            AlertCells::DrawBollinger(
                m_painter, canvas, inner, column,
                {record.Symbol, record.Last, record.PrevClose, record.DistFromBB, {}});
        return;
    }
    const int column = QuickStrikeColumn(col);
    // A break window shows the symbol alone.
    if (column < 0 || (record.Kind == wkSymbolOnly && column != 0))
        return;
    AlertCells::DrawQuickStrike(
        m_painter, canvas, inner, column,
        {record.Symbol, record.Last, record.PrevClose, record.SmaDivergence, record.Time}, text);
}

// The reference holds until a later call clears the map, so it is to be used at once. Clearing
// comes before the insertion, or it would destroy the text about to be returned.
const std::string &THistoryGrid::ReceivedText(const TJournalRecord &record)
{
    // A few screens' worth; scrolling through a long history starts it again now and then.
    if (m_receivedTexts.size() > 4096)
        m_receivedTexts.clear();
    auto [it, added] = m_receivedTexts.try_emplace(record.Id);
    if (added)
        it->second = ReceivedLocalText(record.ReceivedUs).toStdString();
    return it->second;
}

// The column is ignored: every cell of a row gives the address of the same string. The base
// compares these addresses, not the texts, to find how far an entry reaches, so a copy per cell
// would break its outline into single cells.
const std::string *THistoryGrid::SymbolAt(int, int row) const
{
    const int index = row - FixedRows;
    if (!m_model || index < 0 || index >= m_model->rowCount())
        return nullptr;
    return &m_model->Record(index).Symbol;
}
