// CDeviceTreeModel: the item model of every list from which the user picks a
// disk, partition, volume, volume set, RAID or image file. It turns a node
// of the drive tree (CDriveTree) into a tree of CDeviceNode rows with five
// columns of drive properties, a single check box per drive row (the chosen
// drive), sorting of sibling rows by any column, drags of drive rows onto
// user-made volume sets and RAIDs, and the choice of which of several equal
// engine objects stands for one row. User-interface thread only.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QString>

#include <vector>

#include "gui/app/int_types.h"
#include "gui/drives/drive_info.h"

class CDriveTreeNode;

// The drag format of drive rows: 32-bit drive indices, big-endian, no count.
extern const char kDriveIndexListMimeType[];

class CDeviceNode {
public:
    CDeviceNode(const CDriveTreeNode* treeNode, CDeviceNode* parent);
    virtual ~CDeviceNode();
    CDeviceNode(const CDeviceNode&) = delete;
    CDeviceNode& operator=(const CDeviceNode&) = delete;

    virtual QString nameText() const;
    virtual QString fsText() const;
    virtual QString labelText() const;
    virtual qint64 startOffset() const;
    virtual qint64 sizeValue() const;
    virtual QColor textColor() const;
    virtual bool isBold(const CDriveInfo& current) const;
    virtual bool isGroup() const;
    virtual bool isDrive() const;
    virtual bool acceptsDrops() const;
    virtual bool isDraggable() const;
    virtual bool isComputer() const;
    virtual bool isVirtualSet() const;
    virtual bool isEnabled() const;

    QIcon decorationIcon() const;
    // Sorts the children by sort rank, then by the column's order.
    void sortChildren(int column, Qt::SortOrder order);

    int driveIndex() const { return snapshot.index(); }
    int row() const;

    CDriveInfo snapshot;
    // The disk whose name the row shows, -1 for the snapshot's own: a disk
    // without a partition table shares its row with the system's volume of
    // its whole device, whose file system the row shows, and the row is
    // named by the disk (its device and file), not by the volume.
    int nameDrive = -1;
    int sortRank = 0;
    CDeviceNode* parent = nullptr;
    std::vector<CDeviceNode*> children;
    int type = 0;
};

// Rows of found file systems and of the extra-found pseudo file system.
class CDeviceNodeCache : public CDeviceNode {
public:
    using CDeviceNode::CDeviceNode;
};

// "#n bus (channel device)" and the other forms of a disk's location.
QString diskLocationText(const CDriveInfo& disk);

class CDeviceTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // Flags of resetModel.
    enum : int {
        eHideExtraFound = 0x1,
        eHideRecognized = 0x2,
        eHideBelowDisks = 0x4,
        eDepth2RecognizedOrRaw = 0x10,
        eDepth2RecognizedOnly = 0x20,
    };

    CDeviceTreeModel(QObject* parent, bool checkable, bool noEdit);
    ~CDeviceTreeModel() override;

    // The caller refreshed the drive tree and holds its lock.
    void resetModel(const CDriveTreeNode& treeNode, int flags);
    void clearModel();

    int driveIndexAt(const QModelIndex& index) const;
    QModelIndex indexFor(int driveIndex) const;
    bool isGroupAt(const QModelIndex& index) const;
    void setCurrentNode(const QModelIndex& index);
    void sortCurrentChildren(int column, Qt::SortOrder order);
    void sortTopLevel(int column, Qt::SortOrder order);
    // Sorts the children of the row at index (the top node's for an invalid
    // index), leaving the current node as it is.
    void sortChildrenOf(const QModelIndex& index, int column, Qt::SortOrder order);
    void selectEqualDrive(const QModelIndex& index, int driveIndex);
    void setForceCheck(bool force) { m_forceCheck = force; }
    void setCheckedDrive(int driveIndex) { m_checkedDrive = driveIndex; }
    int checkedDrive() const { return m_checkedDrive; }
    CDeviceNode* nodeAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

    virtual bool excludesDrive(int driveIndex) const;

signals:
    void parentAdded(u32 uDriveIdx, u32 uParentIdx);
    void driveSelectChanged(u32 uDriveIdx, bool bState);

private:
    void build(int flags, const CDriveTreeNode& treeNode, CDeviceNode* parent, int depth);
    QModelIndex indexOfNode(const CDeviceNode* node, int column) const;
    void emitRowChanged(const CDeviceNode* node);
    void sortNode(CDeviceNode* node, int column, Qt::SortOrder order);

    CDeviceNode* m_root = nullptr;
    int m_sizeMode = 0;
    CDeviceNode* m_current = nullptr;
    bool m_checkable;
    bool m_noEdit;
    bool m_forceCheck = false;
    int m_checkedDrive = -1;
};
