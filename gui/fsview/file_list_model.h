// CFileListModel: the flat table behind the file manager's list pane: the
// shown children (subfolders first, then files) of one folder of one view,
// in the order of the view's sort mode, with up to eight columns, check
// boxes for marking and icons with overlays. Rows carry no pointer: the
// item behind a row is looked up again through the view's locked
// operations on every request, so a task may change the view meanwhile.
#pragma once

#include <QAbstractItemModel>
#include <QMutex>
#include <QHash>
#include <QIcon>
#include <QVector>

#include "gui/fsview/base_fs.h"

class CFileListModel : public QAbstractItemModel {
public:
    enum EColumns { Name = 0, Path = 1, Size = 2, Created = 3, Modified = 4, Accessed = 5, FileId = 6, ParentId = 7 };

    CFileListModel(QObject* parent, int sortMode);
    ~CFileListModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setView(file_system::CBaseFS* view);
    // While a task rebuilds the view the model shows no rows and reads
    // nothing of the view.
    void setUpdating(bool updating);
    bool isUpdating() const;
    void clearFolder();
    bool setFolder(int64_t folderId);
    void setSortMode(int mode);
    int sortMode() const { return m_sortMode; }
    bool hasMarkedChild() const;
    bool hasUnmarkedChild() const;
    bool isMarked(const QModelIndex& index) const;
    bool isFolderIndex(const QModelIndex& index) const;
    void setChecked(const QModelIndex& index, bool checked);
    void markShownFolder(bool mark);
    file_system::CItemKey itemKey(const QModelIndex& index) const;
    QModelIndex indexOfKey(const file_system::CItemKey& key) const;
    void setColumnShown(int column, bool shown);
    int columnPosition(int column) const;
    int columnAt(int position) const;
    int64_t folderId() const { return m_folderId; }

private:
    bool itemOfRow(int row, file_system::CCommonFile* item) const;
    bool hasChildWithMark(bool marked) const;
    QString nameText(const file_system::CCommonFile& item) const;
    QVariant cellText(const file_system::CCommonFile& item, int column) const;
    QIcon itemIcon(const file_system::CCommonFile& item) const;

    int64_t m_folderId = file_system::kNoItem;
    int m_sortMode;
    QVector<int> m_columns;
    file_system::ViewPtr m_view;
    mutable QMutex m_updateMutex;
    bool m_updating = false;
    // Icons of file suffixes with their overlays, made once each.
    mutable QHash<QString, QIcon> m_suffixIcons;
};

// The check state of a mark state (0, 0x1000, 0x2000).
Qt::CheckState checkStateOfMark(uint32_t mark);
// The icon overlays of an item: 1 deleted, 2 cross-linked, 4 attribute 0x800.
unsigned itemOverlays(const file_system::CCommonFile& item);
