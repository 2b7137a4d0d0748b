/*
 * Shows journaled alerts as a table, newest first, that grows at both ends: fetchMore appends
 * older pages at the bottom and LookForNewer puts later arrivals on top. Counting, paging and
 * export are posted as jobs to separate searches. A job reads the store using copies of the
 * members it needs, and the function it returns then changes the model or emits signals. SetFilter
 * starts everything anew and raises m_generation, by which late paging and counting results are
 * recognised and ignored.
 */
#include "pravel/history/HistoryModel.h"

#include "journal/JournalStore.h"
#include "pravel/alerts/AlertTable.h"
#include "shared/CsvWriter.h"

#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <memory>

THistoryModel::THistoryModel(TJournalTarget target, QObject *parent)
    : QAbstractTableModel(parent), m_pages(new TJournalSearch(target, this)),
      m_counts(new TJournalSearch(target, this)), m_exports(new TJournalSearch(target, this))
{}

THistoryModel::~THistoryModel()
{
    // An export of millions would go on writing a file nobody waits for, and hold up the end.
    CancelExport();
}

void THistoryModel::SetFilter(TJournalFilter filter)
{
    // Results still under way for the previous filter return before touching any flag, so the
    // flags must be reset here or loading would stay blocked. The problem text is left standing
    // until a page has been read.
    beginResetModel();
    m_filter = std::move(filter);
    m_rows.clear();
    ++m_generation;
    m_loading = false;
    m_exhausted = false;
    m_firstPageDone = false;
    m_lookingForNewer = false;
    m_newerWanted = false;
    m_newestId = 0;
    // With no row held yet, the largest id as the upper limit makes the first page start at the
    // newest alert.
    m_oldestId = std::numeric_limits<qint64>::max();
    // Below zero means not counted yet; LookForNewer checks this before adding to it.
    m_count = -1;
    m_addedAtTop = 0;
    endResetModel();
    m_pages->Drop();
    m_counts->Drop();
    emit countChanged();
    // The count starts with the first page, which sets where it ends.
    fetchMore();
}

void THistoryModel::CountUpTo(qint64 newestId)
{
    const quint64 generation = m_generation;
    // The count stops at the first page's newest id, so alerts arriving meanwhile are not counted
    // twice. If it finds 500 and three were added on top while it ran, the total becomes 503.
    m_counts->Post(
        [this, generation, filter = m_filter, newestId,
         hook = m_countedHook](TJournalStore &store) {
            const qint64 count = store.Count(filter, newestId);
            if (hook)
                hook();
            return std::function<void()>([this, generation, count] {
                if (generation != m_generation)
                    return;
                // The alerts added at the top since the first page are all newer than the
                // counted ones.
                m_count = count + m_addedAtTop;
                emit countChanged();
            });
        },
        [this, generation](const QString &why) { Fail(generation, why, false); });
}

int THistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int THistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : HistoryColumnCount;
}

QVariant THistoryModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return QString::fromStdString(HistoryRow(Record(index.row())).at(index.column()).Written());
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= HistoryColumnCount)
        return {};
    return QString::fromStdString(HistoryTitles()[std::size_t(section)].Written());
}

bool THistoryModel::canFetchMore(const QModelIndex &parent) const
{
    // A standing problem keeps views from asking again and again. fetchMore itself does not check
    // it, because SetFilter must be able to retry while the old problem is still set.
    return !parent.isValid() && !m_exhausted && !m_loading && m_problem.isEmpty();
}

void THistoryModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_exhausted || m_loading)
        return;
    // Set before posting, so that repeated calls from a view ask for the same page only once.
    m_loading = true;
    const quint64 generation = m_generation;
    m_pages->Post(
        [this, generation, filter = m_filter, before = m_oldestId,
         limit = m_pageSize](TJournalStore &store) {
            // Shared ownership lets the returned std::function be copied without copying the
            // records.
            auto page =
                std::make_shared<std::vector<TJournalRecord>>(store.Newest(filter, before, limit));
            return std::function<void()>([this, generation, page, limit] {
                if (generation != m_generation)
                    return;
                m_loading = false;
                // A short page means the end. With 200 matches and a limit of 100, the second page
                // is full, so a third, empty one is needed to find out.
                m_exhausted = int(page->size()) < limit;
                if (!m_firstPageDone) {
                    m_firstPageDone = true;
                    // Pages run from newest to oldest, so the front has the highest id. After an
                    // empty page, 0 lets the first look for newer alerts start from the beginning.
                    m_newestId = page->empty() ? 0 : page->front().Id;
                    CountUpTo(m_newestId);
                }
                SetProblem({});
                if (!page->empty()) {
                    m_oldestId = page->back().Id;
                    const int first = rowCount();
                    beginInsertRows({}, first, first + int(page->size()) - 1);
                    m_rows.insert(m_rows.end(), std::make_move_iterator(page->begin()),
                                  std::make_move_iterator(page->end()));
                    endInsertRows();
                }
                emit pageLoaded();
                // The flag is cleared before the call, since LookForNewer may set it again.
                if (std::exchange(m_newerWanted, false))
                    LookForNewer();
            });
        },
        [this, generation](const QString &why) { Fail(generation, why, true); });
}

bool THistoryModel::ReachesNow() const
{
    // A filter whose end has already passed is not polled for new arrivals.
    return m_filter.Received.LastUs >= JournalNowUs();
}

void THistoryModel::LookForNewer()
{
    // A journal that could not be read is tried again from the start: a desk may have begun
    // one, a server come back.
    if (!m_problem.isEmpty()) {
        if (!m_loading)
            SetFilter(m_filter);
        return;
    }
    if (!ReachesNow())
        return;
    // One look at a time, and only once the first page has set where the newest ones start.
    if (!m_firstPageDone || m_lookingForNewer) {
        m_newerWanted = true;
        return;
    }
    m_lookingForNewer = true;
    const quint64 generation = m_generation;
    m_pages->Post(
        [this, generation, filter = m_filter, after = m_newestId,
         limit = m_pageSize](TJournalStore &store) {
            // Reading upwards from the newest id held leaves no gap when many have arrived: with
            // 250 new alerts and a limit of 100, three looks bring 100, 100 and 50. Taking the
            // newest first would skip the ones between.
            auto newer =
                std::make_shared<std::vector<TJournalRecord>>(store.Oldest(filter, after, limit));
            return std::function<void()>([this, generation, newer, limit] {
                if (generation != m_generation)
                    return;
                m_lookingForNewer = false;
                if (!newer->empty()) {
                    m_newestId = newer->back().Id;
                    // The table was empty until now, so the first of these records is also its
                    // oldest row.
                    if (m_oldestId == std::numeric_limits<qint64>::max())
                        m_oldestId = newer->front().Id;
                    beginInsertRows({}, 0, int(newer->size()) - 1);
                    // Records come oldest first and each goes to the front, so ids 11, 12, 13 end
                    // up as rows 13, 12, 11.
                    for (TJournalRecord &record : *newer)
                        m_rows.push_front(std::move(record));
                    endInsertRows();
                    m_addedAtTop += qint64(newer->size());
                    // While the count is still running only m_addedAtTop grows, and CountUpTo adds
                    // it at the end; adding here as well would count these rows twice.
                    if (m_count >= 0) {
                        m_count += qint64(newer->size());
                        emit countChanged();
                    }
                }
                emit pageLoaded();
                // A full page says there is more.
                if (int(newer->size()) == limit || std::exchange(m_newerWanted, false))
                    LookForNewer();
            });
        },
        [this, generation](const QString &why) {
            // After a change of filter the flag belongs to the new generation, which may have its
            // own look under way.
            if (generation == m_generation)
                m_lookingForNewer = false;
            Fail(generation, why, false);
        });
}

void THistoryModel::Export(const QString &fileName)
{
    // Each export has its own flag, shared by the job and the list, so CancelExport can reach a
    // job that is waiting or running.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_exportsUnderWay.push_back(cancelled);
    // Takes the export off the list and tells whether it ran without being cancelled. Each outcome
    // has to call it, or the list would keep flags of exports long over.
    const auto finish = [this, cancelled] {
        std::erase(m_exportsUnderWay, cancelled);
        return !cancelled->load();
    };
    m_exports->Post(
        [this, filter = m_filter, fileName, cancelled, finish, hook = m_exportPageHook,
         limit = std::max(m_pageSize, 1000)](TJournalStore &store) {
            // Written aside; dropped unless committed, so that a cancelled or failed export
            // leaves no half file, and an older export of the same name as it was.
            QSaveFile file(fileName);
            qint64 rows = 0;
            bool ok = file.open(QIODevice::WriteOnly);
            const auto write = [&file, &ok](const std::string &text) {
                // Once a write fails or falls short, ok stays false and later writes do nothing,
                // so the loop ends and commit is not reached.
                ok = ok && file.write(text.data(), qint64(text.size())) == qint64(text.size());
            };
            write(CsvText({HistoryTitles()}));
            // Page by page, so that a whole journal never sits in memory at once.
            qint64 before = std::numeric_limits<qint64>::max();
            while (ok && !cancelled->load()) {
                const std::vector<TJournalRecord> page = store.Newest(filter, before, limit);
                TTableRows table;
                table.reserve(page.size());
                for (const TJournalRecord &record : page)
                    table.push_back(HistoryRow(record));
                write(CsvText(table));
                rows += qint64(page.size());
                if (int(page.size()) < limit)
                    break;
                // The next page continues below the last id written, so alerts journaled during
                // the export neither shift the pages nor repeat rows.
                before = page.back().Id;
                // Progress is handed over while the job goes on, and may arrive after a cancel, so
                // the flag is checked again before emitting.
                TJournalSearch::HandBackNow([this, cancelled, rows] {
                    if (!cancelled->load())
                        emit exportProgress(rows);
                });
                if (hook)
                    hook(rows);
            }
            // The last point at which a cancel counts; beyond it the file is committed and
            // reported as exported.
            if (cancelled->load()) {
                file.cancelWriting();
                return std::function<void()>([this, finish, rows] {
                    finish();
                    emit exportCancelled(rows);
                });
            }
            ok = ok && file.commit();
            const QString error = ok ? QString() : file.errorString();
            return std::function<void()>([this, finish, ok, rows, error] {
                // A cancel that came after the file was in place: the export is done.
                finish();
                emit exported(ok, rows, error);
            });
        },
        [this, finish](const QString &why) {
            // A job that fails after being cancelled is reported as cancelled, not as an error.
            if (finish())
                emit exported(false, 0, why);
            else
                emit exportCancelled(0);
        });
}

void THistoryModel::CancelExport()
{
    // This only raises the flags and does not wait. A running job looks at its flag between pages,
    // so it may still finish the current one, and finish removes the entry later.
    for (const std::shared_ptr<std::atomic<bool>> &cancelled : m_exportsUnderWay)
        cancelled->store(true);
}

void THistoryModel::Fail(quint64 generation, const QString &why, bool page)
{
    if (generation != m_generation)
        return;
    // Only a failed page load may clear this. A failed count or look for newer alerts says nothing
    // about a page still being read, and clearing it would let a second request fetch the same
    // rows.
    if (page)
        m_loading = false;
    SetProblem(why);
    // Emitted on failure too, so whoever waits for the load learns that it is over.
    emit pageLoaded();
}

void THistoryModel::SetProblem(const QString &why)
{
    // Each page that loads clears the problem, so without this check problemChanged would be
    // emitted for every page.
    if (why == m_problem)
        return;
    m_problem = why;
    emit problemChanged();
}
