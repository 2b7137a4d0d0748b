#pragma once

#include "shared/WakeMeSoon.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPainter;

struct TGridDrawState
{
    bool Fixed = false; // the cell lies in the header row
    QColor Ground;      // the colour already under the cell, if any
    QRect Shown;        // the part of the grid on screen; a cell may reach beyond it
};

// A grid whose every cell is painted by its subclass: one fixed header row that stays on top,
// data rows that scroll by whole rows, and columns the user may resize by dragging a border in
// the header. Columns wider together than the window scroll sideways. Only the cells inside the
// repainted region are drawn.
class TOwnerDrawGrid : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOwnerDrawGrid)

public:
    static constexpr int FixedRows = 1;
    static constexpr int FixedCols = 0;

    explicit TOwnerDrawGrid(QWidget *owner);

    int ColCount() const { return int(m_colWidths.size()); }
    void SetColCount(int count);
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int count);

    int DefaultColWidth() const { return m_defaultColWidth; }
    // Gives every column this width, as new columns get it.
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int height);
    int ColWidth(int col) const { return m_colWidths.at(col); }
    void SetColWidth(int col, int width);

    // Whether the user may drag column borders in the header.
    bool ColSizing() const { return m_colSizing; }
    void SetColSizing(bool on) { m_colSizing = on; }

    // The first data row on screen.
    int TopRow() const;
    // How far the columns are scrolled to the left, in pixels.
    int LeftOffset() const;

    // The cell's rectangle in viewport coordinates, whether or not it is on screen.
    QRect CellRect(int col, int row) const;
    // False when the point lies on no cell.
    bool MouseToCell(QPoint viewportPoint, int &col, int &row) const;

    // Tells which symbols the grid marks with an outline (white, with a black line inside it, so
    // it reads on the black cells and on the inverted newest one); none while it is empty.
    using TMarkedQuery = std::function<bool(const std::string &symbol)>;
    void SetMarked(TMarkedQuery marked);

    QColor Color() const { return Qt::black; }
    QColor FixedColor() const;

    // The most often a grid repaints for changes of its data: once a frame at 60 Hz. A busy feed
    // changes a list far more often than the screen can show it.
    static constexpr int RepaintIntervalMs = 16;
    // A list that changes in every frame is painted ten times a second, about as fast as anyone
    // reads a list; so are all changes in the old way of painting (see PaintingBaseline).
    static constexpr int FullRepaintIntervalMs = 100;
    // The two paces above for this grid; tests shorten them to go through many paints quickly.
    void SetRepaintIntervals(int repaintMs, int fullRepaintMs);

    // Brings the screen up to the changes marked since the last call. The grids due call it in
    // turns, one per turn of the event loop.
    void PaintChanges();
    // Nothing waits to be painted and the pace of repaints has run out: the next change is
    // painted at once, at the short interval.
    bool RepaintIdle() const;

    // How long a linked cell stays outlined, and in what colour (one no grid uses otherwise).
    static constexpr int LinkOutlineMs = 400;
    static constexpr QRgb LinkOutlineColor = 0xffff8000;
    // While the rows are held the owner keeps new data back, so that what the user reads, points
    // at or acts on stays where it is: while the left button is down on the grid, while a linked
    // cell is outlined, while the owner's context menu is open, while an entry is selected and,
    // unless turned off, while the pointer rests over the rows or the list is scrolled away from
    // its top. A symbol is linked the instant the user acts, and must be the one seen there.
    bool RowsHeld() const;
    // Whether the pointer over the rows and a list scrolled away from its top hold them.
    bool HoldsUnderPointer() const { return m_holdUnderPointer; }
    void SetHoldsUnderPointer(bool on);
    // The owner's context menu for this grid opened or closed.
    void SetMenuOpen(bool open);
    bool PointerOverRows() const { return m_pointerOver; }

    // How many alerts the owner keeps back while the rows are held, said by a marker at the top
    // of the grid ("12 new"); none at 0.
    void SetWaiting(int count);
    int Waiting() const { return m_waiting; }
    // The marker, for tests and for the owner's look.
    const QLabel *WaitingMark() const { return m_waitingMark; }
    static constexpr QRgb WaitingMarkColor = 0xffffd23c;

    // The entry chosen with the keyboard: the cell it starts at (a row of a list is one entry),
    // outlined in SelectionColor. It follows its entry when the owner hands over a new list.
    bool HasSelection() const { return m_selectedRow >= FixedRows; }
    QPoint SelectedCell() const { return {m_selectedCol, m_selectedRow}; }
    void ClearSelection();
    static constexpr QRgb SelectionColor = 0xff3c8cff;

signals:
    // A left click on a cell that shows a symbol: the symbol under the pointer when the button
    // went down, sent when it comes up over the grid. The grid does not know where symbols go.
    void symbolClicked(const QByteArray &symbol);
    // The user has dragged a column border to a new width.
    void colWidthsDragged();
    // The hold of RowsHeld has ended, or the user asked to see what waits (a key) while it
    // lasts; the owner hands over what it kept back.
    void rowsReleased();
    // The user asked for the context menu of the selected entry with the keyboard.
    void menuKeyPressed();

protected:
    // Sizes rows and columns to a new font of the grid.
    virtual void FitToFont() {}

    // Repaints for changed data: the first change at once, further ones at most once per
    // interval. The whole window, or, with the calls below, only what they mark.
    void RepaintSoon();
    // The data rows moved down by count rows and the rows at the top are new, as when a
    // newest-first list grows: the pixels on screen move with them, and only the new rows are
    // painted.
    void InsertRowsAtTopSoon(int count);
    void RepaintRowSoon(int row);
    void RepaintCellSoon(int col, int row);
    // Changes the number of rows without repainting.
    void ResizeRows(int count);

    // Row height and a column width for a sample text, measured with the grid's font.
    void SizeRowsToFont();
    int SampleColWidth(const char *sample) const;

    // One canvas serves every cell of a paint, with the pen and clip the previous cell left. A
    // cell is painted whole, background included: nothing is painted under it.
    virtual void DrawCell(QPainter &canvas, int col, int row, const QRect &rect,
                          TGridDrawState state) = 0;
    // The symbol a left click on this cell links; nullptr where the cell shows none.
    virtual const std::string *SymbolAt(int col, int row) const;

    // Where a key moves the selection from the cell col, row (row below FixedRows: none yet);
    // false when the key does not move it. A list moves by rows; the wall overrides it.
    virtual bool StepSelection(int key, int &col, int &row) const;
    // The owner's new list put the selected entry in this cell; the outline follows it. A row
    // below FixedRows: the entry is gone, and so is the selection.
    void FollowSelection(int col, int row);
    // Scrolls the rows so that this one is shown whole.
    void ShowRow(int row);

    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int ColumnBorderAt(QPoint viewportPoint) const;
    // The left button was released, not at the end of a column drag.
    void MouseUp(QPoint viewportPoint);
    void EndHold();
    // Tells the owner when the hold has ended.
    void HoldMayHaveEnded();
    void PlaceWaitingMark();
    // The cells the selected entry covers.
    QRect SelectionRect() const;
    void SelectCell(int col, int row);
    void UpdateScrollRange();
    int ColumnsWidth() const;
    void UpdateScrollRangeSoon();
    void DrawMark(QPainter &canvas, int col, int row, const QRect &cell);

    int m_rowCount = 2;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    // After the default width, which its first columns take.
    std::vector<int> m_colWidths;
    bool m_colSizing = false;
    int m_sizingCol = -1;
    int m_sizingLeft = 0;
    bool m_scrollRangePending = false;
    TWakeMeSoon m_scrollRangeUpdate;
    void ScheduleRepaint();

    QTimer m_repaintTimer;
    int m_repaintIntervalMs = RepaintIntervalMs;
    int m_fullRepaintIntervalMs = FullRepaintIntervalMs;
    bool m_repaintPending = false;
    TMarkedQuery m_marked;
    // Consecutive repaint intervals that ended with changes waiting.
    int m_busyFrames = 0;
    // Marked changes, in the rows they will have once every insertion so far has happened.
    bool m_dirtyAll = false;
    int m_insertedRows = 0;
    struct TDirtyCell
    {
        int Col; // -1: the whole row
        int Row;
    };
    std::vector<TDirtyCell> m_dirty;
    bool m_leftButtonHeld = false;
    // The symbol under the pointer when the left button went down, and its cell.
    std::optional<QByteArray> m_pressedSymbol;
    int m_pressedCol = 0;
    int m_pressedRow = 0;
    QTimer m_linkOutline;
    bool m_holdUnderPointer = true;
    bool m_pointerOver = false;
    bool m_menuOpen = false;
    int m_waiting = 0;
    QLabel *m_waitingMark = nullptr;
    int m_selectedCol = 0;
    int m_selectedRow = -1;
};
