#pragma once

#include "journal/JournalFilter.h"
#include "journal/JournalRecord.h"
#include "journal/JournalSearch.h"

#include <QAbstractTableModel>

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// The journaled alerts that pass a filter, newest first, for the history window. Rows come a
// small page at a time (fetchMore), each page found by its place in the journal (the alerts
// before the oldest shown, by id), so the first page of millions costs what a page costs and the
// GUI thread never waits for the journal: searches run on a thread of their own, and the count
// on another, so that a long count holds up no page.
class THistoryModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THistoryModel)

public:
    static constexpr int DefaultPageSize = 200;

    explicit THistoryModel(TJournalTarget target, QObject *parent = nullptr);
    ~THistoryModel() override;

    // Starts over with another filter: no rows, then the first page and the count.
    void SetFilter(TJournalFilter filter);
    const TJournalFilter &Filter() const { return m_filter; }
    void SetPageSize(int rows) { m_pageSize = rows; }
    int PageSize() const { return m_pageSize; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

    const TJournalRecord &Record(int row) const { return m_rows.at(std::size_t(row)); }
    // How many alerts pass the filter; -1 while they are counted or when they cannot be.
    qint64 Count() const { return m_count; }
    // A page is on its way.
    bool Loading() const { return m_loading; }
    // Why the journal cannot be read; empty while it can.
    QString Problem() const { return m_problem; }

    // Whether alerts received from now on pass the filter.
    bool ReachesNow() const;
    // Adds at the top the alerts journaled since the newest shown, when the filter reaches the
    // present; the journal's writer says when it wrote. After a failure it searches anew.
    void LookForNewer();

    // Writes every alert that passes the filter, newest first, as CSV with the titles, on the
    // search's thread; exportProgress tells of each page written, exported how it went. The file
    // appears whole or not at all: it is written aside and put in place at the end.
    void Export(const QString &fileName);
    // Stops the export under way after the page it writes, and leaves the file that was there
    // before, or none: exportCancelled follows instead of exported. Going, the model cancels too.
    void CancelExport();
    bool Exporting() const { return !m_exportsUnderWay.empty(); }
    // Runs on the count's thread once it has counted, before the count is handed back; tests
    // hold a count there while alerts come in.
    void SetCountedHook(std::function<void()> hook) { m_countedHook = std::move(hook); }
    // Runs on the export's thread after each page is written, with the rows written so far;
    // tests hold an export there.
    void SetExportPageHook(std::function<void(qint64 rows)> hook)
    {
        m_exportPageHook = std::move(hook);
    }

signals:
    void countChanged();
    void problemChanged();
    // A page, or newer alerts, arrived (or nothing more came).
    void pageLoaded();
    void exported(bool ok, qint64 rows, const QString &error);
    void exportProgress(qint64 rows);
    void exportCancelled(qint64 rowsWritten);

private:
    // Counts the alerts that pass the filter up to this id, the newest of the first page.
    void CountUpTo(qint64 newestId);
    // Page: the failure was of a page, which may then be asked for again.
    void Fail(quint64 generation, const QString &why, bool page);
    void SetProblem(const QString &why);

    TJournalFilter m_filter;
    int m_pageSize = DefaultPageSize;
    std::deque<TJournalRecord> m_rows;
    // Results of an older filter are let go when they come.
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_exhausted = false;
    bool m_firstPageDone = false;
    bool m_lookingForNewer = false;
    bool m_newerWanted = false;
    qint64 m_newestId = 0;
    qint64 m_oldestId = std::numeric_limits<qint64>::max();
    // The count is taken up to the newest alert of the first page, and the alerts added at the
    // top since are added to it, so that it stays the number of alerts the rows come from
    // however busy the feed is while it counts.
    qint64 m_count = -1;
    qint64 m_addedAtTop = 0;
    QString m_problem;
    TJournalSearch *m_pages;
    TJournalSearch *m_counts;
    TJournalSearch *m_exports;
    // Each shared with its export's thread: set to stop it.
    std::vector<std::shared_ptr<std::atomic<bool>>> m_exportsUnderWay;
    std::function<void(qint64 rows)> m_exportPageHook;
    std::function<void()> m_countedHook;
};
