#include "gui/recovery/bad_sectors_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <mutex>

#include "gui/recovery/recovery_prompts.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/vfs/vfs_file.h"
#include "gui/widgets/styled_views.h"

namespace recovery {

namespace {

using Guard = std::lock_guard<CriticalSection>;

// A name as found shows each NUL character as '?' (the view hands the
// characters over as recorded; a NUL would also cut a saved line).
QString asFound(QString text) { return text.replace(QChar(0), QLatin1Char('?')); }

// The bad sector list among the target-file kinds.
constexpr int kBadSectorListKind = 15;

}  // namespace

CFilesWithBadSectorsModel::CFilesWithBadSectorsModel(const file_system::ViewPtr& view,
                                                     const QList<file_system::CItemKey>* keys, QObject* parent)
    : QAbstractItemModel(parent), m_view(view), m_keys(keys)
{
}

CFilesWithBadSectorsModel::~CFilesWithBadSectorsModel() = default;

QModelIndex CFilesWithBadSectorsModel::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

QModelIndex CFilesWithBadSectorsModel::parent(const QModelIndex&) const { return QModelIndex(); }

int CFilesWithBadSectorsModel::rowCount(const QModelIndex&) const
{
    return m_keys != nullptr ? static_cast<int>(m_keys->size()) : 0;
}

int CFilesWithBadSectorsModel::columnCount(const QModelIndex&) const { return 2; }

QVariant CFilesWithBadSectorsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !m_view || index.row() < 0 || index.row() >= rowCount() || index.column() > 1)
        return QVariant();
    const file_system::CItemKey& key = m_keys->at(index.row());
    Guard guard(m_view->lock());
    QString text;
    if (index.column() == 0) {
        if (key.isFolderKey())
            m_view->folderName(key.id, &text, false);
        else
            m_view->fileName(key.id, &text, false);
    } else {
        if (key.isFolderKey())
            m_view->folderLocation(key.id, &text, false, false);
        else
            m_view->fileLocation(key.id, &text, false, false);
    }
    return asFound(text);
}

QVariant CFilesWithBadSectorsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0) return tr("Name");
        if (section == 1) return tr("Path");
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

QString CFilesWithBadSectorsModel::fullPath(int row) const
{
    if (!m_view || row < 0 || row >= rowCount()) return QString();
    const file_system::CItemKey& key = m_keys->at(row);
    Guard guard(m_view->lock());
    QString path;
    if (key.isFolderKey())
        m_view->folderPath(key.id, &path, false, false);
    else
        m_view->filePath(key.id, &path, false, false);
    return asFound(path);
}

CFilesWithBadSectorsDialog::CFilesWithBadSectorsDialog(const file_system::ViewPtr& view,
                                                       const QList<file_system::CItemKey>* keys,
                                                       bool markingUnavailable, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Files with bad sectors"));
    m_model = new CFilesWithBadSectorsModel(view, keys, this);
    m_table = new CStyledTableView(this);
    m_table->setModel(m_model);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->verticalHeader()->minimumSectionSize());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setMinimumSize(200, 200);

    auto* top = new QVBoxLayout(this);
    top->addWidget(m_table);
    auto* selection = new QHBoxLayout;
    m_selectAll = new QPushButton(tr("Select All"), this);
    m_clearAll = new QPushButton(tr("Clear All"), this);
    selection->addWidget(m_selectAll);
    selection->addWidget(m_clearAll);
    selection->addStretch();
    top->addLayout(selection);
    auto* actions = new QHBoxLayout;
    auto* mark = new QPushButton(tr("&Mark"), this);
    auto* save = new QPushButton(tr("Save To File..."), this);
    auto* recover = new QPushButton(tr("Recover"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    mark->setEnabled(!markingUnavailable);
    actions->addWidget(mark);
    actions->addWidget(save);
    actions->addWidget(recover);
    actions->addStretch();
    actions->addWidget(cancel);
    top->addLayout(actions);

    connect(m_selectAll, &QPushButton::clicked, this, &CFilesWithBadSectorsDialog::_onSelectAll);
    connect(m_clearAll, &QPushButton::clicked, this, &CFilesWithBadSectorsDialog::_onClearAll);
    connect(mark, &QPushButton::clicked, this, &CFilesWithBadSectorsDialog::_onMark);
    connect(save, &QPushButton::clicked, this, &CFilesWithBadSectorsDialog::_onSave);
    connect(recover, &QPushButton::clicked, this, &CFilesWithBadSectorsDialog::_onRecover);
    connect(cancel, &QPushButton::clicked, this, &CFilesWithBadSectorsDialog::reject);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CFilesWithBadSectorsDialog::_onSelectionChanged);
    _onSelectionChanged(QItemSelection(), QItemSelection());
}

void CFilesWithBadSectorsDialog::_onSelectAll()
{
    m_table->selectAll();
    m_table->setFocus();
}

void CFilesWithBadSectorsDialog::_onClearAll()
{
    m_table->clearSelection();
    m_table->setFocus();
}

void CFilesWithBadSectorsDialog::_onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    QItemSelectionModel* selection = m_table->selectionModel();
    m_clearAll->setEnabled(selection->hasSelection());
    m_selectAll->setEnabled(selection->selectedRows(0).size() != m_model->rowCount());
}

void CFilesWithBadSectorsDialog::_onMark()
{
    m_answer = 0;
    accept();
}

void CFilesWithBadSectorsDialog::_onRecover()
{
    m_answer = 1;
    accept();
}

void CFilesWithBadSectorsDialog::reject()
{
    if (confirmAbortRecovery(this)) QDialog::reject();
}

bool CFilesWithBadSectorsDialog::saveList(const VirtualPathPtr& path) const
{
    file_system::CVfsFile file;
    if (!file.open(path, QIODevice::WriteOnly | QIODevice::Truncate, true)) return false;
    bool written = true;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // The line end is written here: a text-mode device writes "\n" alone
        // on this system.
        const QByteArray line = m_model->fullPath(row).toUtf8() + "\r\n";
        if (file.write(line) != line.size()) {
            written = false;
            break;
        }
    }
    file.close();
    return written;
}

void CFilesWithBadSectorsDialog::_onSave()
{
    const VirtualPathPtr path = selectTargetFileToSave(kBadSectorListKind, this, ProvidersListPtr(), VirtualPathPtr());
    if (!path) return;
    saveList(path);  // a failure ends the save silently
}

}  // namespace recovery
