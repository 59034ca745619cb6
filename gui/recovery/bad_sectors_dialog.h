// The files of a recovery run whose sectors could not all be read: a list
// (name and folder) over the task's own key list, saved as text, marked or
// recovered again. Answer 0 mark, 1 recover again, 2 neither.
#pragma once

#include <QAbstractItemModel>
#include <QDialog>
#include <QItemSelection>
#include <QList>
#include <QPointer>
#include <QPushButton>

#include "gui/fsview/base_fs.h"
#include "gui/fsview/item_data.h"
#include "gui/vfs/virtual_path.h"

class CStyledTableView;

namespace recovery {

class CFilesWithBadSectorsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // keys: the task's list, not copied; it stays unchanged while shown.
    CFilesWithBadSectorsModel(const file_system::ViewPtr& view, const QList<file_system::CItemKey>* keys,
                              QObject* parent = nullptr);
    ~CFilesWithBadSectorsModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The folder path and name as found.
    QString fullPath(int row) const;

private:
    file_system::ViewPtr m_view;
    const QList<file_system::CItemKey>* m_keys;
};

class CFilesWithBadSectorsDialog : public QDialog {
    Q_OBJECT
public:
    CFilesWithBadSectorsDialog(const file_system::ViewPtr& view, const QList<file_system::CItemKey>* keys,
                               bool markingUnavailable, QWidget* parent = nullptr);

    int answer() const { return m_answer; }
    CStyledTableView* table() const { return m_table; }
    CFilesWithBadSectorsModel* model() const { return m_model; }

    // Writes the full paths, one a line in UTF-8 without a byte-order mark,
    // each ended by CR LF; false when the file cannot be opened or a line
    // not written (writing stops there).
    bool saveList(const VirtualPathPtr& path) const;

public slots:
    // Cancel, Escape, closing: only after the abort is confirmed.
    void reject() override;

private slots:
    void _onSelectAll();
    void _onClearAll();
    void _onMark();
    void _onSave();
    void _onRecover();
    void _onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

private:
    CStyledTableView* m_table = nullptr;
    CFilesWithBadSectorsModel* m_model = nullptr;
    QPointer<QPushButton> m_selectAll;
    QPointer<QPushButton> m_clearAll;
    int m_answer = 2;
};

}  // namespace recovery
