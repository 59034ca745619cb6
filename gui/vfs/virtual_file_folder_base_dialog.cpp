#include "gui/vfs/virtual_file_folder_base_dialog.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "gui/app/visual_style.h"
#include "gui/vfs/path_string_helpers.h"

namespace vfs {

QString walkHead(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//"))) return QStringLiteral("/");
    return firstComponent(path);
}

QString walkRest(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//"))) return path.mid(1);
    return restAfterFirstComponent(path);
}

CVirtualFileFolderBaseDialog::CVirtualFileFolderBaseDialog(const QString& title, ProvidersListPtr providers,
                                                           const QString& selectorCaption,
                                                           CProvidersSelectionWidgetBase* selector, int filterFlags,
                                                           QWidget* parent)
    : QDialog(parent, dialogWindowFlags()),
      m_providerSelector(selector),
      m_providers(providers),
      m_selectorCaption(selectorCaption),
      m_filterExpression(QRegularExpression::anchoredPattern(QStringLiteral(".*\\(([^\\)]+)\\)\\s*")))
{
    m_mainLayout = new QVBoxLayout(this);
    const uint64_t count = m_providers ? m_providers->count() : 0;
    if (m_providerSelector == nullptr && count > 1) m_providerSelector = new CProvidersSelectionWidget(this);
    if (m_providerSelector != nullptr) {
        m_selectorRow = new QHBoxLayout();
        m_mainLayout->addLayout(m_selectorRow);
        m_providerSelector->init(m_providers, m_selectorCaption);
        m_selectorRow->addWidget(m_providerSelector, 0);
    }
    setFilterFlags(filterFlags);
    applyNamePatterns(QStringList());

    m_labelRow = new QHBoxLayout();
    m_mainLayout->addLayout(m_labelRow);
    m_label = new QLabel(QString(), this);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_labelRow->addWidget(m_label);

    m_parentButton = new QToolButton(this);
    m_parentButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_parentButton->setEnabled(false);
    m_parentButton->setToolTip(tr("Parent Directory"));
    connect(m_parentButton, &QToolButton::clicked, this, &CVirtualFileFolderBaseDialog::goToParent);
    m_labelRow->addWidget(m_parentButton);

    m_viewStack = new QStackedLayout();
    m_mainLayout->addLayout(m_viewStack);
    m_model = new CFileDataModel(m_providers ? m_providers->current() : ProviderPtr(), this);
    m_treeView = new CTreeView(this);
    m_label->setBuddy(m_treeView);
    m_viewStack->addWidget(m_treeView);
    m_treeView->setModel(m_model);
    m_treeView->setSortingEnabled(true);
    m_treeView->sortByColumn(0, Qt::AscendingOrder);
    m_treeView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_treeView, &QWidget::customContextMenuRequested, this, &CVirtualFileFolderBaseDialog::showTreeContextMenu);

    m_openButton = new QPushButton(tr("Open"), this);
    connect(m_openButton, &QPushButton::clicked, this, &CVirtualFileFolderBaseDialog::okClicked);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    connect(m_cancelButton, &QPushButton::clicked, this, &CVirtualFileFolderBaseDialog::cancelClicked);

    m_newFolderAction = new QAction(tr("New Folder"), this);
    connect(m_newFolderAction, &QAction::triggered, this, &CVirtualFileFolderBaseDialog::newFolder);
    m_renameAction = new QAction(tr("Rename"), this);
    connect(m_renameAction, &QAction::triggered, this, &CVirtualFileFolderBaseDialog::renameObject);
    m_deleteAction = new QAction(tr("Delete"), this);
    connect(m_deleteAction, &QAction::triggered, this, &CVirtualFileFolderBaseDialog::deleteObject);

    // Bound to the view itself: the file dialog's list view has the same
    // key, and two window-wide shortcuts of one key would cancel each other.
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Delete")), m_treeView);
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, &CVirtualFileFolderBaseDialog::deleteObject);

    setLayout(m_mainLayout);
    setWindowTitle(title);
}

CVirtualFileFolderBaseDialog::~CVirtualFileFolderBaseDialog() = default;

int CVirtualFileFolderBaseDialog::exec()
{
    prepareProviders();
    return QDialog::exec();
}

void CVirtualFileFolderBaseDialog::okClicked() { accept(); }

void CVirtualFileFolderBaseDialog::cancelClicked() { reject(); }

QString CVirtualFileFolderBaseDialog::currentProviderPath() const
{
    if (!m_providers) return QString();
    ProviderPtr provider = m_providers->current();
    if (!provider) return QString();
    return itemFullPath(provider->currentItem());
}

void CVirtualFileFolderBaseDialog::setFilterFlags(int flags)
{
    m_filterFlags = flags;
    applyFilterFlags();
}

void CVirtualFileFolderBaseDialog::applyFilterFlags()
{
    if (!m_providers) return;
    for (uint64_t i = 0; i < m_providers->count(); ++i)
        if (ProviderPtr provider = m_providers->at(i)) provider->setFilter(m_filterFlags);
}

void CVirtualFileFolderBaseDialog::applyNamePatterns(const QStringList& patterns)
{
    if (!m_providers) return;
    for (uint64_t i = 0; i < m_providers->count(); ++i)
        if (ProviderPtr provider = m_providers->at(i)) provider->setNameFilters(patterns);
}

void CVirtualFileFolderBaseDialog::prepareProviders()
{
    applyFilterFlags();
    applyNamePatterns(m_namePatterns);
}

QStringList CVirtualFileFolderBaseDialog::patternsFromFilter(const QString& text) const
{
    const QRegularExpressionMatch match = m_filterExpression.match(text);
    if (!match.hasMatch()) return QStringList();
    QStringList parts = match.captured(1).trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
    for (QString& part : parts)
        if (part == QLatin1String("*.*")) part = QStringLiteral("*");
    return parts;
}

QStringList CVirtualFileFolderBaseDialog::patternsFromFilters(const QStringList& texts) const
{
    QStringList result;
    for (const QString& text : texts) result += patternsFromFilter(text);
    return result;
}

QMenu* CVirtualFileFolderBaseDialog::buildItemContextMenu(const QPoint& point)
{
    QAbstractItemView* view = itemView();
    if (view == nullptr) return nullptr;
    QModelIndex index = view->indexAt(point);
    const bool onItem = index.isValid();
    if (!onItem) index = view->rootIndex();
    if (!index.isValid()) return nullptr;
    if (onItem) {
        const bool drive = index.data(CFileDataModel::IsDriveRole).toBool();
        m_renameAction->setEnabled(!drive);
        m_deleteAction->setEnabled(!drive);
    }
    m_newFolderAction->setEnabled(newFolderParent(index).isValid());
    auto* menu = new QMenu(this);
    if (onItem) {
        menu->addAction(m_renameAction);
        menu->addAction(m_deleteAction);
    }
    menu->addSeparator();
    menu->addAction(m_newFolderAction);
    return menu;
}

void CVirtualFileFolderBaseDialog::showItemContextMenu(QWidget* view, const QPoint& point)
{
    std::unique_ptr<QMenu> menu(buildItemContextMenu(point));
    if (!menu) return;
    auto* itemViewWidget = qobject_cast<QAbstractItemView*>(view);
    const QPoint global = itemViewWidget != nullptr ? itemViewWidget->viewport()->mapToGlobal(point)
                                                    : (view != nullptr ? view->mapToGlobal(point) : point);
    menu->exec(global);
}

void CVirtualFileFolderBaseDialog::showTreeContextMenu(const QPoint& point) { showItemContextMenu(m_treeView, point); }

void CVirtualFileFolderBaseDialog::newFolder()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    const QPersistentModelIndex folder(newFolderParent(current));
    if (!folder.isValid()) {
        QMessageBox::information(this, tr("Create folder"), tr("Can't create folder here."), QMessageBox::Ok);
        return;
    }
    bool ok = false;
    QString name = QInputDialog::getText(this, tr("Create folder"), tr("Folder name:"), QLineEdit::Normal,
                                         m_model->newFolderName(folder), &ok, dialogWindowFlags());
    if (!ok) return;
    name = name.trimmed();
    if (name.isEmpty()) {
        QMessageBox::information(this, tr("Create folder"), tr("The specified folder name is empty."), QMessageBox::Ok);
        return;
    }
    QString errorText;
    if (!m_model->createFolder(folder, name, errorText)) {
        QMessageBox::information(this, tr("Create folder"), errorText, QMessageBox::Ok);
        return;
    }
    selectChildByName(name + QLatin1Char('/'), folder);
}

void CVirtualFileFolderBaseDialog::renameObject()
{
    QAbstractItemView* view = itemView();
    const QModelIndex current = currentIndex();
    if (view != nullptr && current.isValid()) view->edit(current.sibling(current.row(), 0));
}

void CVirtualFileFolderBaseDialog::deleteObject()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    const QString name = current.data(CFileDataModel::NameRole).toString();
    if (name.isEmpty()) return;
    QString title;
    if (current.data(CFileDataModel::IsFolderRole).toBool())
        title = tr("Delete Folder");
    else if (current.data(CFileDataModel::IsFileRole).toBool())
        title = tr("Delete File");
    else
        title = tr("Delete Object");
    QMessageBox box(QMessageBox::Warning, title, tr("Are you sure you want to delete '%1'?").arg(name),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::NoButton);
    if (box.exec() != QMessageBox::Ok) return;
    const QPersistentModelIndex parent(current.parent());
    const int row = current.row();
    QString errorText;
    if (m_model->remove(current.sibling(row, 0), errorText)) {
        const int n = m_model->rowCount(parent);
        if (n <= 0)
            setCurrentIndex(parent);
        else
            setCurrentIndex(m_model->index(std::min(row, n - 1), 0, parent));
    } else {
        QMessageBox::critical(this, title, errorText, QMessageBox::Ok);
    }
}

QModelIndex CVirtualFileFolderBaseDialog::findChild(const QString& name, const QModelIndex& parent) const
{
    const int rows = m_model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = m_model->index(row, 0, parent);
        if (QString::compare(child.data(CFileDataModel::NameRole).toString(), name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return QModelIndex();
}

void CVirtualFileFolderBaseDialog::selectChildByName(const QString& path, const QModelIndex& parent)
{
    if (path.isEmpty()) return;
    const QModelIndex child = findChild(walkHead(path), parent);
    if (child.isValid()) setCurrentIndex(child);
}

void CVirtualFileFolderBaseDialog::selectPath(const QString& path, const QModelIndex& start)
{
    const QString last = lastComponent(path);
    QString folder = last == QLatin1String("/") ? QString() : parentFolder(path);
    // A leading "/" of a path of the provider's own notation goes; the POSIX
    // root, a "/" of its own, is the first name walked.
    if (folder.startsWith(QLatin1String("//"))) folder.remove(0, 1);
    const QModelIndex reached = locatePath(folder, start);
    selectChildByName(last, reached);
}

}  // namespace vfs
