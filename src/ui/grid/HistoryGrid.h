#pragma once

#include "pravel/history/HistoryModel.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/OwnerDrawGrid.h"

#include <QPointer>

#include <string>
#include <unordered_map>
#include <unordered_set>

// The rows of a history model as the alert windows draw them: each alert in its window's colours
// and formats, under the columns of every window kind. Rows are fetched from the model as the
// view nears the end of what it holds. The user selects rows (click, Shift or Ctrl with a click,
// the arrow and page keys, Ctrl+A), and a click on an alert links its symbol as the windows do.
class THistoryGrid : public TOwnerDrawGrid
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THistoryGrid)

public:
    explicit THistoryGrid(QWidget *owner);

    void SetModel(THistoryModel *model);
    THistoryModel *Model() const { return m_model; }

    // The data row (0 = the newest shown) under a point of the viewport; -1 where there is none.
    int RowAt(QPoint viewportPoint) const;
    // The selected rows, top to bottom.
    std::vector<int> SelectedRows() const;
    bool IsSelected(int row) const;
    void SelectRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void SelectAll();
    int CurrentRow() const { return m_current; }

protected:
    void FitToFont() override;
    void DrawCell(QPainter &canvas, int col, int row, const QRect &rect,
                  TGridDrawState state) override;
    const std::string *SymbolAt(int col, int row) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void RowsInserted(int first, int last);
    void Reset();
    // Asks the model for more once the rows on screen come near the end of what it holds.
    void FetchIfNear();
    void ScrollTo(int row);
    // The local time an alert arrived, as shown: made once per alert on screen, not per paint.
    const std::string &ReceivedText(const TJournalRecord &record);

    QPointer<THistoryModel> m_model;
    TGridCellPainter m_painter;
    // By id, so that alerts arriving at the top keep the selection where it was.
    std::unordered_set<qint64> m_selected;
    std::unordered_map<qint64, std::string> m_receivedTexts;
    int m_current = -1;
    int m_anchor = -1;
};
