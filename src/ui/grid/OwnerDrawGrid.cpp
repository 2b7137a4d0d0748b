#include "ui/grid/OwnerDrawGrid.h"

#include "ui/grid/PaintingBaseline.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <deque>
#include <utility>

namespace {

// Room around a sample text in a column, as a 3D grid leaves it.
constexpr int ColumnPadding = 16;
// Room above and below a line of text in a row.
constexpr int RowPadding = 4;

// How far from a column border in the header a press still grabs it.
constexpr int BorderGrip = 2;

// After this many frames in a row with changes, a grid paints at the pace of whole repaints.
constexpr int BusyFrames =
    TOwnerDrawGrid::FullRepaintIntervalMs / TOwnerDrawGrid::RepaintIntervalMs;

// The painting engine hands a fill of more than 96 lines to several threads; waking them costs
// more CPU time than the fill takes.
constexpr int FillBandHeight = 64;

// Past this many marked rows or cells a grid repaints whole.
constexpr std::size_t MostDirtyCells = 64;

// Grids due for a repaint, painted one per turn of the event loop: eight busy windows painted in
// one turn would keep the loop from everything else for all their paints at once.
class TRepaintQueue : public QObject
{
public:
    static void Add(TOwnerDrawGrid *grid)
    {
        static QPointer<TRepaintQueue> queue;
        if (!queue)
            queue = new TRepaintQueue(QCoreApplication::instance());
        if (std::find(queue->m_waiting.begin(), queue->m_waiting.end(), grid) ==
            queue->m_waiting.end())
            queue->m_waiting.emplace_back(grid);
        queue->m_nextTurn.RequestWakeUp();
    }

private:
    explicit TRepaintQueue(QObject *owner) : QObject(owner)
    {
        m_nextTurn.OnWakeUp = [this] {
            while (!m_waiting.empty()) {
                const QPointer<TOwnerDrawGrid> grid = m_waiting.front();
                m_waiting.pop_front();
                if (grid) {
                    grid->PaintChanges();
                    break;
                }
            }
            if (!m_waiting.empty())
                m_nextTurn.RequestWakeUp();
        };
    }

    std::deque<QPointer<TOwnerDrawGrid>> m_waiting;
    TWakeMeSoon m_nextTurn;
};

// A busy list changes its length many times a second, mostly by too little to move the slider by
// a pixel; the scroll bar then looks as it did and is not painted again.
class TQuietScrollBar : public QScrollBar
{
public:
    TQuietScrollBar() : QScrollBar(Qt::Vertical) {}

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderRangeChange && m_shown && *m_shown == Look() && !PaintingBaseline::On())
            return;
        QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent *event) override
    {
        m_shown = Look();
        QScrollBar::paintEvent(event);
    }

private:
    // What a change of the range can alter on screen: where the slider is, and whether the
    // value sits at either end (a style may show an arrow as unusable there).
    struct TLook
    {
        QRect Slider;
        bool AtMinimum;
        bool AtMaximum;
        bool operator==(const TLook &) const = default;
    };

    TLook Look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum()};
    }

    std::optional<TLook> m_shown;
};

} // namespace

TOwnerDrawGrid::TOwnerDrawGrid(QWidget *owner)
    : QAbstractScrollArea(owner), m_colWidths(5, m_defaultColWidth)
{
    setVerticalScrollBar(new TQuietScrollBar);
    // Columns a larger zoom or a drag makes wider than the window stay reachable.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    // The keys that pick an entry come to the grid.
    setFocusPolicy(Qt::StrongFocus);
    // Every paint fills what it repaints.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    UpdateScrollRange();
    m_scrollRangeUpdate.OnWakeUp = [this] {
        if (std::exchange(m_scrollRangePending, false))
            UpdateScrollRange();
    };
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        if (!std::exchange(m_repaintPending, false)) {
            m_busyFrames = 0;
            return;
        }
        ++m_busyFrames;
        ScheduleRepaint();
    });
    m_linkOutline.setSingleShot(true);
    m_linkOutline.setInterval(LinkOutlineMs);
    connect(&m_linkOutline, &QTimer::timeout, this, [this] {
        viewport()->update(CellRect(m_pressedCol, m_pressedRow));
        HoldMayHaveEnded();
    });
    // Back at the top, a scrolled list shows what came meanwhile.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == 0)
            HoldMayHaveEnded();
    });
}

bool TOwnerDrawGrid::RowsHeld() const
{
    return m_leftButtonHeld || m_linkOutline.isActive() || m_menuOpen || HasSelection() ||
           (m_holdUnderPointer && (m_pointerOver || verticalScrollBar()->value() > 0));
}

void TOwnerDrawGrid::HoldMayHaveEnded()
{
    if (!RowsHeld())
        emit rowsReleased();
}

void TOwnerDrawGrid::SetHoldsUnderPointer(bool on)
{
    m_holdUnderPointer = on;
    HoldMayHaveEnded();
}

void TOwnerDrawGrid::SetMenuOpen(bool open)
{
    m_menuOpen = open;
    if (open)
        return;
    // The menu took the pointer while it was open: whether it rests over the rows now is where
    // it is, not the last enter or leave the rows saw.
    m_pointerOver =
        isVisible() && viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos()));
    HoldMayHaveEnded();
}

void TOwnerDrawGrid::SetWaiting(int count)
{
    m_waiting = std::max(count, 0);
    if (m_waiting == 0) {
        if (m_waitingMark)
            m_waitingMark->hide();
        return;
    }
    if (!m_waitingMark) {
        m_waitingMark = new QLabel(viewport());
        m_waitingMark->setTextFormat(Qt::PlainText);
        m_waitingMark->setAlignment(Qt::AlignCenter);
        // The pointer over the mark is still over the rows, and a press there still the grid's.
        m_waitingMark->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_waitingMark->setAutoFillBackground(true);
        // Not the viewport's role, which a child takes unless told otherwise.
        m_waitingMark->setBackgroundRole(QPalette::Window);
        m_waitingMark->setForegroundRole(QPalette::WindowText);
        QPalette colours = m_waitingMark->palette();
        colours.setColor(QPalette::Window, QColor::fromRgb(WaitingMarkColor));
        colours.setColor(QPalette::WindowText, Qt::black);
        m_waitingMark->setPalette(colours);
    }
    m_waitingMark->setText(QStringLiteral("%L1 new").arg(m_waiting));
    PlaceWaitingMark();
    m_waitingMark->show();
    m_waitingMark->raise();
}

// At the right end of the header row, where it covers no row of the list.
void TOwnerDrawGrid::PlaceWaitingMark()
{
    if (!m_waitingMark)
        return;
    const int width = std::min(viewport()->width(), m_waitingMark->sizeHint().width() + 8);
    m_waitingMark->setGeometry(viewport()->width() - width, 0, width,
                               FixedRows * m_defaultRowHeight);
}

void TOwnerDrawGrid::ClearSelection()
{
    if (!HasSelection())
        return;
    viewport()->update(SelectionRect());
    m_selectedRow = -1;
    HoldMayHaveEnded();
}

void TOwnerDrawGrid::SelectCell(int col, int row)
{
    if (HasSelection())
        viewport()->update(SelectionRect());
    m_selectedCol = col;
    m_selectedRow = row;
    viewport()->update(SelectionRect());
}

void TOwnerDrawGrid::FollowSelection(int col, int row)
{
    if (!HasSelection() || (col == m_selectedCol && row == m_selectedRow))
        return;
    // Marked as changes, so that they count in the rows as the insertions move them.
    RepaintRowSoon(m_selectedRow);
    m_selectedCol = col;
    m_selectedRow = row < FixedRows ? -1 : row;
    if (HasSelection())
        RepaintRowSoon(m_selectedRow);
}

QRect TOwnerDrawGrid::SelectionRect() const
{
    const std::string *symbol = SymbolAt(m_selectedCol, m_selectedRow);
    int first = m_selectedCol;
    int last = m_selectedCol;
    if (symbol) {
        while (first > 0 && SymbolAt(first - 1, m_selectedRow) == symbol)
            --first;
        while (last + 1 < ColCount() && SymbolAt(last + 1, m_selectedRow) == symbol)
            ++last;
    }
    if (last >= ColCount())
        return {};
    return CellRect(first, m_selectedRow).united(CellRect(last, m_selectedRow));
}

bool TOwnerDrawGrid::StepSelection(int key, int &col, int &row) const
{
    int last = m_rowCount - 1;
    while (last >= FixedRows && !SymbolAt(0, last))
        --last;
    if (last < FixedRows)
        return false;
    const int page = std::max(1, verticalScrollBar()->pageStep());
    // The first key picks the top row on screen, where the eye is.
    const bool none = row < FixedRows;
    int target = 0;
    switch (key) {
    case Qt::Key_Up:
        target = none ? TopRow() : row - 1;
        break;
    case Qt::Key_Down:
        target = none ? TopRow() : row + 1;
        break;
    case Qt::Key_PageUp:
        target = none ? TopRow() : row - page;
        break;
    case Qt::Key_PageDown:
        target = none ? TopRow() : row + page;
        break;
    case Qt::Key_Home:
        target = FixedRows;
        break;
    case Qt::Key_End:
        target = last;
        break;
    default:
        return false;
    }
    col = 0;
    row = std::clamp(target, FixedRows, last);
    return true;
}

void TOwnerDrawGrid::ShowRow(int row)
{
    QScrollBar *bar = verticalScrollBar();
    const int shown = std::max(1, bar->pageStep());
    if (row < TopRow())
        bar->setValue(row - FixedRows);
    else if (row >= TopRow() + shown)
        bar->setValue(row - FixedRows - shown + 1);
}

void TOwnerDrawGrid::SetColCount(int count)
{
    m_colWidths.resize(std::max(count, 0), m_defaultColWidth);
    UpdateScrollRange();
    viewport()->update();
}

void TOwnerDrawGrid::SetRowCount(int count)
{
    ResizeRows(count);
    RepaintSoon();
}

void TOwnerDrawGrid::ResizeRows(int count)
{
    count = std::max(count, FixedRows + 1);
    if (count != m_rowCount) {
        m_rowCount = count;
        UpdateScrollRangeSoon();
    }
    // Whole-window repaints follow every list handed over, as they always did.
    if (PaintingBaseline::On())
        RepaintSoon();
}

void TOwnerDrawGrid::SetDefaultColWidth(int width)
{
    m_defaultColWidth = width;
    std::fill(m_colWidths.begin(), m_colWidths.end(), width);
    UpdateScrollRange();
    viewport()->update();
}

void TOwnerDrawGrid::SetMarked(TMarkedQuery marked)
{
    m_marked = std::move(marked);
    viewport()->update();
}

void TOwnerDrawGrid::SetDefaultRowHeight(int height)
{
    m_defaultRowHeight = std::max(height, 1);
    UpdateScrollRange();
    viewport()->update();
}

void TOwnerDrawGrid::SetColWidth(int col, int width)
{
    m_colWidths.at(col) = std::max(width, 0);
    UpdateScrollRange();
    viewport()->update();
}

int TOwnerDrawGrid::TopRow() const
{
    return FixedRows + verticalScrollBar()->value();
}

int TOwnerDrawGrid::LeftOffset() const
{
    return horizontalScrollBar()->value();
}

int TOwnerDrawGrid::ColumnsWidth() const
{
    int width = 0;
    for (const int colWidth : m_colWidths)
        width += colWidth;
    return width;
}

QColor TOwnerDrawGrid::FixedColor() const
{
    return palette().color(QPalette::Button);
}

QRect TOwnerDrawGrid::CellRect(int col, int row) const
{
    int left = -LeftOffset();
    for (int c = 0; c < col; ++c)
        left += m_colWidths[c];
    const int top = row < FixedRows ? row * m_defaultRowHeight
                                    : (FixedRows + row - TopRow()) * m_defaultRowHeight;
    return QRect(left, top, m_colWidths.at(col), m_defaultRowHeight);
}

bool TOwnerDrawGrid::MouseToCell(QPoint viewportPoint, int &col, int &row) const
{
    const int y = viewportPoint.y();
    const int x = viewportPoint.x();
    if (x < 0 || y < 0)
        return false;
    const int line = y / m_defaultRowHeight;
    row = line < FixedRows ? line : TopRow() + line - FixedRows;
    if (row >= m_rowCount)
        return false;
    int left = -LeftOffset();
    for (col = 0; col < ColCount(); ++col) {
        left += m_colWidths[col];
        if (x < left)
            return true;
    }
    return false;
}

void TOwnerDrawGrid::SizeRowsToFont()
{
    SetDefaultRowHeight(fontMetrics().size(0, QStringLiteral("Xy()")).height() + RowPadding);
}

int TOwnerDrawGrid::SampleColWidth(const char *sample) const
{
    return fontMetrics().horizontalAdvance(QLatin1String(sample)) + ColumnPadding;
}

const std::string *TOwnerDrawGrid::SymbolAt(int, int) const
{
    return nullptr;
}

void TOwnerDrawGrid::MouseUp(QPoint viewportPoint)
{
    std::optional<QByteArray> symbol = std::exchange(m_pressedSymbol, std::nullopt);
    // A press carried off the grid is a change of mind.
    if (!symbol || !rect().contains(viewport()->mapTo(this, viewportPoint)))
        return;
    // The cell stays outlined, and the rows with it, so the eye sees what went.
    m_linkOutline.start();
    viewport()->update(CellRect(m_pressedCol, m_pressedRow));
    emit symbolClicked(*symbol);
}

void TOwnerDrawGrid::EndHold()
{
    m_leftButtonHeld = false;
    m_pressedSymbol.reset();
    HoldMayHaveEnded();
}

void TOwnerDrawGrid::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        FitToFont();
        PlaceWaitingMark();
    }
}

void TOwnerDrawGrid::paintEvent(QPaintEvent *event)
{
    QPainter canvas(viewport());
    canvas.setFont(font());
    const QRegion &region = event->region();
    const QRect bounds = event->rect();
    // The grid's colour goes down first, in bands one thread fills faster than many would; cells
    // of that colour then have nothing to fill.
    const bool baseline = PaintingBaseline::On();
    const int band = baseline ? height() : FillBandHeight;
    for (const QRect &part : region)
        for (int top = part.top(); top <= part.bottom(); top += band)
            canvas.fillRect(part.left(), top, part.width(), std::min(band, part.bottom() + 1 - top),
                            Color());
    const QColor ground = baseline ? QColor() : Color();

    const int height = viewport()->height();
    const QRect shown = viewport()->rect();
    const auto drawRow = [&](int row, int top) {
        if (top + m_defaultRowHeight <= bounds.top() || top > bounds.bottom())
            return;
        int left = -LeftOffset();
        for (int col = 0; col < ColCount() && left <= bounds.right(); ++col) {
            const QRect cell(left, top, m_colWidths[col], m_defaultRowHeight);
            left += m_colWidths[col];
            if (cell.isEmpty() || !region.intersects(cell))
                continue;
            DrawCell(canvas, col, row, cell, TGridDrawState{row < FixedRows, ground, shown});
            if (m_marked && row >= FixedRows)
                DrawMark(canvas, col, row, cell);
        }
    };
    for (int row = 0; row < FixedRows; ++row)
        drawRow(row, row * m_defaultRowHeight);
    int top = FixedRows * m_defaultRowHeight;
    for (int row = TopRow(); row < m_rowCount && top < height; ++row, top += m_defaultRowHeight)
        drawRow(row, top);
    if (HasSelection()) {
        canvas.setClipping(false);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(QColor::fromRgb(SelectionColor), 2));
        canvas.drawRect(SelectionRect().adjusted(1, 1, -1, -1));
    }
    if (m_linkOutline.isActive() && m_pressedCol < ColCount()) {
        canvas.setClipping(false);
        canvas.setBrush(Qt::NoBrush);
        canvas.setPen(QPen(QColor::fromRgb(LinkOutlineColor), 2));
        canvas.drawRect(CellRect(m_pressedCol, m_pressedRow).adjusted(1, 1, -1, -1));
    }
}

void TOwnerDrawGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    PlaceWaitingMark();
}

int TOwnerDrawGrid::ColumnBorderAt(QPoint viewportPoint) const
{
    if (!m_colSizing || viewportPoint.y() < 0 ||
        viewportPoint.y() >= FixedRows * m_defaultRowHeight)
        return -1;
    int right = -LeftOffset();
    for (int col = 0; col < ColCount(); ++col) {
        right += m_colWidths[col];
        if (std::abs(viewportPoint.x() - right) <= BorderGrip)
            return col;
    }
    return -1;
}

void TOwnerDrawGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    m_leftButtonHeld = true;
    m_sizingCol = ColumnBorderAt(point);
    if (m_sizingCol >= 0) {
        m_sizingLeft = CellRect(m_sizingCol, 0).left();
        return;
    }
    // The rows move with every alert; what links is what the user pressed, not what lies under
    // the pointer when the button comes up.
    const std::string *symbol = nullptr;
    if (MouseToCell(point, m_pressedCol, m_pressedRow))
        symbol = SymbolAt(m_pressedCol, m_pressedRow);
    m_pressedSymbol = symbol ? std::optional(QByteArray::fromStdString(*symbol)) : std::nullopt;
}

void TOwnerDrawGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (m_sizingCol >= 0) {
        SetColWidth(m_sizingCol, point.x() - m_sizingLeft);
        return;
    }
    viewport()->setCursor(ColumnBorderAt(point) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TOwnerDrawGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A column drag is not a click on the cell where it ends.
    if (std::exchange(m_sizingCol, -1) < 0)
        MouseUp(event->position().toPoint());
    else
        emit colWidthsDragged();
    EndHold();
}

void TOwnerDrawGrid::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        emit menuKeyPressed();
        return;
    }
    if (modifiers != Qt::NoModifier) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // As a click on the entry: the same link, the same outline, the rows held while it shows.
        if (const std::string *symbol =
                HasSelection() ? SymbolAt(m_selectedCol, m_selectedRow) : nullptr) {
            m_pressedCol = m_selectedCol;
            m_pressedRow = m_selectedRow;
            m_linkOutline.start();
            viewport()->update(CellRect(m_pressedCol, m_pressedRow));
            emit symbolClicked(QByteArray::fromStdString(*symbol));
        }
        return;
    case Qt::Key_Escape:
        // Lets go of the entry and shows what waits.
        ClearSelection();
        emit rowsReleased();
        return;
    case Qt::Key_F5:
        // Shows what waits; the selection follows its entry.
        emit rowsReleased();
        return;
    default:
        break;
    }
    int col = m_selectedCol;
    int row = HasSelection() ? m_selectedRow : -1;
    if (!StepSelection(key, col, row)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    SelectCell(col, row);
    ShowRow(row);
}

bool TOwnerDrawGrid::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        m_pointerOver = true;
        break;
    case QEvent::Leave:
        m_pointerOver = false;
        HoldMayHaveEnded();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TOwnerDrawGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TOwnerDrawGrid::RepaintSoon()
{
    m_dirtyAll = true;
    m_dirty.clear();
    m_insertedRows = 0;
    ScheduleRepaint();
}

void TOwnerDrawGrid::InsertRowsAtTopSoon(int count)
{
    if (count <= 0)
        return;
    if (!m_dirtyAll) {
        m_insertedRows += count;
        for (TDirtyCell &cell : m_dirty)
            if (cell.Row >= FixedRows)
                cell.Row += count;
    }
    ScheduleRepaint();
}

void TOwnerDrawGrid::RepaintRowSoon(int row)
{
    RepaintCellSoon(-1, row);
}

void TOwnerDrawGrid::RepaintCellSoon(int col, int row)
{
    if (m_dirtyAll)
        return;
    if (m_dirty.size() >= MostDirtyCells) {
        RepaintSoon();
        return;
    }
    m_dirty.push_back({col, row});
    ScheduleRepaint();
}

void TOwnerDrawGrid::ScheduleRepaint()
{
    if (m_repaintTimer.isActive()) {
        m_repaintPending = true;
        return;
    }
    TRepaintQueue::Add(this);
    // A list that has changed in every frame for a while changes faster than anyone reads it,
    // and each paint then costs as much as a whole window: it is painted as often as a whole
    // window would be until it goes quiet for a frame.
    m_repaintTimer.start(PaintingBaseline::On() || m_busyFrames >= BusyFrames
                             ? m_fullRepaintIntervalMs
                             : m_repaintIntervalMs);
}

bool TOwnerDrawGrid::RepaintIdle() const
{
    return !m_repaintTimer.isActive() && !m_repaintPending && m_busyFrames == 0 && !m_dirtyAll &&
           m_dirty.empty() && m_insertedRows == 0 && !m_scrollRangePending;
}

void TOwnerDrawGrid::SetRepaintIntervals(int repaintMs, int fullRepaintMs)
{
    m_repaintIntervalMs = repaintMs;
    m_fullRepaintIntervalMs = fullRepaintMs;
}

void TOwnerDrawGrid::PaintChanges()
{
    if (std::exchange(m_scrollRangePending, false))
        UpdateScrollRange();
    QWidget *view = viewport();
    const bool all = std::exchange(m_dirtyAll, false) || PaintingBaseline::On();
    const int inserted = std::exchange(m_insertedRows, 0);
    const int dataTop = FixedRows * m_defaultRowHeight;
    const QRect data(0, dataTop, view->width(), std::max(0, view->height() - dataTop));
    // A hidden grid is painted whole when it shows.
    if (!view->isVisible() || all) {
        m_dirty.clear();
        view->update();
        return;
    }
    // The rows already on screen move with their data; the rows uncovered are repainted. When
    // every row on screen is new, the header is all that stays.
    if (inserted * m_defaultRowHeight >= data.height())
        view->update(data);
    else if (inserted > 0)
        view->scroll(0, inserted * m_defaultRowHeight, data);
    for (const TDirtyCell &cell : m_dirty) {
        if (cell.Col >= ColCount())
            continue;
        QRect rect = CellRect(std::max(cell.Col, 0), cell.Row);
        if (cell.Col < 0)
            rect = QRect(0, rect.top(), view->width(), rect.height());
        if (cell.Row >= FixedRows)
            rect &= data;
        if (!rect.isEmpty())
            view->update(rect);
    }
    m_dirty.clear();
}

// A busy feed changes the row count many times a second, and every new range lays the scroll
// area out again and repaints its scroll bar; so the range follows with the paints.
void TOwnerDrawGrid::UpdateScrollRangeSoon()
{
    if (!PaintingBaseline::On()) {
        m_scrollRangePending = true;
        ScheduleRepaint();
        return;
    }
    // Whole-window repaints keep the cost they had: the range follows once per turn.
    if (std::exchange(m_scrollRangePending, true))
        return;
    m_scrollRangeUpdate.RequestWakeUp();
}

void TOwnerDrawGrid::UpdateScrollRange()
{
    const int dataRows = m_rowCount - FixedRows;
    const int fullyVisible = std::max(0, viewport()->height() / m_defaultRowHeight - FixedRows);
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, dataRows - fullyVisible));
    bar->setPageStep(std::max(1, fullyVisible));
    QScrollBar *across = horizontalScrollBar();
    const int shownWidth = viewport()->width();
    across->setRange(0, std::max(0, ColumnsWidth() - shownWidth));
    across->setPageStep(std::max(1, shownWidth));
    across->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

// The outline runs round all the cells of one entry: a row of a list, a cell of a wall.
void TOwnerDrawGrid::DrawMark(QPainter &canvas, int col, int row, const QRect &cell)
{
    const std::string *symbol = SymbolAt(col, row);
    if (!symbol || !m_marked(*symbol))
        return;
    const bool leftEnd = col == 0 || SymbolAt(col - 1, row) != symbol;
    const bool rightEnd = col + 1 == ColCount() || SymbolAt(col + 1, row) != symbol;
    canvas.setClipping(false);
    const auto frame = [&](QRect rect, int inset, const QColor &color) {
        rect.adjust(leftEnd ? inset : 0, inset, rightEnd ? -inset : 0, -inset);
        canvas.fillRect(rect.left(), rect.top(), rect.width(), 1, color);
        canvas.fillRect(rect.left(), rect.bottom(), rect.width(), 1, color);
        if (leftEnd)
            canvas.fillRect(rect.left(), rect.top(), 1, rect.height(), color);
        if (rightEnd)
            canvas.fillRect(rect.right(), rect.top(), 1, rect.height(), color);
    };
    frame(cell, 0, Qt::white);
    frame(cell, 1, Qt::black);
}
