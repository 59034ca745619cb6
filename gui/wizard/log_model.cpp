/*
 * Stores log records in a ring and shows them to the views in batches. addRecord stores and
 * counts; refresh, run by the timer, compares the counters with what the views were last told and
 * announces the difference. Reading goes by m_knownRows, the row count the views know, and
 * slotOfRow turns a row into its place in the ring. The shared state is guarded by m_lock, which
 * methods take again while already holding it, so it has to be a re-entrant lock.
 */
#include "gui/wizard/log_model.h"

#include <QCoreApplication>
#include <QIcon>
#include <QTimerEvent>

#include "gui/recovery/log_file.h"

// Q_INIT_RESOURCE declares a function where it is used, so it has to be expanded outside a
// namespace.
static void initLogPictures() { Q_INIT_RESOURCE(log_pictures); }

void registerLogPictures()
{
    // A static local is initialised once, even when several callers arrive together; the comma
    // expression makes the call part of that initialisation.
    static const bool once = (initLogPictures(), true);
    static_cast<void>(once);
}

namespace {

// The cases in data and the titles in headerData have to agree with this number and with each
// other.
constexpr int kColumns = 4;
constexpr int kRefreshMs = 500;

QIcon severityIcon(uint32_t flags)
{
    // First match wins: an error with a warning bit shows the error.
    const char* name = nullptr;
    // Same order as logSeverityText, so a record with several bits gets the picture that goes with
    // the word in a saved log.
    if ((flags & 0x1) != 0)
        name = ":/logview/log_info.png";
    else if ((flags & 0x4) != 0)
        name = ":/logview/log_critical.png";
    else if ((flags & 0x2) != 0)
        name = ":/logview/log_attention.png";
    else if ((flags & 0x20) != 0)
        name = ":/logview/log_dedbuginfo.png";
    return name != nullptr ? QIcon(QString::fromLatin1(name)) : QIcon();
}

}  // namespace

CLogModel::CLogModel(int capacity, QObject* parent)
    : QAbstractItemModel(parent), m_capacity(capacity > 0 ? uint64_t(capacity) : 1000)
{
    registerLogPictures();
    m_timer = startTimer(kRefreshMs);
}

CLogModel::~CLogModel()
{
    if (m_timer != 0) killTimer(m_timer);
}

// With capacity 4 and 6 records added, the next write goes to slot 2, which holds the oldest
// record. Row 0 is then slot 2, and row 3 is slot (3 + 2) % 4 = 1, the newest.
size_t CLogModel::slotOfRow(uint64_t row) const
{
    if (m_storage.size() < m_capacity) return size_t(row);
    return size_t((row + m_writePos) % m_capacity);
}

void CLogModel::addRecord(uint32_t flags, uint32_t time, const QString& text)
{
    ScopedCriticalSectionLock guard(m_lock);
    LogRecord record{flags, time, text};
    // Until the ring is full, m_writePos equals the number of stored records, so appending fills
    // the very slot it names. Afterwards it names the oldest record, which is overwritten.
    if (m_storage.size() < m_capacity)
        m_storage.push_back(std::move(record));
    else
        m_storage[size_t(m_writePos)] = std::move(record);
    // Counts records added, not records kept: neither overwriting nor clear lowers it, and refresh
    // works with the difference.
    ++m_totalAdded;
    m_writePos = (m_writePos + 1) % m_capacity;
}

void CLogModel::clear()
{
    ScopedCriticalSectionLock guard(m_lock);
    beginResetModel();
    m_storage.clear();
    m_writePos = 0;
    ++m_changeCount;
    m_knownRows = 0;
    // Takes the dropped records as already announced, so the next refresh does not count them as
    // new.
    m_knownTotal = m_totalAdded;
    endResetModel();
}

void CLogModel::setCapacity(int n)
{
    if (n < 0) return;
    ScopedCriticalSectionLock guard(m_lock);
    beginResetModel();
    if (n > 0 && uint64_t(n) != m_capacity) {
        // The newest records, in age order.
        const uint64_t size = m_storage.size();
        const uint64_t keep = std::min<uint64_t>(size, uint64_t(n));
        std::vector<LogRecord> kept;
        kept.reserve(size_t(keep));
        // Rows are looked up with the old capacity and write position, so both may change only
        // after this loop. Going from 5 full slots to 3 moves rows 2, 3 and 4 to slots 0, 1 and 2.
        for (uint64_t row = size - keep; row < size; ++row) kept.push_back(std::move(m_storage[slotOfRow(row)]));
        m_storage = std::move(kept);
        m_capacity = uint64_t(n);
        // Gives 0, the oldest record, when the new ring is full (3 % 3), and the next free slot
        // otherwise (3 % 5 = 3).
        m_writePos = m_storage.size() % m_capacity;
        // Records the timer had not announced yet become known here too, because the reset makes
        // the views read everything again.
        m_knownRows = m_storage.size();
        m_knownTotal = m_totalAdded;
    }
    ++m_changeCount;
    endResetModel();
}

bool CLogModel::record(int row, LogRecord& out) const
{
    ScopedCriticalSectionLock guard(m_lock);
    if (row < 0 || uint64_t(row) >= m_knownRows) return false;
    out = uint64_t(row) < m_storage.size() ? m_storage[slotOfRow(uint64_t(row))] : m_empty;
    return true;
}

bool CLogModel::isEmpty() const
{
    ScopedCriticalSectionLock guard(m_lock);
    return m_knownRows == 0;
}

uint64_t CLogModel::capacity() const
{
    ScopedCriticalSectionLock guard(m_lock);
    return m_capacity;
}

// The lock is held for the whole run, so rows cannot shift between two lines; a thread adding a
// record waits meanwhile. Records not yet announced are left out.
void CLogModel::saveTo(CLogFile& file) const
{
    ScopedCriticalSectionLock guard(m_lock);
    LogRecord row;
    for (uint64_t i = 0; i < m_knownRows; ++i) {
        if (record(int(i), row)) file.writeRecord(row.flags, row.time, row.text);
    }
}

void CLogModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        refresh();
    else
        QAbstractItemModel::timerEvent(event);
}

void CLogModel::refresh()
{
    ScopedCriticalSectionLock guard(m_lock);
    // Both counters only go up, so an equal sum means that nothing happened since the last run.
    const int64_t stamp = int64_t(m_totalAdded + m_changeCount);
    if (stamp == m_lastStamp) return;
    const uint64_t oldRows = m_knownRows;
    const uint64_t oldTotal = m_knownTotal;
    const uint64_t newRows = m_storage.size();
    const uint64_t newTotal = m_totalAdded;
    m_lastStamp = stamp;
    if (newRows == oldRows && newTotal == oldTotal) return;
    const uint64_t added = newTotal >= oldTotal ? newTotal - oldTotal : newTotal - 1 - oldTotal;
    uint64_t first = added > newRows ? 0 : newRows - added;
    // Rows the ring overwrote since the views were told: changed, not new.
    if (first < oldRows) {
        emit dataChanged(index(int(first), 0), index(int(oldRows - 1), kColumns - 1));
        first = oldRows;
    }
    if (first < newRows) {
        // Qt wants the row count to change between the begin and end calls. With 10 known rows and
        // 5 new records, first is 10 and rows 10 to 14 are inserted.
        beginInsertRows(QModelIndex(), int(first), int(newRows - 1));
        m_knownRows = newRows;
        m_knownTotal = newTotal;
        endInsertRows();
    }
    // Sent after the rows are announced and with the old count, from which the panes judge whether
    // to scroll.
    emit modelChanged(u32(oldRows), u32(newRows));
}

QModelIndex CLogModel::index(int row, int column, const QModelIndex&) const { return createIndex(row, column); }

QModelIndex CLogModel::parent(const QModelIndex&) const { return QModelIndex(); }

// Reports the announced rows and not the stored ones; otherwise a view could see rows before their
// insertion was signalled.
int CLogModel::rowCount(const QModelIndex&) const
{
    ScopedCriticalSectionLock guard(m_lock);
    return int(m_knownRows);
}

int CLogModel::columnCount(const QModelIndex&) const { return kColumns; }

QVariant CLogModel::data(const QModelIndex& index, int role) const
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!index.isValid() || index.row() < 0 || uint64_t(index.row()) >= m_knownRows || index.column() < 0 ||
        index.column() >= kColumns)
        return QVariant();
    LogRecord row;
    if (!record(index.row(), row)) return QVariant();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return logSourceText(row.flags);
        case 1:
            return logRecordDate(row.time);
        case 2:
            return logRecordTime(row.time);
        // The column was checked above, so this is column 3.
        default:
            return row.text;
        }
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        const QIcon icon = severityIcon(row.flags);
        if (!icon.isNull()) return icon;
    }
    return QVariant();
}

QVariant CLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns) {
        static const char* const kHeaders[kColumns] = {QT_TR_NOOP("Type"), QT_TR_NOOP("Date"), QT_TR_NOOP("Time"),
                                                       QT_TR_NOOP("Text")};
        // Translated at each request, so the titles follow a change of language.
        return tr(kHeaders[section]);
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}
