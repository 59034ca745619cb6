#include "gui/vfs/virtual_folder_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/vfs/path_string_helpers.h"

namespace vfs {

void ExpandedPathTree::insert(const QString& path)
{
    const QString head = walkHead(path);
    for (ExpandedPathTree& child : children) {
        if (child.name == head) {
            const QString rest = walkRest(path);
            if (!rest.isEmpty()) child.insert(rest);
            return;
        }
    }
    if (head.isEmpty()) return;
    children.push_back(ExpandedPathTree{head, {}});
}

bool ExpandedPathTree::remove(const QString& path)
{
    const QString head = walkHead(path);
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children[i].name != head) continue;
        const QString rest = walkRest(path);
        if (rest.isEmpty()) {
            children.remove(i);
            return true;
        }
        return children[i].remove(rest);
    }
    return false;
}

void ExpandedPathTree::leafPaths(const QString& prefix, QStringList& paths) const
{
    // Names join with "/"; the POSIX root "/" already ends with one.
    QString p = prefix;
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    p += name;
    if (children.isEmpty()) {
        paths << appendSeparator(p, QLatin1Char('/'));
        return;
    }
    for (const ExpandedPathTree& child : children) child.leafPaths(p, paths);
}

CVirtualFolderDialog::CVirtualFolderDialog(const QString& title, ProvidersListPtr providers,
                                           const QString& selectorCaption, CProvidersSelectionWidgetBase* selector,
                                           QWidget* parent)
    : CVirtualFileFolderBaseDialog(title, providers, selectorCaption, selector, 1, parent)
{
    setupFolderView();
}

void CVirtualFolderDialog::setupFolderView()
{
    if (!m_providers || m_providers->count() == 0) return;
    setFilterFlags(1);
    setNameFilters(QStringList());
    // By name: a selector may declare the signal again in its own class.
    if (m_providerSelector != nullptr)
        connect(m_providerSelector, SIGNAL(setProvider(int)), this, SLOT(setProvider(int)));
    m_expandedTrees.assign(static_cast<size_t>(m_providers->count()), ExpandedPathTree());
    m_labelRow->insertStretch(1);
    m_label->setText(tr("Select a folder:"));

    m_treeView->setHeaderHidden(true);
    for (int column = 1; column < m_model->columnCount(); ++column) m_treeView->setColumnHidden(column, true);
    m_treeView->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_treeView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    connect(m_treeView, &QTreeView::expanded, this, &CVirtualFolderDialog::insertExpandedPath);
    connect(m_treeView, &QTreeView::collapsed, this, &CVirtualFolderDialog::removeCollapsedPath);
    connect(m_treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CVirtualFolderDialog::onCurrentChanged);

    m_makeNewFolderButton = new QPushButton(tr("Make New Folder"), this);
    m_makeNewFolderButton->setEnabled(false);
    connect(m_makeNewFolderButton, &QPushButton::clicked, this, &CVirtualFileFolderBaseDialog::newFolder);
    m_buttonRow = new QHBoxLayout();
    m_mainLayout->addLayout(m_buttonRow);
    m_buttonRow->addWidget(m_makeNewFolderButton);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_openButton);
    m_buttonRow->addWidget(m_cancelButton);

    selectCurrentProviderPath();
}

void CVirtualFolderDialog::setNameFilters(const QStringList& filters)
{
    m_filterTexts = filters;
    m_namePatterns = patternsFromFilters(filters);
    if (m_namePatterns.contains(QStringLiteral("*")) || m_namePatterns.contains(QStringLiteral("*.*"))) {
        m_filterTexts.clear();
        m_namePatterns.clear();
    }
    applyNamePatterns(m_namePatterns);
}

QAbstractItemView* CVirtualFolderDialog::itemView() const { return m_treeView; }

QModelIndex CVirtualFolderDialog::currentIndex() const { return m_treeView->currentIndex(); }

void CVirtualFolderDialog::setCurrentIndex(const QModelIndex& index) { m_treeView->setCurrentIndex(index); }

void CVirtualFolderDialog::selectCurrentProviderPath() { selectPath(currentProviderPath(), QModelIndex()); }

QModelIndex CVirtualFolderDialog::locatePath(const QString& path, const QModelIndex& start)
{
    if (path.isEmpty()) return start;
    const QModelIndex child = findChild(walkHead(path), start);
    if (!child.isValid()) return start;
    m_treeView->expand(child);
    return locatePath(walkRest(path), child);
}

void CVirtualFolderDialog::expandPath(const QString& path, const QModelIndex& parent)
{
    if (path.isEmpty()) return;
    const QModelIndex child = findChild(walkHead(path), parent);
    if (!child.isValid()) return;
    m_treeView->expand(child);
    expandPath(walkRest(path), child);
}

QString CVirtualFolderDialog::currentFolderPath() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return QString();
    return appendSeparator(current.data(CFileDataModel::PathRole).toString(), QLatin1Char('/'));
}

void CVirtualFolderDialog::okClicked()
{
    const QString path = currentFolderPath();
    if (path.isEmpty()) {
        QMessageBox::critical(this, tr("Error"), tr("Please select a folder"), QMessageBox::Ok);
        return;
    }
    m_providers->setCurrentPath(path, true);
    accept();
}

void CVirtualFolderDialog::setProvider(int nProvider)
{
    if (!m_providers) return;
    m_providers->setCurrentPath(currentFolderPath(), true);
    const int n = nProvider < 0 ? 0 : nProvider;
    m_providers->setCurrentIndex(static_cast<uint64_t>(n));
    ProviderPtr provider = m_providers->at(static_cast<uint64_t>(m_providers->currentIndex()));
    if (!provider) return;
    provider->clearPath();
    m_model->setProvider(provider);
    m_model->refresh(QModelIndex());
    QStringList paths;
    const size_t tree = static_cast<size_t>(m_providers->currentIndex());
    if (tree < m_expandedTrees.size()) m_expandedTrees[tree].leafPaths(QString(), paths);
    disconnect(m_treeView, &QTreeView::expanded, this, &CVirtualFolderDialog::insertExpandedPath);
    for (const QString& path : paths) expandPath(path, QModelIndex());
    selectCurrentProviderPath();
    connect(m_treeView, &QTreeView::expanded, this, &CVirtualFolderDialog::insertExpandedPath);
}

void CVirtualFolderDialog::goToParent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    const QModelIndex parent = current.parent();
    if (!parent.isValid()) return;
    setCurrentIndex(parent);
    m_treeView->collapse(parent);
}

int CVirtualFolderDialog::selectedTree() const
{
    if (m_providerSelector == nullptr) return -1;
    const int n = m_providerSelector->currentProviderIndex();
    return n >= 0 && static_cast<size_t>(n) < m_expandedTrees.size() ? n : -1;
}

void CVirtualFolderDialog::insertExpandedPath(const QModelIndex& index)
{
    const int n = selectedTree();
    if (n >= 0) m_expandedTrees[static_cast<size_t>(n)].insert(index.data(CFileDataModel::PathRole).toString());
}

void CVirtualFolderDialog::removeCollapsedPath(const QModelIndex& index)
{
    setCurrentIndex(index);
    const int n = selectedTree();
    if (n >= 0) m_expandedTrees[static_cast<size_t>(n)].remove(index.data(CFileDataModel::PathRole).toString());
}

void CVirtualFolderDialog::onCurrentChanged(const QModelIndex& current, const QModelIndex& /*previous*/)
{
    if (m_makeNewFolderButton != nullptr)
        m_makeNewFolderButton->setEnabled(current.data(CFileDataModel::IsFolderOrDriveRole).toBool());
    m_parentButton->setEnabled(current.parent().isValid());
}

}  // namespace vfs
