// The tree in which the user file-type editor shows and edits a user
// file-type list: CFileTypesModel presents the list (file types, their
// Begin and End groups, nested groups and signatures) in three columns and
// turns in-place edits into changes of the nodes; CFileTypesView shows it
// with a context menu that asks the dialog for structural changes;
// CFileTypesViewDelegate supplies the in-place editors and checks offsets.
#pragma once

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include <memory>

#include "gui/fsview/file_type_list.h"
#include "gui/vfs/virtual_path.h"
#include "gui/widgets/styled_views.h"

class QMenu;

class CFileTypesModel : public QAbstractItemModel {
public:
    CFileTypesModel(const VirtualPathPtr& file, QObject* parent);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual void resetModel();

    // The node of an index; the list root for the invalid index.
    FileTypeParser::FileTypeHierarchyNode* nodeAt(const QModelIndex& index) const;
    std::shared_ptr<FileTypeParser::CFileTypeList> list() const { return m_list; }

private:
    void loadFile(const VirtualPathPtr& file);
    void loadBytes(const QByteArray& bytes);

    std::shared_ptr<FileTypeParser::CFileTypeList> m_list;
};

class CFileTypesView : public CTableTreeView {
    Q_OBJECT

public:
    explicit CFileTypesView(QWidget* parent = nullptr);

    QModelIndex indexOfNode(const FileTypeParser::FileTypeHierarchyNode* node) const;
    // The context menu of an index (null for the invalid index); its
    // actions emit the signals below.
    QMenu* menuFor(const QModelIndex& index);
    int sizeHintForRow(int row) const override;

signals:
    void remove();
    void addSignature();
    void addSubgroup();

public slots:
    void _onCollapsed(QModelIndex index);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class CFileTypesViewDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CFileTypesViewDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // A formatter text read into an offset; false outside the 32-bit range.
    static bool parseOffset(const QString& text, qint64& value);
    // The text an offset editor starts with: the tree's form, or the byte
    // count when that form would not read back to the same offset.
    static QString offsetEditText(qint64 value);
    bool checkOffsetRange(qint64 start, qint64 end, bool checkingStart) const;
};

// The tree's text of an offset.
QString fileTypeOffsetText(qint64 value);
