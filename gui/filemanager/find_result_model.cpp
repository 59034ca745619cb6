#include "gui/filemanager/find_result_model.h"

#include <QIcon>
#include <QMutexLocker>
#include <QTimerEvent>

#include <algorithm>

#include "gui/app/file_icon_provider.h"
#include "gui/app/file_names.h"
#include "gui/fsview/common_file.h"

using file_system::CCommonFile;
using file_system::CItemKey;
using file_system::ViewPtr;

CChunkedKeyList::CChunkedKeyList() { m_chunks.reserve(100); }

CChunkedKeyList::~CChunkedKeyList() { clear(); }

int64_t CChunkedKeyList::count() const
{
    if (m_chunks.empty()) return 0;
    return int64_t(m_chunks.size() - 1) * int64_t(kChunkSize) + int64_t(m_chunks.back()->size());
}

void CChunkedKeyList::append(const CItemKey& key)
{
    if (!m_chunks.empty() && m_chunks.back()->size() < kChunkSize) {
        m_chunks.back()->push_back(key);
        return;
    }
    auto chunk = std::make_unique<std::vector<CItemKey>>();
    chunk->reserve(kChunkSize);
    chunk->push_back(key);
    m_chunks.push_back(chunk.get());
    chunk.release();
}

const CItemKey& CChunkedKeyList::at(int64_t position) const
{
    if (position < 0) return m_invalid;
    const size_t chunk = size_t(position) / kChunkSize;
    const size_t offset = size_t(position) % kChunkSize;
    if (chunk >= m_chunks.size() || offset >= m_chunks[chunk]->size()) return m_invalid;
    return (*m_chunks[chunk])[offset];
}

const CItemKey* CChunkedKeyList::addressOf(int64_t position) const
{
    const CItemKey& key = at(position);
    return &key == &m_invalid ? nullptr : &key;
}

void CChunkedKeyList::clear()
{
    for (std::vector<CItemKey>* chunk : m_chunks) delete chunk;
    m_chunks.clear();
}

CFindResultModel::CFindResultModel(QObject* parent) : QAbstractItemModel(parent)
{
    m_timerId = startTimer(kPublishIntervalMs);
}

CFindResultModel::~CFindResultModel()
{
    if (m_timerId != 0) killTimer(m_timerId);
    m_format.Free();
}

void CFindResultModel::setView(const ViewPtr& view)
{
    QMutexLocker locker(&m_mutex);
    m_view = view;
}

ViewPtr CFindResultModel::view() const
{
    QMutexLocker locker(&m_mutex);
    return m_view;
}

void CFindResultModel::append(const CItemKey& key)
{
    QMutexLocker locker(&m_mutex);
    m_items.append(key);
}

bool CFindResultModel::isFooterRow(int row) const { return !m_footer.isEmpty() && row == rowCount() - 1; }

CItemKey CFindResultModel::keyAt(const QModelIndex& index) const
{
    QMutexLocker locker(&m_mutex);
    const int row = index.row();
    if (row < 0 || row >= rowCount() || isHeaderRow(row) || isFooterRow(row)) return CItemKey();
    return m_items.at(int64_t(row) - headerRows());
}

uint32_t CFindResultModel::markStateAt(const QModelIndex& index) const
{
    QMutexLocker locker(&m_mutex);
    const CItemKey key = keyAt(index);
    if (!key.isValid() || !m_view) return 0;
    CCommonFile ref;
    if (!m_view->itemRefLocked(key, &ref)) return 0;
    return ref.markState();
}

void CFindResultModel::setHeader(const QString& text)
{
    QMutexLocker locker(&m_mutex);
    beginResetModel();
    m_header = text;
    endResetModel();
}

void CFindResultModel::setFooter(const QString& text)
{
    QMutexLocker locker(&m_mutex);
    beginResetModel();
    m_footer = text;
    endResetModel();
}

QString CFindResultModel::header() const
{
    QMutexLocker locker(&m_mutex);
    return m_header;
}

QString CFindResultModel::footer() const
{
    QMutexLocker locker(&m_mutex);
    return m_footer;
}

void CFindResultModel::clear()
{
    QMutexLocker locker(&m_mutex);
    beginResetModel();
    m_published = 0;
    m_items.clear();
    m_header.clear();
    m_footer.clear();
    endResetModel();
}

int64_t CFindResultModel::publishedCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_published;
}

int64_t CFindResultModel::itemCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_items.count();
}

void CFindResultModel::publishRows()
{
    QMutexLocker locker(&m_mutex);
    const int64_t n = m_items.count();
    if (n <= m_published) return;
    const int h = headerRows();
    beginInsertRows(QModelIndex(), int(m_published + h), int(n - 1 + h));
    m_published = n;
    endInsertRows();
}

void CFindResultModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId) publishRows();
}

QModelIndex CFindResultModel::index(int row, int column, const QModelIndex& parent) const
{
    QMutexLocker locker(&m_mutex);
    if (parent.isValid() || column != 0 || row < 0 || row >= rowCount()) return QModelIndex();
    return createIndex(row, column);
}

QModelIndex CFindResultModel::parent(const QModelIndex&) const { return QModelIndex(); }

int CFindResultModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: an item row has no rows below it (answering the list's
    // count there would give every row itself as children in a tree view).
    if (parent.isValid()) return 0;
    QMutexLocker locker(&m_mutex);
    const int64_t items = std::min(m_items.count(), m_published);
    return int(items) + headerRows() + (m_footer.isEmpty() ? 0 : 1);
}

int CFindResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QString CFindResultModel::itemText(const CItemKey& key) const
{
    QString text;
    if (m_view) {
        ScopedCriticalSectionLock lock(m_view->lock());
        CCommonFile ref;
        if (key.isValid() && m_view->itemRefLocked(key, &ref)) {
            if (ref.isFolder())
                m_view->folderPath(ref.itemId(), &text, true, false);
            else
                m_view->filePath(ref.itemId(), &text, true, false);
        }
    }
    if (text.isEmpty()) {
        CAFmtArg arg{};
        arg.SetInt64(key.id, 0, 0);
        m_format.Clear();
        m_format.Format1(u"%1", arg);
        text = QString::fromUtf16(m_format.GetText(), m_format.GetLength());
    }
    return text;
}

QVariant CFindResultModel::data(const QModelIndex& index, int role) const
{
    QMutexLocker locker(&m_mutex);
    if (!index.isValid()) return QVariant();
    const int row = index.row();
    if (role == Qt::DisplayRole) {
        if (isHeaderRow(row)) return m_header;
        if (isFooterRow(row)) return m_footer;
        return itemText(keyAt(index));
    }
    if (role == Qt::DecorationRole) {
        if (isHeaderRow(row) || isFooterRow(row) || !m_view) return QVariant();
        const CItemKey key = keyAt(index);
        CCommonFile ref;
        if (!key.isValid() || !m_view->itemRefLocked(key, &ref)) return QVariant();
        if (ref.isFolder()) return CFileIconProvider::instance().folderIcon(0);
        QString name;
        {
            ScopedCriticalSectionLock lock(m_view->lock());
            m_view->fileName(ref.itemId(), &name, true);
        }
        return CFileIconProvider::instance().fileIcon(fileSuffix(name), 0);
    }
    return QVariant();
}

QVariant CFindResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) return tr("Name");
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags CFindResultModel::flags(const QModelIndex& index) const
{
    QMutexLocker locker(&m_mutex);
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && (isHeaderRow(index.row()) || isFooterRow(index.row()))) f &= ~Qt::ItemIsSelectable;
    return f;
}
