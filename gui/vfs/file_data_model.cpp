/*
 * Serves a provider's drives, folders and files to Qt views as a tree that is read only when asked
 * for. rowCount and index lead to listChildren, where readChildren pulls the records from the
 * provider, sorts them and stores them by value in the node's vector; data then answers mainly
 * from those stored records. An index carries a raw pointer into such a vector, so it dies when
 * the vector is replaced, which refresh does while announcing it to the views. Renaming, creating,
 * removing and mounting go through the provider first and end in a refresh.
 */
#include "gui/vfs/file_data_model.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>

#include <algorithm>
#include <map>
#include <string>

#include "engine/io/vfs.h"
#include "gui/app/formatter.h"
#include "gui/vfs/path_string_helpers.h"

namespace vfs {

namespace {

constexpr int kColumns = 4;
// The kinds a file system name check is made for.
constexpr int kNameCheckKind = 65;

using Item = CFileDataItem;

}  // namespace

WaitCursorGuard::WaitCursorGuard()
{
    // Qt keeps override cursors on a stack, so guards may nest as long as each set is paired with
    // one restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_set = true;
}

WaitCursorGuard::~WaitCursorGuard()
{
    if (m_set) QApplication::restoreOverrideCursor();
}

QIcon fileDataIcon(int iconKind)
{
    // Made once from the application's style and kept until the program ends.
    // The kinds are the record's icon numbers; the style's own numbering
    // of these pictures differs between Qt versions.
    static const std::map<int, QIcon>* table = [] {
        static const std::pair<int, QStyle::StandardPixmap> kinds[] = {
            {13, QStyle::SP_DesktopIcon},  {14, QStyle::SP_TrashIcon},   {15, QStyle::SP_ComputerIcon},
            {16, QStyle::SP_DriveFDIcon},  {17, QStyle::SP_DriveHDIcon}, {18, QStyle::SP_DriveCDIcon},
            {20, QStyle::SP_DriveNetIcon}, {23, QStyle::SP_DirLinkIcon}, {24, QStyle::SP_FileIcon},
            {25, QStyle::SP_FileLinkIcon}, {37, QStyle::SP_DirIcon},
        };
        // Held by pointer and not deleted, so no QIcon destructor runs at exit, when the
        // application object may already be gone.
        auto* icons = new std::map<int, QIcon>();
        QStyle* style = QApplication::style();
        for (const auto& [kind, pixmap] : kinds)
            (*icons)[kind] = style != nullptr ? style->standardIcon(pixmap) : QIcon();
        return icons;
    }();
    // A number outside the table, kIconUnknown included, gives a null icon.
    const auto found = table->find(iconKind);
    return found != table->end() ? found->second : QIcon();
}

namespace {

// The flag keys of the display order as one number, smaller first: volumes;
// among volumes local, removable, network (network counting first); folders
// before files.
int displayRank(const Item& item)
{
    // Volumes take 0 to 7 and everything else 8 or 9. A local volume with the Folder flag is 0, a
    // removable one 2, a network one 4 and one that is both 6; without the Folder flag each is one
    // more. A plain folder is 8 and a plain file 9.
    const bool volume = item.hasFlag(Item::Volume);
    const int place = volume ? (item.hasFlag(Item::Network) ? 2 : 0) + (item.hasFlag(Item::Removable) ? 1 : 0) : 0;
    return (volume ? 0 : 8) + place * 2 + (item.hasFlag(Item::Folder) ? 0 : 1);
}

// The name with every character case-folded as QString::compare with
// Qt::CaseInsensitive folds it (simple folding of each code point), so that
// comparing two keys exactly orders the names as that compare does, without
// folding them again for every comparison of a sort.
QString foldedKey(const QString& name)
{
    QString key;
    key.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = name[i];
        // A valid pair has to be folded as one code point, since its halves carry no case of their
        // own. A lone surrogate falls to the other branch and passes through unchanged.
        if (c.isHighSurrogate() && i + 1 < n && name[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, name[i + 1]));
            key += QChar(QChar::highSurrogate(folded));
            key += QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            key += QChar(static_cast<char16_t>(QChar::toCaseFolded(c.unicode())));
        }
    }
    return key;
}

}  // namespace

// Gives the same order that readChildren reaches through ranks and folded keys, so a change to
// either has to be made in both. Names that differ only in case are equal here.
bool fileDataDisplayLess(const Item& a, const Item& b)
{
    const int rankA = displayRank(a);
    const int rankB = displayRank(b);
    if (rankA != rankB) return rankA < rankB;
    return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
}

CFileDataModel::CFileDataModel(const ProviderPtr& provider, QObject* parent)
    : QAbstractItemModel(parent), m_dataProvider(provider)
{
}

CFileDataModel::~CFileDataModel() = default;

// Swaps the provider only. Nodes already listed keep the old provider's records until they are
// refreshed.
void CFileDataModel::setProvider(const ProviderPtr& provider) { m_dataProvider = provider; }

// Returns null for the invalid index and for an index of another model, such as a proxy's, whose
// internal pointer would not be a node of this tree.
CFileDataNode* CFileDataModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<CFileDataNode*>(index.internalPointer());
}

CFileDataNode* CFileDataModel::nodeOrRoot(const QModelIndex& index) const
{
    // Only the invalid index means the root; a valid index of another model still gives null, so
    // callers have to check.
    return index.isValid() ? nodeOf(index) : &m_root;
}

int CFileDataModel::rowOf(const CFileDataNode* node) const
{
    if (node == nullptr || node->parent == nullptr) return -1;
    // The siblings lie side by side in the parent's vector, so the pointer difference is the row.
    // This holds only while nodes are stored by value there, and the node must be an element of
    // that vector.
    return static_cast<int>(node - node->parent->children.data());
}

QModelIndex CFileDataModel::indexOf(CFileDataNode* node, int column) const
{
    // The root has no index of its own; Qt stands for it with the invalid one.
    if (node == nullptr || node == &m_root || node->parent == nullptr) return QModelIndex();
    return createIndex(rowOf(node), column, node);
}

// Lists the node through the provider into the given vector, which is the node's own in
// listChildren and a separate one in refresh. It sends no model signals; that is left to the
// caller.
void CFileDataModel::readChildren(CFileDataNode* node, std::vector<CFileDataNode>& children) const
{
    children.clear();
    CFileDataProvider* provider = m_dataProvider.get();
    if (provider == nullptr) return;
    WaitCursorGuard wait;
    bool ok = false;
    // A folder whose record is gone (its path empty) has nothing to list;
    // asking the provider with the empty path would list the top level.
    if (node != &m_root && node->record.path.isEmpty()) return;
    if (node == &m_root) {
        ok = provider->first(QString());
    } else {
        const Item& record = node->record;
        // hasFlag wants both bits, so only a mountable drive that is not yet mounted is mounted
        // here. The result is not looked at: the listing is tried either way, and a failed one
        // yields no rows.
        if (record.hasFlag(Item::Drive | Item::Mountable) && !record.hasFlag(Item::Mounted))
            provider->mountVolume(record.path);
        ok = provider->first(record.path);
    }
    // The records are read first and put in order through their positions,
    // so that every node is moved once.
    std::vector<Item> records;
    // The provider works as a cursor: first() stands on the first entry, currentEntry() reads it
    // and next() moves on, so nothing else may list through it during this loop.
    while (ok) {
        records.push_back(provider->currentEntry());
        node->record.setFlag(Item::HasChildren);
        ok = provider->next();
    }
    std::vector<int> ranks(records.size());
    std::vector<QString> keys(records.size());
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        ranks[i] = displayRank(records[i]);
        keys[i] = foldedKey(records[i].name);
        order[i] = i;
    }
    // Sorts positions instead of records, so a swap moves one number and not a whole item. The
    // keys are folded already, hence the exact compare. std::sort is not stable, so entries with
    // equal rank and key come in no fixed order.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
        return QString::compare(keys[a], keys[b], Qt::CaseSensitive) < 0;
    });
    children.resize(records.size());
    // order[i] names the record that belongs on row i. With order {2, 0, 1}, row 0 takes
    // records[2]. Each position occurs once, so no record is moved from twice.
    for (size_t i = 0; i < order.size(); ++i) children[i].record = std::move(records[order[i]]);
    for (CFileDataNode& child : children) child.parent = node;
}

// Fills a node on the first request and does nothing later. No insert signals are needed, because
// rowCount comes through here before it reports any number for the node.
void CFileDataModel::listChildren(CFileDataNode* node) const
{
    if (node == nullptr || node->listed || m_dataProvider.isNull()) return;
    readChildren(node, node->children);
    for (CFileDataNode& child : node->children) child.parent = node;
    // Set for an empty folder too; otherwise every row count would ask the provider again.
    node->listed = true;
    node->nameFilters = m_dataProvider->nameFilters();
}

QModelIndex CFileDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex calls rowCount, which already lists the parent and bounds the row, so the checks
    // below it normally find nothing left to do.
    if (!hasIndex(row, column, parent)) return QModelIndex();
    CFileDataNode* node = nodeOrRoot(parent);
    if (node == nullptr) return QModelIndex();
    listChildren(node);
    if (row < 0 || static_cast<size_t>(row) >= node->children.size()) return QModelIndex();
    return createIndex(row, column, &node->children[static_cast<size_t>(row)]);
}

QModelIndex CFileDataModel::parent(const QModelIndex& index) const
{
    CFileDataNode* node = nodeOf(index);
    // A top-level row has m_root as its parent, which views know as the invalid index.
    if (node == nullptr || node->parent == nullptr || node->parent == &m_root) return QModelIndex();
    return indexOf(node->parent, 0);
}

int CFileDataModel::rowCount(const QModelIndex& parent) const
{
    // Children hang under column 0 only, as Qt's model contract wants: a
    // view must not see the same rows under every column of a row.
    if (parent.isValid() && parent.column() != 0) return 0;
    CFileDataNode* node = nodeOrRoot(parent);
    if (node == nullptr) return 0;
    // Asking for the count is what triggers the reading, so the first call for a folder can take
    // as long as the provider needs.
    listChildren(node);
    return static_cast<int>(node->children.size());
}

int CFileDataModel::columnCount(const QModelIndex& /*parent*/) const { return kColumns; }

// Answers from the record's flags while the node is unlisted, so a view can draw its expand mark
// without reading the folder. Once listed, the real rows decide.
bool CFileDataModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid()) return true;
    if (parent.column() != 0) return false;
    const CFileDataNode* node = nodeOf(parent);
    if (node == nullptr) return false;
    if (node->listed) return !node->children.empty();
    return node->record.hasFlag(Item::HasChildren) || node->record.hasFlag(Item::DriveVolume);
}

QString CFileDataModel::nameText(const Item& item) const
{
    // Both Drive and Volume are needed for the long text. A volume "sda1" with label "Data" and
    // file system "ext4" and no other valid detail reads "sda1 (Data, ext4)".
    if (!item.hasFlag(Item::Drive | Item::Volume) || item.hasFlag(Item::FolderVolume)) return item.name;
    QStringList parts;
    if (item.hasFlag(Item::LabelValid) && !item.label.trimmed().isEmpty()) parts << item.label;
    if (item.hasFlag(Item::FileSystemValid)) parts << item.fileSystem;
    if (item.hasFlag(Item::SizeValid)) parts << sizeText(item);
    if (item.hasFlag(Item::LocationValid)) parts << item.location;
    if (parts.isEmpty()) return item.name;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the name is left as
    // it is.
    return QStringLiteral("%1 (%2)").arg(item.name, parts.join(QStringLiteral(", ")));
}

QString CFileDataModel::sizeText(const Item& item) const
{
    const qint64 size = item.hasFlag(Item::SizeValid) ? item.size : 0;
    // An empty file with a valid size shows its zero, a folder that is no drive shows nothing even
    // if its size is valid, and a drive that is also a folder shows its size unless it is zero.
    const bool shown =
        (item.hasFlag(Item::Drive) && size != 0) || (!item.hasFlag(Item::Folder) && item.hasFlag(Item::SizeValid));
    if (!shown) return QString();
    // The formatter is made on the first size shown and reused, as this runs for every painted
    // cell of the column.
    if (!m_formatter)
        m_formatter =
            std::make_unique<qstring_helper::CFormatter>(0, qstring_helper::kUnitBytes | qstring_helper::kUnitHex);
    return m_formatter->formatAuto(size, qstring_helper::kUnitBytes, 2, true);
}

QString CFileDataModel::typeText(const Item& item) const
{
    if (item.hasFlag(Item::Drive)) {
        // The drive's kind is told by its icon number, not by the Cd, Network or Removable flags,
        // so the two have to be set to match by whoever fills the record.
        switch (item.iconKind) {
        case kIconRemovable:
            return tr("Floppy Drive");
        case kIconCd:
            return tr("CD Drive");
        case kIconNetwork:
            return tr("Network Drive");
        default:
            return tr("Local Drive");
        }
    }
    return item.hasFlag(Item::Folder) ? tr("Folder") : tr("File");
}

QString CFileDataModel::timeText(const Item& item) const
{
    if (item.time.isNull()) return QString();
    return QLocale::system().toString(item.time, QLocale::ShortFormat);
}

QVariant CFileDataModel::data(const QModelIndex& index, int role) const
{
    const CFileDataNode* node = nodeOf(index);
    if (node == nullptr) return QVariant();
    const Item& record = node->record;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case 0:
            // Also the text an editor starts with. Items that may be edited lack the Drive flag,
            // and for them nameText returns the bare name, so no label or size gets into a rename.
            return nameText(record);
        case 1:
            return sizeText(record);
        case 2:
            return typeText(record);
        case 3:
            return timeText(record);
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (index.column() != 0) return QVariant();
        return fileDataIcon(record.iconKind);
    case PathRole:
        return record.path;
    case NativePathRole: {
        const QString path = stripTrailingSeparators(record.path);
        return m_dataProvider ? m_dataProvider->toNativeSeparators(path) : path;
    }
    case NameRole:
        return record.name;
    case NameFiltersRole:
        // Empty until the node has been listed, since the filters are fetched along with the
        // children.
        return node->nameFilters;
    case IsDriveRole:
        return record.hasFlag(Item::Drive);
    case IsNetworkDriveRole:
        return record.hasFlag(Item::Drive | Item::Network);
    case IsFolderRole:
        return record.hasFlag(Item::Folder);
    case IsFileRole:
        return record.hasFlag(Item::File);
    case IsCdRole:
        return record.hasFlag(Item::Cd);
    case IsFolderOrDriveRole:
        return record.hasFlag(Item::Drive) || record.hasFlag(Item::Folder);
    case NeedsMountRole:
        // The same condition under which readChildren mounts before listing; keep the two alike.
        return record.hasFlag(Item::Drive | Item::Mountable) && !record.hasFlag(Item::Mounted);
    case ExistsRole:
        // Asks the provider on every call rather than the stored record, so it costs more than the
        // other roles.
        return m_dataProvider ? m_dataProvider->exists(record.path, nullptr) : false;
    default:
        return QVariant();
    }
}

QVariant CFileDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case 0:
            return tr("Name");
        case 1:
            return tr("Size");
        case 2:
            // The second argument is part of the key translations are looked up by; changing it
            // loses the translated text.
            return tr("Type", "All other platforms");
        case 3:
            return tr("Date Modified");
        default:
            break;
        }
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags CFileDataModel::flags(const QModelIndex& index) const
{
    // The invalid index (the top of the tree) is no item: Qt's model
    // contract gives it no flags.
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const CFileDataNode* node = nodeOf(index);
    // Only the name can be edited, and not that of a drive; setData refuses drives as well.
    if (node != nullptr && index.column() == 0 && !node->record.hasFlag(Item::Drive)) result |= Qt::ItemIsEditable;
    return result;
}

void CFileDataModel::informationBox(const QString& title, const QString& text) const
{
    QMessageBox::information(nullptr, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Renames the item on the provider. It returns false silently for a drive or for an empty or
// unchanged name, and shows a message box when the name is not valid, is taken or the rename
// fails.
bool CFileDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CFileDataNode* node = nodeOf(index);
    if (role != Qt::EditRole || node == nullptr || m_dataProvider.isNull()) return false;
    const Item record = node->record;
    if (record.hasFlag(Item::Drive)) return false;
    const QString newName = value.toString().trimmed();
    if (newName.isEmpty() || newName == record.name) return false;
    // Plain joining works because parentPath ends with a separator, or is empty at the top.
    const QString newPath = record.parentPath + newName;
    CFileDataProvider* provider = m_dataProvider.get();
    if (!provider->isValidName(newName, kNameCheckKind) || !provider->isValidPath(newPath, 1)) {
        informationBox(tr("Invalid filename"), tr("The name contains invalid file name characters."));
        return false;
    }
    int attributes = 0;
    if (provider->exists(newPath, &attributes)) {
        const QString title = record.hasFlag(Item::Folder) ? tr("Invalid folder name") : tr("Invalid filename");
        const QString text = (attributes & 1) != 0 ? tr("This destination already contains a folder named '%1'.")
                                                   : tr("This destination already contains a file named '%1'.");
        informationBox(title, text.arg(newName));
        return false;
    }
    QString errorText;
    if (!provider->rename(itemFullPath(record), newName, errorText)) {
        informationBox(tr("Invalid filename"), errorText);
        return false;
    }
    // The node goes with the parent's refresh: keep what is needed first.
    const QPersistentModelIndex parentIndex(index.parent());
    const int row = index.row();
    node->record = provider->itemInfo(newPath);
    // Replaces the parent's children, so node and index must not be used after this call.
    refresh(parentIndex);
    // The new listing can be shorter than the old one, so the row is checked before an index is
    // made for it.
    if (row < rowCount(parentIndex))
        emit dataChanged(this->index(row, 0, parentIndex), this->index(row, kColumns - 1, parentIndex));
    return true;
}

CFileDataItem CFileDataModel::itemInfo(const QModelIndex& index) const
{
    const CFileDataNode* node = nodeOf(index);
    return node != nullptr ? node->record : Item();
}

QModelIndex CFileDataModel::findChildItem(const QModelIndex& parent, const CFileDataItem& item) const
{
    // Has to come before the children are touched, because rowCount is what lists them. Paths are
    // then compared exactly as text, so "/a" does not match "/a/".
    const int rows = rowCount(parent);
    CFileDataNode* node = nodeOrRoot(parent);
    if (node == nullptr) return QModelIndex();
    for (int row = 0; row < rows; ++row) {
        CFileDataNode& child = node->children[static_cast<size_t>(row)];
        if (itemSamePath(child.record, item)) return createIndex(row, 0, &child);
    }
    return QModelIndex();
}

QString CFileDataModel::newFolderName(const QModelIndex& parent) const
{
    const CFileDataNode* node = nodeOf(parent);
    if (node == nullptr || node->record.path.isEmpty() || m_dataProvider.isNull()) return QString();
    const QString folder = node->record.path;
    QString candidate = tr("New Folder");
    // Each round tests the candidate of the round before: if "New Folder" exists, n = 2 makes "New
    // Folder (2)", which is tested at n = 3. The limit ends the search at "New Folder (999)",
    // which goes out untested; createFolder checks for existence again.
    for (int n = 2; n < 1000; ++n) {
        if (!m_dataProvider->exists(folder + candidate, nullptr)) break;
        candidate = tr("New Folder (%1)").arg(n);
    }
    return candidate;
}

// On failure errorText is not empty: it has the reason found here, the provider's text, or the
// general one at the end when there is no usable parent or makePath gave none.
bool CFileDataModel::createFolder(const QModelIndex& parent, const QString& name, QString& errorText)
{
    errorText.clear();
    const CFileDataNode* node = nodeOf(parent);
    if (node != nullptr && !node->record.path.isEmpty() && !m_dataProvider.isNull()) {
        CFileDataProvider* provider = m_dataProvider.get();
        const QString path = node->record.path + name;
        if (!provider->isValidName(name, kNameCheckKind) || !provider->isValidPath(path, 0)) {
            errorText = tr("%1\nThe name contains invalid file name characters.").arg(name);
            return false;
        }
        int attributes = 0;
        if (provider->exists(path, &attributes)) {
            errorText = (attributes & 2) != 0 ? tr("This destination already contains a file named '%1'.").arg(name)
                                              : tr("This destination already contains a folder named '%1'.").arg(name);
            return false;
        }
        if (provider->makePath(path, errorText, nullptr)) {
            // Only the children of parent are replaced, so the caller's parent index stays usable.
            refresh(parent);
            return true;
        }
    }
    if (errorText.isEmpty()) errorText = tr("Internal error.");
    return false;
}

bool CFileDataModel::remove(const QModelIndex& index, QString& errorText)
{
    errorText.clear();
    const QModelIndex parentIndex = index.parent();
    const CFileDataNode* node = nodeOf(index);
    // A top-level row has no valid parent and is therefore refused, with errorText left empty.
    if (!index.isValid() || !parentIndex.isValid() || node == nullptr || nodeOf(parentIndex) == nullptr ||
        m_dataProvider.isNull())
        return false;
    // The path of a folder comes with its closing slash, that of a file without.
    const QString path = itemFullPath(node->record);
    bool removed = false;
    {
        WaitCursorGuard wait;
        removed = node->record.hasFlag(Item::Folder) ? m_dataProvider->removeFolder(path, errorText)
                                                     : m_dataProvider->removeFile(path, errorText);
    }
    // Destroys the node of the removed row together with its siblings, so nothing may be read from
    // it afterwards.
    if (removed) refresh(parentIndex);
    return removed;
}

// Asks the engine first whether the volume is mounted, and turns to the provider's mountVolume
// only if that does not confirm it or there is no engine.
bool CFileDataModel::mountDrive(const QModelIndex& index)
{
    const CFileDataNode* node = nodeOf(index);
    if (node == nullptr || m_dataProvider.isNull()) return false;
    bool mounted = false;
    {
        WaitCursorGuard wait;
        if (IRVfs* engine = m_dataProvider->vfs()) {
            auto volume = std::make_unique<VfsVolumeInfoRecord>();
            volume->mask = kVfsVolFlags;
            const std::u16string path = node->record.path.toStdU16String();
            // The call has to return 0, the mask has to still hold kVfsVolFlags afterwards, and
            // only then does the mounted bit count.
            mounted = engine->GetItemInfo(path.c_str(), nullptr, volume.get(), nullptr, nullptr) == 0 &&
                      (volume->mask & kVfsVolFlags) != 0 && (volume->volumeFlags & kVfsVolFlagMounted) != 0;
        }
        if (!mounted) mounted = m_dataProvider->mountVolume(node->record.path);
    }
    // Reads the record anew, and the children too if the node was listed before.
    if (mounted) refresh(index);
    return mounted;
}

// Reads a node's record and, if it was listed, its children again; the invalid index stands for
// the root. Indexes and node pointers below the node are dead afterwards, but the node itself
// stays where it is.
void CFileDataModel::refresh(const QModelIndex& index)
{
    CFileDataNode* node = nodeOrRoot(index);
    if (node == nullptr) return;
    // A folder that views have seen keeps answering "listed, no rows" from
    // the removal until its new rows are announced, so that a row count
    // asked by a view or proxy meanwhile tells the truth and never lists
    // rows behind the views' backs.
    const bool wasListed = node->listed;
    // An empty node is skipped because its last row would be -1, which is no range Qt accepts.
    // Clearing drops the whole subtree, so listed folders below lose their rows too.
    if (!node->children.empty()) {
        beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    node->nameFilters.clear();
    if (node != &m_root) {
        // Comes before readChildren, which goes by the path and the mount flags of the new record.
        node->record = m_dataProvider ? m_dataProvider->itemInfo(node->record.path) : Item();
        const QModelIndex first = index.sibling(index.row(), 0);
        emit dataChanged(first, index.sibling(index.row(), kColumns - 1));
    }
    // One no view has listed waits for the first request.
    if (!wasListed) return;
    if (m_dataProvider.isNull()) {
        // Lets the node be listed on a later request, once a provider is set.
        node->listed = false;
        return;
    }
    // Read into a separate vector, since the node's own may only change between beginInsertRows
    // and endInsertRows, and the number of rows has to be known before the first of these.
    std::vector<CFileDataNode> children;
    readChildren(node, children);
    node->nameFilters = m_dataProvider->nameFilters();
    // The node stays marked as listed with no rows, which is already what the views were told.
    if (children.empty()) return;
    beginInsertRows(index, 0, static_cast<int>(children.size()) - 1);
    node->children = std::move(children);
    for (CFileDataNode& child : node->children) child.parent = node;
    endInsertRows();
}

}  // namespace vfs
