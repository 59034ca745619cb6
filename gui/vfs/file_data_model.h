// vfs::CFileDataModel: the item model through which the program's own file
// and folder dialogs show the drives, folders and files of one data
// provider, as a tree of four columns (name, size, type, date modified).
//
// Folders are listed from the provider the first time a view asks for their
// rows, in one fixed display order (volumes first, local before removable
// before network; folders before files; names without regard to letter
// case). The model does not watch the provider: the dialogs call refresh
// after they change something. A refresh removes a listed folder's rows with
// their own signals and lists the folder again at once inside an insertion,
// so views, proxies and persistent indexes always see every change.
//
// User-interface thread only; listing, mounting and deleting show the wait
// cursor.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QStringList>

#include <memory>
#include <vector>

#include "gui/vfs/file_data_provider.h"

namespace qstring_helper {
class CFormatter;
}

namespace vfs {

// Shows the wait cursor for its lifetime; guards nest.
class WaitCursorGuard {
public:
    WaitCursorGuard();
    ~WaitCursorGuard();
    WaitCursorGuard(const WaitCursorGuard&) = delete;
    WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;

private:
    bool m_set = false;
};

// One node of the model's tree; it owns its children.
struct CFileDataNode {
    CFileDataItem record;
    CFileDataNode* parent = nullptr;
    bool listed = false;
    QStringList nameFilters;
    std::vector<CFileDataNode> children;
};

// The standard icon of a record's iconKind; a null icon for kinds the table
// does not hold.
QIcon fileDataIcon(int iconKind);

class CFileDataModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role : int {
        PathRole = Qt::UserRole + 1,
        NativePathRole,
        NameRole,
        NameFiltersRole,
        IsDriveRole,
        IsNetworkDriveRole,
        IsFolderRole,
        IsFileRole,
        IsCdRole,
        IsFolderOrDriveRole,
        NeedsMountRole,
        ExistsRole,
    };

    CFileDataModel(const ProviderPtr& provider, QObject* parent = nullptr);
    ~CFileDataModel() override;

    ProviderPtr provider() const { return m_dataProvider; }
    // Only the reference changes; the caller refreshes the top level.
    void setProvider(const ProviderPtr& provider);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    CFileDataItem itemInfo(const QModelIndex& index) const;
    QModelIndex findChildItem(const QModelIndex& parent, const CFileDataItem& item) const;
    QString newFolderName(const QModelIndex& parent) const;
    bool createFolder(const QModelIndex& parent, const QString& name, QString& errorText);
    bool remove(const QModelIndex& index, QString& errorText);
    bool mountDrive(const QModelIndex& index);
    // Drops the children of the item (the top level for the invalid index),
    // reads its record again and, when the folder was listed, lists it again.
    void refresh(const QModelIndex& index);

    // The texts of the columns.
    QString nameText(const CFileDataItem& item) const;
    QString sizeText(const CFileDataItem& item) const;
    QString typeText(const CFileDataItem& item) const;
    QString timeText(const CFileDataItem& item) const;

private:
    CFileDataNode* nodeOf(const QModelIndex& index) const;
    CFileDataNode* nodeOrRoot(const QModelIndex& index) const;
    int rowOf(const CFileDataNode* node) const;
    QModelIndex indexOf(CFileDataNode* node, int column) const;
    // Reads the node's children from the provider into `children`, in
    // display order, with the node as their parent.
    void readChildren(CFileDataNode* node, std::vector<CFileDataNode>& children) const;
    void listChildren(CFileDataNode* node) const;
    void informationBox(const QString& title, const QString& text) const;

    mutable CFileDataNode m_root;
    ProviderPtr m_dataProvider;
    mutable std::unique_ptr<qstring_helper::CFormatter> m_formatter;
};

// True when a comes before b in the model's display order.
bool fileDataDisplayLess(const CFileDataItem& a, const CFileDataItem& b);

}  // namespace vfs
