/*
 * Presents a shared result list as flat text rows and keeps a separate, announced row count beside
 * it. start() empties the list, composes the title and starts a timer; each tick compares the
 * list's size with m_rowCount and inserts the new rows. finish() stops the timer, composes the
 * status and makes the last update. The row arithmetic in computedRowCount(), isResultRow(),
 * resultPosition() and data() describes one layout and has to change together.
 */
#include "gui/hexview/find_result_model.h"

#include "gui/hexview/data_file.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/search_result_list.h"

namespace HEXView {

CFindResultModel::CFindResultModel(QObject* parent, screenbuffer::IDataFile* dataSource)
    : QAbstractItemModel(parent),
      m_dataSource(dataSource),
      m_list(std::make_shared<CSearchResultList>()),
      m_timer(new QTimer(this))
{
    // A missing source or a size that is not positive falls back to 0xFFFFFFF, a seven-digit
    // number, so the address column still gets a width.
    const int64_t size = dataSource == nullptr ? 0 : dataSource->refreshSize();
    m_addressWidth = screenbuffer::CDataView::hexDigitCount(static_cast<uint64_t>(size > 0 ? size : 0xFFFFFFF));
    connect(m_timer, &QTimer::timeout, this, &CFindResultModel::_onUpdateRowCount);
}

CFindResultModel::~CFindResultModel() = default;

// Kind 0 gives hexadecimal pairs, so the bytes 0x41 0x0A become "41 0a". Kind 3 joins two bytes,
// low byte first, into one UTF-16 unit: 0x41 0x00 becomes "A", and an odd last byte is dropped.
// Other kinds take one character per byte. In both text forms, values below 32 become a dot, so a
// line break in the data cannot break the row.
QString CFindResultModel::bytesText(const QByteArray& bytes, int kind)
{
    QString text;
    if (kind == 0) {
        for (int i = 0; i < bytes.size(); ++i) {
            text += QStringLiteral("%1").arg(static_cast<uint8_t>(bytes[i]), 2, 16, QChar(u'0'));
            if (i + 1 < bytes.size()) text += QChar(u' ');
        }
    } else if (kind == 3) {
        for (int i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t unit =
                static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
            text += QChar(unit < 32 ? u'.' : unit);
        }
    } else {
        for (char c : bytes) {
            const uint8_t byte = static_cast<uint8_t>(c);
            text += QChar(static_cast<char16_t>(byte < 32 ? '.' : byte));
        }
    }
    return text;
}

void CFindResultModel::clear()
{
    m_list->clear();
    m_title.clear();
    m_status.clear();
    updateRows(true);
}

void CFindResultModel::start(const CSearchParameters& parameters, qint64 position, qint64 fragmentLength,
                             bool continueFind)
{
    // A continued search keeps the parameters of the search it continues, since canContinue() and
    // rowText() read them from here.
    if (!continueFind) m_parameters = parameters;
    m_list->clear();
    m_list->setFragmentLength(fragmentLength);
    m_title.clear();
    m_status.clear();
    const QString pattern = bytesText(parameters.pattern, parameters.kind);
    QString description;
    if (parameters.scope == 1) {
        description = tr("\"%1\" in the whole object").arg(pattern);
    } else {
        qint64 from = parameters.from;
        qint64 to = parameters.to;
        // Scope 0 starts at the cursor, so the position replaces the stored start. A reverse
        // search swaps the ends, and the title then names them in the order they are searched.
        if (parameters.scope == 0) from = position;
        if (parameters.reverse) std::swap(from, to);
        description = tr("\"%1\" from the position 0x%2 to 0x%3")
                          .arg(pattern, QString::number(from, 16), QString::number(to, 16));
    }
    m_title = continueFind ? tr("Continue find: %1").arg(description) : tr("Find: %1").arg(description);
    updateRows(true);
    m_timer->start(500);
}

void CFindResultModel::finish(bool stoppedByUser)
{
    m_timer->stop();
    const int64_t count = m_list->count();
    m_status = count > 0 ? tr("Matching fragments: %1").arg(count) : tr("No matching fragments found.");
    m_status += QStringLiteral("    ") + tr("Total searched: %1 bytes").arg(m_list->searchedBytes());
    // A list that stopped at its limit keeps its counts and gains the limit notice, even if the
    // user also stopped the search. Otherwise a stop by the user replaces the whole status, counts
    // included.
    if (canContinue())
        m_status +=
            QStringLiteral("    ") + tr("Found more then %1 matching fragments. Find stopped.").arg(m_list->limit());
    else if (stoppedByUser)
        m_status = tr("Find stopped by user.");
    updateRows(false);
}

bool CFindResultModel::canContinue() const
{
    // A reverse search runs down to the lower bound, so its end is "from". A full list whose
    // search did reach the end has nothing left to continue.
    const int64_t end = m_parameters.reverse ? m_parameters.from : m_parameters.to;
    return m_list->isFull() && m_list->searchedTo() != end;
}

// The title takes four rows: a blank, the title, a blank, and the blank that closes the table. The
// status adds its own line and a blank above it. Five matches with both make 4 + 5 + 2 = 11 rows.
int CFindResultModel::computedRowCount() const
{
    return (m_title.isEmpty() ? 0 : 4) + static_cast<int>(m_list->count()) + (m_status.isEmpty() ? 0 : 2);
}

// The list may have grown since the last call, so views see the count in m_rowCount and not the
// list's own. Growth is announced as an insertion, which keeps the selection; a reset or a
// shrinking count rebuilds the table. An unchanged count still emits modelChanged().
void CFindResultModel::updateRows(bool reset)
{
    const int n = computedRowCount();
    if (!reset && n > m_rowCount) {
        beginInsertRows(QModelIndex(), m_rowCount, n - 1);
        m_rowCount = n;
        endInsertRows();
    } else if (reset || n < m_rowCount) {
        beginResetModel();
        m_rowCount = n;
        endResetModel();
    }
    emit modelChanged();
}

void CFindResultModel::_onUpdateRowCount() { updateRows(false); }

bool CFindResultModel::isResultRow(int row) const
{
    // With five matches, a title and a status there are 11 rows: the matches are rows 3 to 11 - 2
    // - 2 = 7. An empty model gives last = -2, so no row qualifies.
    const int first = m_title.isEmpty() ? 0 : 3;
    const int last = m_rowCount - 2 - (m_status.isEmpty() ? 0 : 2);
    return row >= first && row <= last;
}

qint64 CFindResultModel::resultPosition(int row) const
{
    // 0 is also a valid match position, so callers test isResultRow() first.
    if (!isResultRow(row)) return 0;
    return m_list->at(row - (m_title.isEmpty() ? 0 : 3)).position;
}

QString CFindResultModel::rowText(int entry) const
{
    const CSearchResult result = m_list->at(entry);
    QString type = tr("Undefined");
    // The last argument also cuts longer texts, so the column has the same width in each row and
    // the fragments line up.
    type = type.leftJustified(m_typeColumnWidth, QChar(u' '), true);
    QString text = QStringLiteral("0x%1  ").arg(result.position, m_addressWidth, 16, QChar(u'0')) + tr("Type: ") +
                   type + QChar(u' ');
    if (result.fragment) text += bytesText(*result.fragment, m_parameters.kind);
    return text;
}

QModelIndex CFindResultModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rowCount || column != 0) return QModelIndex();
    return createIndex(row, column);
}

QModelIndex CFindResultModel::parent(const QModelIndex&) const { return QModelIndex(); }

int CFindResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

int CFindResultModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CFindResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.column() != 0) return QVariant();
    const int row = index.row();
    // The closing rows are tested before the title rows and the matches, counted from the end of
    // the announced rows.
    if (row == m_rowCount - 1) return QString();
    if (!m_status.isEmpty()) {
        if (row == m_rowCount - 3) return QString();
        if (row == m_rowCount - 2) return m_status;
    }
    int entry = row;
    if (!m_title.isEmpty()) {
        if (row == 0 || row == 2) return QString();
        if (row == 1) return m_title;
        entry = row - 3;
    }
    // The list is checked as well as the row count, since the two are updated separately.
    if (entry < 0 || entry >= m_list->count()) return QVariant();
    return rowText(entry);
}

QVariant CFindResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return tr("Name");
    return QAbstractItemModel::headerData(section, orientation, role);
}

}  // namespace HEXView
