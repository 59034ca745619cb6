/*
 * Copies a drive tree into rows that a Qt view can show, then answers the view's questions from
 * the copies. A reset deletes the old nodes and walks the drive tree recursively, taking one
 * engine object per node as its snapshot; text, colour, icon and sort order are later worked out
 * from that snapshot, with live engine queries for what it lacks. Model indexes carry raw node
 * pointers, so nodes are deleted only between the begin and end calls of a reset or with the model
 * itself. The top node is the invisible root: it owns all rows through the child lists but has no
 * index of its own. The current node drives bold text and sorting, while the checked drive is kept
 * as an engine index and not as a pointer, so it outlives a reset.
 */
#include "gui/filetree/device_tree_model.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QFont>
#include <QMimeData>

#include <algorithm>
#include <cstring>

#include "engine/drives/drive_array_queries.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/volume_space.h"
#include "gui/app/file_icon_provider.h"
#include "gui/app/formatter.h"
#include "gui/app/gui_constants.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_icon.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/filetree/drive_tree.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/drive_order.h"

const char kDriveIndexListMimeType[] = "application/drive.index.list";

namespace {

constexpr int kColumns = 5;
// Rows whose file system type has this value are special throughout: they show no start, show a
// size only on a physical disk, are drawn in their own colour, and count as bold whatever the
// current row is.
constexpr int kRawFileSystem = 4096;
// Bit in a drive's flags that must be set, together with a set kind, before a row takes drops. It
// is tested on the snapshot when the view asks for flags and on the live drive when the drop
// arrives.
constexpr uint32_t kUserCreated = 0x100;

QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

bool isSetKind(int kind)
{
    return kind == kDriveKindVolumeSet || kind == kDriveKindMirror || kind == kDriveKindBlockRaid;
}

bool isRecognizedDrive(int driveIndex) { return driveIsRecognized(CDriveHandle(driveIndex)); }

// Computer nodes sort their children by the default order in column 0.
DriveLessFunction lessFor(int column, Qt::SortOrder order, bool underComputer)
{
    // Descending order has its own comparison functions instead of a negated ascending one:
    // negation would call two equal rows less than each other, which breaks the strict ordering
    // std::sort requires.
    const bool up = order == Qt::AscendingOrder;
    switch (column) {
    case 0:
        if (underComputer) return up ? &lessByDefault : &greaterByDefault;
        return up ? &lessByName : &greaterByName;
    case 1:
        return up ? &lessByLabel : &greaterByLabel;
    case 2:
        return up ? &lessByFileSystem : &greaterByFileSystem;
    case 3:
        return up ? &lessByPosition : &greaterByPosition;
    case 4:
        return up ? &lessBySize : &greaterBySize;
    default:
        return up ? &lessByDefault : &greaterByDefault;
    }
}

}  // namespace

// ---------------------------------------------------------------- nodes

CDeviceNode::CDeviceNode(const CDriveTreeNode* treeNode, CDeviceNode* parentNode) : parent(parentNode)
{
    // Without a tree node the type stays 0 and the rank 0. The snapshot is not filled here; the
    // builder copies it in once it has decided which item the row stands for.
    if (treeNode != nullptr) {
        type = treeNode->type;
        if (treeNode->hasCurrentItem()) sortRank = treeNode->currentItem().rank;
    }
}

CDeviceNode::~CDeviceNode()
{
    // A node owns its children, so deleting the root frees the whole tree. The parent pointer is
    // only a back link.
    for (CDeviceNode* child : children) delete child;
}

// Found by a linear search in the parent's list, so it is right after each sort without stored row
// numbers. The root, and a node its parent does not list, give 0.
int CDeviceNode::row() const
{
    if (parent == nullptr) return 0;
    const auto it = std::find(parent->children.begin(), parent->children.end(), this);
    return it == parent->children.end() ? 0 : int(it - parent->children.begin());
}

QString CDeviceNode::nameText() const
{
    switch (type) {
    case 1: {
        if (driveIndex() == -1) return {};
        const CDriveHandle drive(driveIndex());
        QString name;
        // The name may come from another drive than the snapshot, but everything appended below
        // still describes the snapshot's drive.
        if (!driveDisplayName(nameDrive != -1 ? CDriveHandle(nameDrive) : drive, name)) return {};
        QString object;
        if (snapshot.kindCode() == kDriveKindComputer && snapshot.computerType() == 3 &&
            driveOsObjectName(drive, object))
            return name + QStringLiteral(": ") + object;
        // A volume of a dynamic disk group says its kind, and what it
        // misses where members are not at hand.
        LdmVolumeText ldm;
        // The notes are tried in a fixed order and the first that applies returns: the drive's own
        // dynamic volume text, then that of the volume starting at the same place, then the
        // warning about space. For name N, kind K, group G and a missing member M on an incomplete
        // volume the result is "N (K, group G, incomplete: M missing)"; if the volume is still
        // complete the last part reads "reads without M".
        if (driveLdmVolumeText(driveIndex(), ldm)) {
            QString notes = ldm.kind;
            if (!ldm.group.isEmpty()) notes += QStringLiteral(", ") + ogui("group %1").arg(ldm.group);
            if (ldm.incomplete)
                notes += QStringLiteral(", ") + ogui("incomplete: %1 missing").arg(ldm.missing);
            else if (!ldm.missing.isEmpty())
                notes += QStringLiteral(", ") + ogui("reads without %1").arg(ldm.missing);
            return name + QStringLiteral(" (%1)").arg(notes);
        }
        // A file system a scan found where a dynamic volume's extent starts
        // is that volume's, named with it: its files are read through it.
        const int owner = driveDynamicVolumeStartedBy(driveIndex());
        QString volume;
        // The notes are given only if the owner has both a dynamic volume text and a display name;
        // otherwise the space check below still gets its turn. The text structure is filled again
        // here, now for the owner.
        if (owner != -1 && driveLdmVolumeText(owner, ldm) && driveDisplayName(CDriveHandle(owner), volume)) {
            QString notes = ogui("the %1 dynamic volume %2 through one member").arg(ldm.kind, volume);
            if (ldm.incomplete) notes += QStringLiteral(", ") + ogui("incomplete: %1 missing").arg(ldm.missing);
            return name + QStringLiteral(" (%1)").arg(notes);
        }
        // A volume that states more than its disk holds from its start (or
        // that a scan found on one dynamic disk without its boot record)
        // may lie partly on other disks: its files are not all its own.
        VolumeSpace space;
        if (VolumeBeyondItsSpace(drive.infos(), &space)) {
            const u32 sector = u32(snapshot.sectorSize());
            const QString note = space.Beyond() ? ogui("may span other disks: it states %1, the disk holds %2")
                                                      .arg(formatSizeMode(space.stated, sector, 0),
                                                           formatSizeMode(space.held, sector, 0))
                                                : ogui(
                                                      "may span other disks: found without its boot record on "
                                                      "a dynamic disk");
            return name + QStringLiteral(" (%1)").arg(note);
        }
        // An image file is named by its path as the system writes it.
        return name;
    }
    case 2:
    case 5:
        return ogui("Virtual Volume sets and RAIDs");
    case 3:
    case 6:
        return ogui("System Volume sets and RAIDs");
    case 4:
        return ogui("Image Files");
    case 7:
        return ogui("Parent LDM Components");
    default:
        return {};
    }
}

QString CDeviceNode::labelText() const
{
    if (driveIndex() == -1) return {};
    const CDriveHandle drive(driveIndex());
    QString text;
    if (snapshot.isComputer()) {
        // Of the computers, only those of type 2 get a label; for the others the text stays empty.
        if (snapshot.computerType() == 2) driveHostName(drive, text);
        return text;
    }
    if (snapshot.kindCode() == kDriveKindPhysical)
        driveIdentifyText(drive, text);
    else
        driveVolumeLabel(drive, text);
    return text;
}

QString diskLocationText(const CDriveInfo& disk)
{
    const CDriveHandle drive(disk.index());
    const uint32_t bus = driveBusType(drive);
    int channel = -1;
    int device = -1;
    uint8_t scsi[4] = {};
    uint8_t ide[4] = {};
    // The SCSI address wins, and the other one is asked for only when there is none, so at most
    // one of the two flags is true and the branches below cannot conflict.
    const bool hasScsi = driveScsiAddress(drive, scsi);
    const bool hasIde = !hasScsi && driveIdeAddress(drive, ide);
    if (hasScsi) {
        channel = scsi[0];
        device = (bus == 12 || bus == 13) ? scsi[1] : scsi[2];
    } else if (hasIde) {
        // Each number is 16 bits with the low byte first: bytes 1, 0, 0, 0 give channel 1 and
        // device 0.
        channel = ide[0] | (ide[1] << 8);
        device = ide[2] | (ide[3] << 8);
    }
    QString busText = busTypeName(bus);
    if (busText.isEmpty()) busText = ogui("Local");
    QString text;
    // The named form needs bus type 1 or 2, a channel from 0 to 9 and device 0 or 1. Values
    // outside that, including the initial -1 when no address was found, fall through to plain
    // numbers or to the bus name alone. The range check comes before the name lookups, so these
    // see only such values.
    if ((bus == 1 || bus == 2) && channel >= 0 && channel < 10 && device >= 0 && device < 2)
        text = QStringLiteral("%1 (%2 %3)")
                   .arg(busText, gui_constants::channelName(channel), gui_constants::deviceName(device));
    else if (hasScsi)
        text = QStringLiteral("%1 (%2:%3)").arg(busText).arg(scsi[0]).arg(scsi[2]);
    else if (hasIde)
        text = QStringLiteral("%1 (%2:%3)").arg(busText).arg(ide[0] | (ide[1] << 8)).arg(ide[2] | (ide[3] << 8));
    else
        text = busText;
    // Disk number 0 is valid and gives the prefix "#0 "; only -1 leaves the prefix out.
    const int number = drivePhysicalNumber(drive);
    if (number != -1) text = QStringLiteral("#%1 ").arg(number) + text;
    return text;
}

QString CDeviceNode::fsText() const
{
    if (driveIndex() == -1 || snapshot.isComputer()) return {};
    if (snapshot.kindCode() == kDriveKindPhysical) return diskLocationText(snapshot);
    // Types carrying this bit show an empty cell instead of a file system name.
    if ((uint32_t(snapshot.fileSystemType()) & kFsTypeExtraFiles) != 0) return {};
    QString text;
    driveFileSystemName(CDriveHandle(driveIndex()), text);
    return text;
}

qint64 CDeviceNode::startOffset() const
{
    // Every "no start" case returns -1, which the model shows as an empty cell. Zero is a real
    // start and is shown.
    if (driveIndex() == -1 || snapshot.isComputer() || snapshot.fileSystemType() == kRawFileSystem) return -1;
    const qint64 own = drivePartitionOffset(CDriveHandle(driveIndex()));
    // Shown from the disk's beginning, as every other partition's start (a
    // dynamic disk's partitions count from its data area); none where that
    // is not known (a member disk not at hand).
    if (own != -1) {
        const CDriveHandle drive(driveIndex());
        // The all-ones argument becomes -1 when cast to qint64, the same value as the other "no
        // start" results. Without drive information the partition's own offset is used as it is.
        return drive.infos() != nullptr ? qint64(PartitionStartOnDisk(drive.infos(), ~uint64_t(0))) : own;
    }
    QList<int> equals;
    snapshot.equals(equals);
    // The drive has no offset of its own, so the first equal object that knows one supplies it.
    // Zero counts as known here.
    for (int equal : equals) {
        const qint64 offset = drivePartitionOffset(equal);
        if (offset >= 0) return offset;
    }
    return -1;
}

qint64 CDeviceNode::sizeValue() const
{
    if (driveIndex() == -1 || snapshot.isComputer()) return -1;
    // A physical disk keeps its size even with this file system type; any other drive of that type
    // has none. This also leaves those rows without a check box, which needs a size above zero.
    if (snapshot.fileSystemType() == kRawFileSystem && snapshot.kindCode() != kDriveKindPhysical) return -1;
    if (snapshot.size() != -1) return snapshot.size();
    QList<int> equals;
    snapshot.equals(equals);
    // A size of -1 in the snapshot means unknown; the first equal object with a size of zero or
    // more then stands in for it.
    for (int equal : equals) {
        const qint64 size = driveTotalSize(equal);
        if (size >= 0) return size;
    }
    return -1;
}

// An invalid colour means the view's default text colour.
QColor CDeviceNode::textColor() const
{
    QColor color;
    if (driveIndex() == -1) return color;
    const CDriveHandle drive(driveIndex());
    uint8_t record[16];
    if (driveIsRecognized(drive)) {
        // A recognized drive that has a match keeps the default colour, and this return also skips
        // the raw colour below.
        if (driveMatchIndex(drive) != -1) return QColor();
        if (driveRecognizedInfo(drive, record)) {
            uint32_t boots = 0, files = 0;
            // The two counters are the first eight bytes of the record; copying them out avoids
            // reading a byte array through an integer pointer. Boots 1 and files 1 give green,
            // boots 0 and files 1 orange, and files 0 red whatever boots is.
            std::memcpy(&boots, record, 4);
            std::memcpy(&files, record + 4, 4);
            if (files != 0)
                color = boots != 0 ? QColor(0, 128, 0) : QColor(255, 128, 0);
            else
                color = QColor(255, 0, 0);
        }
    }
    // Set last, so it overrides the colour chosen from the record.
    if (snapshot.fileSystemType() == kRawFileSystem) color = QColor(128, 128, 0);
    return color;
}

bool CDeviceNode::isBold(const CDriveInfo& current) const
{
    if (!snapshot.isValid()) return false;
    // A row gets past this test if it is recognized, has the raw type, or is the current drive.
    // Computers and group rows are then turned down below, even when current.
    if (!isRecognizedDrive(driveIndex()) && snapshot.fileSystemType() != kRawFileSystem &&
        driveIndex() != current.index())
        return false;
    if (snapshot.isComputer() || isGroup()) return false;
    return true;
}

bool CDeviceNode::isGroup() const { return type >= 2 && type <= 7; }
bool CDeviceNode::isDrive() const { return type == 1; }

// The set kind alone is not enough: the user-created flag must be there too.
bool CDeviceNode::acceptsDrops() const
{
    return driveIndex() != -1 && isSetKind(snapshot.kindCode()) && (snapshot.flags() & kUserCreated) != 0;
}

bool CDeviceNode::isDraggable() const
{
    if (driveIndex() == -1) return false;
    const int kind = snapshot.kindCode();
    return kind == 1 || kind == 16 || kind == 17 || kind == 32 || isSetKind(kind);
}

bool CDeviceNode::isComputer() const { return driveIndex() != -1 && snapshot.isComputer(); }
bool CDeviceNode::isVirtualSet() const { return isSetKind(snapshot.kindCode()); }
bool CDeviceNode::isEnabled() const { return true; }

QIcon CDeviceNode::decorationIcon() const
{
    if (type == 1) return driveIcon(CFileIconProvider::instance(), snapshot);
    if (type == 4) return CFileIconProvider::instance().standardIcon(37);
    return QIcon();
}

// Only the direct children move; their own children keep their order. The caller must tell the
// views, as the sorting method of the model does.
void CDeviceNode::sortChildren(int column, Qt::SortOrder order)
{
    const DriveLessFunction less = lessFor(column, order, column == 0 && isComputer());
    std::sort(children.begin(), children.end(), [less](const CDeviceNode* a, const CDeviceNode* b) {
        // Rank comes first and ignores the sort direction: a child of rank 1 stands above one of
        // rank 2 in ascending and descending order alike. The column decides only between equal
        // ranks, and std::sort promises no order for rows that tie on both.
        if (a->sortRank != b->sortRank) return a->sortRank < b->sortRank;
        return less(a->snapshot, b->snapshot);
    });
}

// ---------------------------------------------------------------- model

CDeviceTreeModel::CDeviceTreeModel(QObject* parent, bool checkable, bool noEdit)
    : QAbstractItemModel(parent), m_checkable(checkable), m_noEdit(noEdit)
{
}

CDeviceTreeModel::~CDeviceTreeModel() { delete m_root; }

void CDeviceTreeModel::clearModel()
{
    beginResetModel();
    delete m_root;
    m_root = nullptr;
    // The current node points into the tree just deleted, so it must be dropped with it. The
    // checked drive is an index and stays.
    m_current = nullptr;
    endResetModel();
}

void CDeviceTreeModel::resetModel(const CDriveTreeNode& treeNode, int flags)
{
    // Views must let go of their indexes before the nodes behind them are deleted, hence the begin
    // call first. The build below can then add nodes without announcing rows one by one.
    beginResetModel();
    delete m_root;
    m_root = nullptr;
    m_current = nullptr;
    // The top node has depth 1, so depth 2 in the flags means the rows directly below it.
    build(flags, treeNode, nullptr, 1);
    endResetModel();
}

// Adds one node and then its children. Any early return drops the whole subtree, because children
// are visited only at the end.
void CDeviceTreeModel::build(int flags, const CDriveTreeNode& treeNode, CDeviceNode* parentNode, int depth)
{
    if (parentNode != nullptr && parentNode->snapshot.kindCode() == kDriveKindPhysical && (flags & eHideBelowDisks))
        return;
    CDeviceNode* node = nullptr;
    if (treeNode.hasCurrentItem()) {
        // The tree's current item is the default. An item whose stored view state marks it as the
        // selected equal replaces it, which is how a choice made through selectEqualDrive survives
        // a rebuild; the first marked item wins.
        const CDriveInfo* chosen = &treeNode.currentItem().info;
        for (const CDriveTreeItem& item : treeNode.items) {
            if (!item.info.isValid()) continue;
            DriveViewState state;
            if (driveViewState(CDriveHandle(item.info.index()), state) && state.selectedEqual() != 0) {
                chosen = &item.info;
                break;
            }
        }
        const bool recognized = isRecognizedDrive(chosen->index());
        const bool raw = chosen->fileSystemType() == kRawFileSystem;
        if (depth == 2 && (flags & eDepth2RecognizedOrRaw) && !recognized && !raw) return;
        // With the recognized-only flag, depth 2 keeps recognized drives alone and the two hide
        // flags are not consulted at any depth. Without it the hide flags apply at all depths, the
        // top node included.
        if (depth == 2 && (flags & eDepth2RecognizedOnly)) {
            if (!recognized) return;
        } else if ((flags & eDepth2RecognizedOnly) == 0) {
            if ((recognized && (flags & eHideRecognized)) || (raw && (flags & eHideExtraFound))) return;
        }
        // The node starts without a parent and is linked only after all checks, so a rejected one
        // can be deleted without touching any child list.
        node = (recognized || raw) ? new CDeviceNodeCache(&treeNode, nullptr) : new CDeviceNode(&treeNode, nullptr);
        node->snapshot.copyFrom(*chosen);
        // A disk's node whose shown item is a volume: the volume of the
        // disk's whole device (the drive tree puts no other volume there).
        const CDriveInfo& first = treeNode.items.front().info;
        if (first.kindCode() == kDriveKindPhysical && chosen->kindCode() == kDriveKindVolume)
            node->nameDrive = first.index();
    } else {
        node = new CDeviceNode(&treeNode, nullptr);
    }
    // Asked for group rows too, whose snapshot holds no drive. A subclass can hide drives through
    // this hook.
    if (excludesDrive(node->driveIndex())) {
        delete node;
        return;
    }
    switch (treeNode.type) {
    case 0:
        delete m_root;
        m_root = node;
        break;
    case 1:
        // A type 1 node without a parent becomes the root, which lets a single drive's subtree be
        // shown on its own.
        if (parentNode != nullptr) {
            node->parent = parentNode;
            parentNode->children.push_back(node);
        } else {
            delete m_root;
            m_root = node;
        }
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        // Group rows hang directly on the root whatever node they were reached from, so the root
        // must exist first. Emptiness is judged by the drive tree's children, before the flags
        // filter them.
        if (treeNode.children.empty() || m_root == nullptr) {
            delete node;
            return;
        }
        node->parent = m_root;
        m_root->children.push_back(node);
        break;
    default:
        delete node;
        return;
    }
    // Recognized-only trees end here: nothing below depth 2 is built.
    if (depth == 2 && (flags & eDepth2RecognizedOnly)) return;
    for (const auto& child : treeNode.children) build(flags, *child, node, depth + 1);
}

// The base model hides nothing; the builder calls this for each node before linking it.
bool CDeviceTreeModel::excludesDrive(int) const { return false; }

CDeviceNode* CDeviceTreeModel::nodeAt(const QModelIndex& index) const
{
    // Indexes of another model are refused, since their internal pointer would not be one of these
    // nodes.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<CDeviceNode*>(index.internalPointer());
}

int CDeviceTreeModel::driveIndexAt(const QModelIndex& index) const
{
    const CDeviceNode* node = nodeAt(index);
    return node != nullptr ? node->driveIndex() : -1;
}

bool CDeviceTreeModel::isGroupAt(const QModelIndex& index) const
{
    const CDeviceNode* node = nodeAt(index);
    return node != nullptr && node->isGroup();
}

QModelIndex CDeviceTreeModel::indexOfNode(const CDeviceNode* node, int column) const
{
    // The root maps to the invalid index, which is how Qt names the invisible top. Callers may
    // pass null.
    if (node == nullptr || node == m_root || node->parent == nullptr) return {};
    return createIndex(node->row(), column, const_cast<CDeviceNode*>(node));
}

QModelIndex CDeviceTreeModel::indexFor(int driveIndex) const
{
    if (m_root == nullptr) return {};
    // Depth-first search with an explicit stack. Children are pushed last to first so the topmost
    // row is popped first; if several rows carry the index, the first in display order is
    // returned. The root is not searched.
    std::vector<const CDeviceNode*> stack(m_root->children.rbegin(), m_root->children.rend());
    while (!stack.empty()) {
        const CDeviceNode* node = stack.back();
        stack.pop_back();
        if (node->driveIndex() == driveIndex) return indexOfNode(node, 0);
        stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
    return {};
}

void CDeviceTreeModel::emitRowChanged(const CDeviceNode* node)
{
    const QModelIndex first = indexOfNode(node, 0);
    // Covers all five columns. Null and the root give an invalid index and emit nothing, so
    // callers need not check.
    if (first.isValid()) emit dataChanged(first, indexOfNode(node, kColumns - 1));
}

void CDeviceTreeModel::setCurrentNode(const QModelIndex& index)
{
    CDeviceNode* node = nodeAt(index);
    if (node == m_current) return;
    CDeviceNode* old = m_current;
    m_current = node;
    // Bold text depends on the current node, so both the row that lost this role and the one that
    // gained it are redrawn. The member is already changed by then, because views may read the
    // font during the signal.
    emitRowChanged(old);
    emitRowChanged(node);
}

void CDeviceTreeModel::sortNode(CDeviceNode* node, int column, Qt::SortOrder order)
{
    if (node == nullptr) return;
    emit layoutAboutToBeChanged();
    // The old order is kept to translate persistent indexes, which selections and expanded rows
    // rely on. If A, B, C become C, A, B, then A maps from row 0 to row 1, B from 1 to 2 and C
    // from 2 to 0, in each column. Deeper rows need no mapping: their row numbers and node
    // pointers do not change.
    const std::vector<CDeviceNode*> before = node->children;
    node->sortChildren(column, order);
    QModelIndexList from, to;
    for (size_t oldRow = 0; oldRow < before.size(); ++oldRow) {
        const int newRow = before[oldRow]->row();
        for (int column2 = 0; column2 < kColumns; ++column2) {
            from.append(createIndex(int(oldRow), column2, before[oldRow]));
            to.append(createIndex(newRow, column2, before[oldRow]));
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void CDeviceTreeModel::sortCurrentChildren(int column, Qt::SortOrder order)
{
    if (m_current == nullptr) return;
    // The node is looked up again by its drive index, so the children sorted are those of the
    // first row with that index.
    const QModelIndex index = indexFor(m_current->driveIndex());
    if (!index.isValid()) return;
    sortNode(nodeAt(index), column, order);
}

void CDeviceTreeModel::sortTopLevel(int column, Qt::SortOrder order)
{
    if (m_root == nullptr) return;
    CDeviceNode* old = m_current;
    // The root becomes the current node, so the row that was current loses its highlight. The root
    // has no row to redraw.
    m_current = m_root;
    if (old != m_root) emitRowChanged(old);
    sortNode(m_root, column, order);
}

void CDeviceTreeModel::sortChildrenOf(const QModelIndex& index, int column, Qt::SortOrder order)
{
    sortNode(index.isValid() ? nodeAt(index) : m_root, column, order);
}

// Does nothing on purpose of the interface: a view's generic sort request leaves the rows alone,
// and sorting happens through the explicit methods above.
void CDeviceTreeModel::sort(int, Qt::SortOrder) {}

void CDeviceTreeModel::selectEqualDrive(const QModelIndex& index, int driveIndex)
{
    CDeviceNode* node = nodeAt(index);
    if (node == nullptr) return;
    QList<int> equals;
    // The equals must be read before the snapshot is replaced below.
    node->snapshot.equals(equals);
    for (int equal : equals) {
        const CDriveHandle handle(equal);
        DriveViewState state;
        if (!driveViewState(handle, state)) state = DriveViewState();
        state.setFlags(state.flags() | DriveViewState::kGroupSelectedEqual);
        // All equals are cleared first and the chosen one is set last, so exactly one of them
        // stays marked even when the chosen drive is itself in the list. A drive without a stored
        // state starts from a default one.
        state.setSelectedEqual(0);
        setDriveViewState(handle, state);
    }
    node->snapshot.read(driveIndex);
    const CDriveHandle chosen(driveIndex);
    DriveViewState state;
    if (!driveViewState(chosen, state)) state = DriveViewState();
    state.setFlags(state.flags() | DriveViewState::kGroupSelectedEqual);
    state.setSelectedEqual(1);
    setDriveViewState(chosen, state);
}

QModelIndex CDeviceTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // The row count is 0 for a foreign parent or one outside column 0, so this check also
    // guarantees that the parent node used below is not null.
    if (m_root == nullptr || column < 0 || column >= kColumns || row < 0 || row >= rowCount(parent)) return {};
    if (parent.isValid() && parent.column() > 0) return {};
    const CDeviceNode* parentNode = parent.isValid() ? nodeAt(parent) : m_root;
    return createIndex(row, column, parentNode->children[size_t(row)]);
}

QModelIndex CDeviceTreeModel::parent(const QModelIndex& index) const
{
    const CDeviceNode* node = nodeAt(index);
    // Rows directly below the root report an invalid parent; others report their parent in column
    // 0, the only column that has children.
    if (node == nullptr || node->parent == nullptr || node->parent == m_root) return {};
    return indexOfNode(node->parent, 0);
}

int CDeviceTreeModel::rowCount(const QModelIndex& parent) const
{
    if (m_root == nullptr) return 0;
    if (parent.isValid() && parent.column() > 0) return 0;
    const CDeviceNode* node = parent.isValid() ? nodeAt(parent) : m_root;
    return node != nullptr ? int(node->children.size()) : 0;
}

int CDeviceTreeModel::columnCount(const QModelIndex&) const { return kColumns; }

QVariant CDeviceTreeModel::data(const QModelIndex& index, int role) const
{
    const CDeviceNode* node = nodeAt(index);
    if (node == nullptr) return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0:
            return node->nameText();
        case 1:
            return node->labelText();
        case 2:
            return node->fsText();
        case 3: {
            const qint64 start = node->startOffset();
            // Negative means unknown and gives an empty cell; zero is formatted like any other
            // value.
            return start < 0 ? QString() : formatSizeMode(start, u32(node->snapshot.sectorSize()), m_sizeMode);
        }
        case 4: {
            const qint64 size = node->sizeValue();
            return size < 0 ? QString() : formatSizeMode(size, u32(node->snapshot.sectorSize()), m_sizeMode);
        }
        default:
            return {};
        }
    case Qt::DecorationRole:
        return column == 0 ? node->decorationIcon() : QIcon();
    case Qt::FontRole: {
        QFont font;
        // Without a current node a default drive info is compared instead.
        font.setBold(node->isBold(m_current != nullptr ? m_current->snapshot : CDriveInfo()));
        return font;
    }
    case Qt::ForegroundRole:
        return QBrush(node->textColor());
    case Qt::CheckStateRole:
        // An invalid result means no check box at all. The box needs a size above zero, the same
        // test that flags() uses, so the two must change together.
        if (m_checkable && column == 0 && !node->isComputer() && node->sizeValue() > 0)
            return node->driveIndex() == m_checkedDrive ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool CDeviceTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CDeviceNode* node = nodeAt(index);
    bool isInt = false;
    int state = value.toInt(&isInt);
    if (m_checkable && role == Qt::CheckStateRole && node != nullptr && isInt && !node->isComputer()) {
        // In forced mode a click that would clear the box checks it again.
        if (m_forceCheck) state = Qt::Checked;
        const int before = m_checkedDrive;
        // At most one drive is checked. With 5 checked and a click on 7, the member becomes 7,
        // both rows are redrawn, the old one now unchecked, and the signal carries 7 and true.
        // Clearing 7 stores -1 and sends 7 and false. The member is set before any signal, since
        // views read it back through data().
        m_checkedDrive = state != 0 ? node->driveIndex() : -1;
        emitRowChanged(node);
        if (before != -1 && before != node->driveIndex()) {
            const QModelIndex old = indexFor(before);
            if (old.isValid()) emitRowChanged(nodeAt(old));
        }
        emit driveSelectChanged(u32(node->driveIndex()), state == Qt::Checked);
    }
    return QAbstractItemModel::setData(index, value, role);
}

QVariant CDeviceTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return QAbstractItemModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
    case 0:
        return tr("Device/Disk");
    case 1:
        return tr("Label");
    case 2:
        return tr("FS");
    case 3:
        return tr("Start");
    case 4:
        return tr("Size");
    default:
        return {};
    }
}

QStringList CDeviceTreeModel::mimeTypes() const { return {QString::fromLatin1(kDriveIndexListMimeType)}; }

QMimeData* CDeviceTreeModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mime = new QMimeData;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    int last = 0;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid()) continue;
        const int drive = driveIndexAt(index);
        // A selection can hold an index for each column of a row, so a drive equal to the one just
        // written is skipped: 7, 7, 7, 9, 9 writes 7 and 9, eight bytes in all. Only neighbours
        // are compared, and index 0 is not written.
        if (drive == 0 || drive == last) continue;
        stream << qint32(drive);
        last = drive;
    }
    mime->setData(QString::fromLatin1(kDriveIndexListMimeType), bytes);
    // Qt's drag code takes ownership of the returned object.
    return mime;
}

bool CDeviceTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex& parent)
{
    // The row and column of the drop are ignored: only the parent row decides the target, so a
    // drop on empty space is refused.
    if (!parent.isValid() || action != Qt::CopyAction || data == nullptr) return false;
    const int target = driveIndexAt(parent);
    const CDriveHandle handle(target);
    // Checked on the live drive, because the snapshot behind the row's drop flag may be older.
    if ((driveGuiFlags(handle) & kUserCreated) == 0 || !isSetKind(driveKind(handle))) return false;
    const QByteArray bytes = data->data(QString::fromLatin1(kDriveIndexListMimeType));
    QDataStream stream(bytes);
    while (!stream.atEnd()) {
        qint32 dropped = -1;
        stream >> dropped;
        // Ends the loop on a cut-off tail: of six bytes the first four give one index, and the
        // remaining two fail to read and are not used.
        if (stream.status() != QDataStream::Ok) break;
        insertDriveMember(handle, dropped, false);
        // Sent once for each index read, with the set first and the dropped drive second.
        emit parentAdded(u32(target), u32(dropped));
    }
    return true;
}

Qt::DropActions CDeviceTreeModel::supportedDropActions() const { return Qt::CopyAction; }

Qt::ItemFlags CDeviceTreeModel::flags(const QModelIndex& index) const
{
    const CDeviceNode* node = nodeAt(index);
    if (node == nullptr) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable;
    if (node->isEnabled()) result |= Qt::ItemIsEnabled;
    // Only the name cell of a drive row can be edited, and none in a model built with noEdit;
    // group rows are never editable.
    if (!m_noEdit && node->isDrive() && index.column() == 0) result |= Qt::ItemIsEditable;
    if (node->acceptsDrops()) result |= Qt::ItemIsDropEnabled;
    if (node->isDraggable()) result |= Qt::ItemIsDragEnabled;
    if (m_checkable && !node->isComputer() && node->sizeValue() > 0) result |= Qt::ItemIsUserCheckable;
    return result;
}
