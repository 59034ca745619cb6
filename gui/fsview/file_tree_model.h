// CFileTreeModel: the folder tree of the file manager: one top item for the
// view's root, named and drawn after the scanned drive, and below each
// folder its shown subfolders in the default order, with check boxes. An
// index's internal identifier is its folder id (-3 for the top item); the
// folder is looked up again on every request.
#pragma once

#include <QAbstractItemModel>
#include <QMutex>

#include "gui/fsview/base_fs.h"

class CFileTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit CFileTreeModel(QObject* parent = nullptr);
    ~CFileTreeModel() override;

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
    bool setRoot(int driveIndex, const QString& rootText);
    void resetModel();
    bool isCanceled() const { return m_canceled; }
    int64_t folderIdOf(const QModelIndex& index) const;
    file_system::CItemKey itemKey(const QModelIndex& index) const;
    QModelIndex indexOfKey(const QModelIndex& parent, const file_system::CItemKey& key) const;
    QModelIndex indexOfFolder(int64_t folderId) const;
    bool isOwnIndex(const QModelIndex& index) const;

public slots:
    void onCancel();

private:
    QModelIndex folderIndex(int row, int64_t id) const;

    QString m_rootText;
    int m_driveIndex = 0;
    bool m_canceled = false;
    file_system::ViewPtr m_view;
    mutable QMutex m_updateMutex;
    bool m_updating = false;
};
