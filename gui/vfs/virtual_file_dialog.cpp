#include "gui/vfs/virtual_file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

#include "gui/vfs/path_string_helpers.h"

namespace vfs {

namespace {

constexpr int kNameCheckKind = 65;

}  // namespace

// ---- NavigationHistory -------------------------------------------------------

void NavigationHistory::push(const QModelIndex& index)
{
    m_entries.push_back(Entry{QPersistentModelIndex(index), index.data(CFileDataModel::NativePathRole).toString()});
    m_current = std::prev(m_entries.end());
}

void NavigationHistory::dropForward()
{
    if (m_entries.empty()) return;
    m_entries.erase(std::next(m_current), m_entries.end());
    m_current = std::prev(m_entries.end());
}

void NavigationHistory::cutAfter(const QModelIndex& index)
{
    if (m_entries.empty()) return;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (QModelIndex(it->index) == index) {
            m_entries.erase(std::next(it), m_entries.end());
            m_current = std::prev(m_entries.end());
            return;
        }
    }
    // No entry holds the folder: every entry is kept.
}

bool NavigationHistory::canGoBack() const { return !m_entries.empty() && m_current != m_entries.begin(); }

bool NavigationHistory::canGoForward() const { return !m_entries.empty() && m_current != std::prev(m_entries.end()); }

void NavigationHistory::back()
{
    if (canGoBack()) --m_current;
}

void NavigationHistory::forward()
{
    if (canGoForward()) ++m_current;
}

NavigationHistory::Entry NavigationHistory::currentPlace() const
{
    if (m_entries.empty()) return Entry();
    return *m_current;
}

int NavigationHistory::position() const
{
    if (m_entries.empty()) return -1;
    return static_cast<int>(std::distance(m_entries.begin(), std::list<Entry>::const_iterator(m_current)));
}

// ---- CVirtualFileDialog ------------------------------------------------------

CVirtualFileDialog::CVirtualFileDialog(bool openMode, int options, const QString& title, ProvidersListPtr providers,
                                       CProvidersSelectionWidgetBase* selector, QWidget* parent)
    : CVirtualFileFolderBaseDialog(title, providers, QString(), selector, 3, parent),
      m_openMode(openMode),
      m_options(options)
{
    createControls();
}

void CVirtualFileDialog::createControls()
{
    if (!m_providers || m_providers->count() == 0) return;
    // By name: a selector may declare the signal again in its own class.
    if (m_providerSelector != nullptr)
        connect(m_providerSelector, SIGNAL(setProvider(int)), this, SLOT(setProvider(int)));
    QStyle* style = QApplication::style();

    m_lookIn = new QComboBox(this);
    m_labelRow->insertWidget(1, m_lookIn);
    m_folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    connect(m_lookIn, qOverload<int>(&QComboBox::activated), this, &CVirtualFileDialog::setPath);

    // A tool button of the look-in row at a position (-1: appended).
    auto place = [&](QToolButton* button, int position, QStyle::StandardPixmap icon, const QString& tip,
                     bool autoRaise) {
        if (position < 0)
            m_labelRow->addWidget(button);
        else
            m_labelRow->insertWidget(position, button);
        button->setIcon(style->standardIcon(icon));
        button->setToolTip(tip);
        button->setAutoRaise(autoRaise);
    };
    m_back = new QToolButton(this);
    place(m_back, 2, QStyle::SP_ArrowBack, tr("Back"), false);
    connect(m_back, &QToolButton::clicked, this, &CVirtualFileDialog::goBack);
    m_forward = new QToolButton(this);
    place(m_forward, 3, QStyle::SP_ArrowForward, tr("Forward"), false);
    connect(m_forward, &QToolButton::clicked, this, &CVirtualFileDialog::goForward);
    m_newFolder = new QToolButton(this);
    place(m_newFolder, -1, QStyle::SP_FileDialogNewFolder, tr("Create New Folder"), true);
    m_newFolder->setEnabled(false);
    connect(m_newFolder, &QToolButton::clicked, this, &CVirtualFileFolderBaseDialog::newFolder);
    m_listMode = new CListModeToolButton(this);
    place(m_listMode, -1, QStyle::SP_FileDialogListView, tr("List View"), true);
    m_detailsMode = new CDetailsModeToolButton(this);
    place(m_detailsMode, -1, QStyle::SP_FileDialogDetailedView, tr("Detail View"), true);
    CViewModeToolButton* const modeButtons[] = {m_listMode, m_detailsMode};
    for (CViewModeToolButton* button : modeButtons) {
        button->setCheckable(true);
        connect(button, &CViewModeToolButton::viewModeChanged, this, &CVirtualFileDialog::setViewMode);
    }

    connect(m_model, &QAbstractItemModel::dataChanged, this, &CVirtualFileDialog::dataChanged);

    m_selection = new QItemSelectionModel(m_model, m_model);
    connect(m_selection, &QItemSelectionModel::currentChanged, this, &CVirtualFileDialog::currentChanged);

    m_listView = new CListView(this);
    m_label->setText(tr("Look in:"));
    m_label->setBuddy(m_listView);
    m_viewStack->addWidget(m_listView);
    m_listView->setViewMode(QListView::ListMode);
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setBatchSize(20);
    m_listView->setModel(m_model);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setWrapping(true);
    m_listView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_listView->setSelectionModel(m_selection);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView, &CListView::focused, this, &CVirtualFileDialog::focused);
    connect(m_listView, &QAbstractItemView::activated, this, &CVirtualFileDialog::okClicked);
    connect(m_listView, &QWidget::customContextMenuRequested, this, &CVirtualFileDialog::showListContextMenu);
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Delete")), m_listView);
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, &CVirtualFileFolderBaseDialog::deleteObject);

    m_treeView->setRootIsDecorated(false);
    m_treeView->setItemsExpandable(false);
    m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeView->setSelectionModel(m_selection);
    connect(m_treeView, &CTreeView::focused, this, &CVirtualFileDialog::focused);
    connect(m_treeView, &QAbstractItemView::activated, this, &CVirtualFileDialog::okClicked);

    m_fileNameLabel = new QLabel(tr("File name:"), this);
    m_fileName = new CLineEdit(this);
    m_fileNameLabel->setBuddy(m_fileName);
    connect(m_fileName, &CLineEdit::focused, this, &CVirtualFileDialog::focused);
    connect(m_fileName, &QLineEdit::textChanged, this, &CVirtualFileDialog::enableOkButton);

    m_fileTypesLabel = new QLabel(tr("File types:"), this);
    m_fileTypes = new QComboBox(this);
    m_fileTypesLabel->setBuddy(m_fileTypes);
    connect(m_fileTypes, &QComboBox::currentTextChanged, this, &CVirtualFileDialog::setType);

    setNameFilters(QStringList{tr("All files (*.*)")});
    setViewMode(List);

    auto* grid = new QGridLayout();
    grid->addWidget(m_fileNameLabel, 0, 0);
    grid->addWidget(m_fileName, 0, 1);
    grid->addWidget(m_openButton, 0, 2);
    grid->addWidget(m_fileTypesLabel, 1, 0);
    grid->addWidget(m_fileTypes, 1, 1);
    grid->addWidget(m_cancelButton, 1, 2);
    m_mainLayout->addLayout(grid);

    m_openButton->setEnabled(false);
    m_nameInput = false;
    resetView();
}

QAbstractItemView* CVirtualFileDialog::itemView() const
{
    return qobject_cast<QAbstractItemView*>(m_currentView != nullptr ? m_currentView : m_treeView);
}

QModelIndex CVirtualFileDialog::currentIndex() const
{
    return m_selection != nullptr ? m_selection->currentIndex() : m_treeView->currentIndex();
}

void CVirtualFileDialog::setCurrentIndex(const QModelIndex& index)
{
    if (m_selection != nullptr) m_selection->setCurrentIndex(index, QItemSelectionModel::SelectCurrent);
}

QModelIndex CVirtualFileDialog::newFolderParent(const QModelIndex& index) const
{
    if (m_listView == nullptr) return QModelIndex();
    const QModelIndex folder = m_listView->rootIndex();
    if (!folder.isValid()) return QModelIndex();
    const QModelIndex item = index.sibling(index.row(), 0);
    if (item != folder && item.parent() != folder) return QModelIndex();
    if (!folder.data(CFileDataModel::IsFolderOrDriveRole).toBool()) return QModelIndex();
    return folder;
}

QModelIndex CVirtualFileDialog::lookInFolder(int entry) const
{
    if (m_lookIn == nullptr || entry < 0 || entry >= m_lookIn->count()) return QModelIndex();
    return m_lookIn->itemData(entry, Qt::UserRole).value<QPersistentModelIndex>();
}

QModelIndex CVirtualFileDialog::shownFolder() const
{
    return m_lookIn != nullptr ? lookInFolder(m_lookIn->currentIndex()) : QModelIndex();
}

// ---- Navigation --------------------------------------------------------------

void CVirtualFileDialog::showFolder(const QModelIndex& folder)
{
    // A folder listed under other name filters is listed again; one not yet
    // listed will be listed under the current ones anyway.
    if (folder.isValid()) {
        const QStringList listedWith = folder.data(CFileDataModel::NameFiltersRole).toStringList();
        ProviderPtr provider = m_model->provider();
        if (!listedWith.isEmpty() && provider && listedWith != provider->nameFilters()) refreshFolder(folder);
    }
    m_listView->setRootIndex(folder);
    m_treeView->setRootIndex(folder);
    setCurrentIndex(folder);
    enableToParent();
    enableNewFolder();
    enableGoForward();
    enableGoBack();
    enableOkButton();
}

bool CVirtualFileDialog::enterFolder(const QModelIndex& folder)
{
    if (folder.data(CFileDataModel::NeedsMountRole).toBool() && !m_model->mountDrive(folder)) {
        const QString name = folder.data(CFileDataModel::NameRole).toString();
        if (folder.data(CFileDataModel::IsCdRole).toBool())
            QMessageBox::warning(this, windowTitle(), tr("Please insert disk into drive %1.").arg(name),
                                 QMessageBox::Ok);
        else
            QMessageBox::critical(this, windowTitle(), tr("%1 not mounted.").arg(name), QMessageBox::Ok);
        return false;
    }
    addPath(folder);
    m_history.dropForward();
    m_history.push(folder);
    showFolder(folder);
    return true;
}

void CVirtualFileDialog::addPath(const QModelIndex& index)
{
    if (m_lookIn == nullptr) return;
    const QModelIndex folder = index.sibling(index.row(), 0);
    m_lookIn->insertItem(0, folder.isValid() ? m_folderIcon : QIcon(), folder.data(CFileDataModel::PathRole).toString(),
                         QVariant::fromValue(QPersistentModelIndex(folder)));
    m_lookIn->setCurrentIndex(0);
}

QModelIndex CVirtualFileDialog::locatePath(const QString& path, const QModelIndex& start)
{
    if (!start.isValid()) enterFolder(QModelIndex());
    if (!path.isEmpty()) {
        const QModelIndex child = findChild(walkHead(path), start);
        if (child.isValid() && enterFolder(child)) return locatePath(walkRest(path), child);
    }
    return start;
}

void CVirtualFileDialog::resetView()
{
    const QString path = currentProviderPath();
    m_lookIn->clear();
    selectPath(path, QModelIndex());
    m_fileName->setText(lastComponent(path));
    enableToParent();
    enableNewFolder();
}

void CVirtualFileDialog::setPath(int index)
{
    const QModelIndex folder = lookInFolder(index);
    m_history.cutAfter(folder);
    for (int i = 0; i < index; ++i) m_lookIn->removeItem(0);
    showFolder(folder);
}

void CVirtualFileDialog::goToParent()
{
    if (m_lookIn == nullptr || m_lookIn->count() <= 1) return;
    const QModelIndex folder = shownFolder();
    const CFileDataItem item = m_model->itemInfo(folder);
    const QModelIndex parent = folder.parent();
    m_lookIn->removeItem(0);
    m_history.cutAfter(parent);
    showFolder(parent);
    if (item.flags != 0) setCurrentIndex(m_model->findChildItem(parent, item));
}

void CVirtualFileDialog::goBack()
{
    if (!m_history.canGoBack()) return;
    m_history.back();
    m_lookIn->removeItem(0);
    showFolder(m_history.currentPlace().index);
}

void CVirtualFileDialog::goForward()
{
    if (!m_history.canGoForward()) return;
    m_history.forward();
    const NavigationHistory::Entry entry = m_history.currentPlace();
    if (entry.index.isValid() && entry.index.data(CFileDataModel::ExistsRole).toBool()) {
        addPath(entry.index);
        showFolder(entry.index);
        return;
    }
    QMessageBox::critical(this, tr("Location is not available"),
                          tr("%1 refers to location that is unavailable.").arg(entry.nativePath), QMessageBox::Ok);
    m_history.back();
}

void CVirtualFileDialog::dataChanged(const QModelIndex& /*start*/, const QModelIndex& /*end*/)
{
    m_history.cutAfter(shownFolder());
    enableGoForward();
}

void CVirtualFileDialog::setProvider(int nProvider)
{
    const uint64_t n = static_cast<uint64_t>(nProvider < 0 ? 0 : nProvider);
    ProviderPtr next = m_providers->at(n);
    // An index beyond the list is refused.
    if (!next || next.get() == m_model->provider().get()) return;
    bool isFolder = false;
    const QString path = selectedPath(&isFolder);
    m_providers->setCurrentPath(path, isFolder);
    m_providers->setCurrentIndex(n);
    next->clearPath();
    m_model->setProvider(next);
    m_model->refresh(QModelIndex());
    resetView();
}

QString CVirtualFileDialog::selectedPath(bool* isFolder) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        if (isFolder != nullptr) *isFolder = false;
        return QString();
    }
    if (isFolder != nullptr) *isFolder = current.data(CFileDataModel::IsFolderRole).toBool();
    return current.data(CFileDataModel::PathRole).toString();
}

// ---- Choosing ----------------------------------------------------------------

bool CVirtualFileDialog::usesTypedName(const QModelIndex& folder) const
{
    if (m_nameInput) return true;
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return true;
    if (current.sibling(current.row(), 0) == folder.sibling(folder.row(), 0)) return true;
    return !current.data(CFileDataModel::IsFolderRole).toBool();
}

QString CVirtualFileDialog::withDefaultExtension(const QString& path) const
{
    if (m_openMode || m_namePatterns.size() != 1 || path.contains(QLatin1Char('.'))) return path;
    const QString& pattern = m_namePatterns.front();
    const qsizetype k = pattern.lastIndexOf(QLatin1Char('.'));
    return k > 0 ? path + pattern.mid(k) : path;
}

void CVirtualFileDialog::okClicked()
{
    const QModelIndex folder = shownFolder();
    if (!usesTypedName(folder)) {
        acceptItem(currentIndex());
        return;
    }
    const QString text = m_fileName->text();
    if (text.isEmpty()) return;
    ProviderPtr provider = m_model->provider();
    if (!provider) return;
    const QString folderPath = folder.isValid() ? folder.data(CFileDataModel::PathRole).toString() : QString();
    bool valid = provider->isValidName(text, kNameCheckKind);
    if (valid) valid = provider->isValidPath(folderPath + text, 1);
    if (!valid) {
        QMessageBox::critical(this, windowTitle(), tr("%1\nThe name contains invalid file name characters.").arg(text),
                              QMessageBox::Ok);
        return;
    }
    // The extension goes on before the name is looked up: "scan" typed
    // while scan.scn exists must find scan.scn and ask before replacing it.
    QString name = text;
    if (folder.isValid() || !folderPath.isEmpty())
        name = withDefaultExtension(folderPath + text).mid(folderPath.size());
    const QModelIndex item = findChild(name, folder);
    if (item.isValid()) {
        acceptItem(item);
    } else if (m_openMode && (m_options & FileMustExist) != 0) {
        QMessageBox::critical(this, windowTitle(), tr("%1\nFile not found").arg(text), QMessageBox::Ok);
    } else if (folder.isValid()) {
        acceptPath(folderPath + name);
    }
}

bool CVirtualFileDialog::confirmReplace(const QString& fullPath)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    tr("File \"%1\" already exists.\nDo you want to replace it?").arg(fullPath),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    return box.exec() == QMessageBox::Ok;
}

void CVirtualFileDialog::acceptItem(const QModelIndex& index)
{
    if (index.data(CFileDataModel::IsFolderRole).toBool()) {
        enterFolder(index.sibling(index.row(), 0));
        return;
    }
    if (!m_openMode && (m_options & ConfirmOverwrite) != 0 && !confirmReplace(itemFullPath(m_model->itemInfo(index))))
        return;
    acceptPath(index.data(CFileDataModel::PathRole).toString());
}

void CVirtualFileDialog::acceptPath(const QString& path)
{
    const QString chosen = withDefaultExtension(path);
    // A chosen file without a dot gets the extension here too; the file of
    // that new name is asked about like any other.
    if (chosen != path && (m_options & ConfirmOverwrite) != 0) {
        ProviderPtr provider = m_model->provider();
        int attributes = 0;
        if (provider && provider->exists(chosen, &attributes) && !confirmReplace(chosen)) return;
    }
    m_providers->setCurrentPath(chosen, false);
    accept();
}

// ---- Selection feedback and enabling ------------------------------------------

void CVirtualFileDialog::currentChanged(const QModelIndex& index, const QModelIndex& /*prevIndex*/)
{
    if (index.isValid() && index.data(CFileDataModel::IsFileRole).toBool())
        m_fileName->setText(index.data(CFileDataModel::NameRole).toString());
    enableOkButton();
}

void CVirtualFileDialog::focused()
{
    m_nameInput = m_fileName->hasFocus();
    enableOkButton();
}

void CVirtualFileDialog::enableOkButton()
{
    if (m_fileName == nullptr) return;
    const QModelIndex folder = shownFolder();
    const QModelIndex current = currentIndex();
    const bool inFolder = current.isValid() && current.parent() == folder;
    const bool folderIsFolder = folder.data(CFileDataModel::IsFolderRole).toBool();
    if (m_openMode) {
        m_openButton->setEnabled(inFolder && folderIsFolder && !m_fileName->text().isEmpty());
    } else if (usesTypedName(folder)) {
        m_openButton->setText(tr("Save"));
        m_openButton->setEnabled(folder.isValid() && folderIsFolder && !m_fileName->text().isEmpty());
    } else {
        m_openButton->setText(tr("Open"));
        m_openButton->setEnabled(inFolder && current.data(CFileDataModel::IsFolderRole).toBool());
    }
}

void CVirtualFileDialog::enableToParent() { m_parentButton->setEnabled(m_lookIn->count() != 1); }

void CVirtualFileDialog::enableNewFolder()
{
    m_newFolder->setEnabled(newFolderParent(m_listView->rootIndex()).isValid());
}

void CVirtualFileDialog::enableGoBack() { m_back->setEnabled(m_history.canGoBack()); }

void CVirtualFileDialog::enableGoForward() { m_forward->setEnabled(m_history.canGoForward()); }

void CVirtualFileDialog::showListContextMenu(const QPoint& point) { showItemContextMenu(m_listView, point); }

// ---- Type filters and view modes ---------------------------------------------

void CVirtualFileDialog::setNameFilters(const QStringList& nameFilters)
{
    disconnect(m_fileTypes, &QComboBox::currentTextChanged, this, &CVirtualFileDialog::setType);
    m_filterTexts = nameFilters;
    m_fileTypes->clear();
    for (const QString& text : nameFilters) m_fileTypes->addItem(text);
    m_fileTypes->setCurrentIndex(0);
    setType(m_fileTypes->itemText(0));
    connect(m_fileTypes, &QComboBox::currentTextChanged, this, &CVirtualFileDialog::setType);
}

void CVirtualFileDialog::setType(const QString& type)
{
    if (type.isEmpty()) return;
    m_namePatterns = patternsFromFilter(type);
    applyNamePatterns(m_namePatterns);
    refreshFolder(shownFolder());
}

void CVirtualFileDialog::refreshFolder(const QModelIndex& folder)
{
    // The refresh makes new rows: the remembered item (the choosers set the
    // types right after construction) is found again by its path.
    const QModelIndex current = currentIndex();
    const bool inside = current.isValid() && current.parent() == folder;
    const CFileDataItem item = inside ? m_model->itemInfo(current) : CFileDataItem();
    m_model->refresh(folder);
    if (!inside) return;
    const QModelIndex again = m_model->findChildItem(folder, item);
    if (again.isValid()) setCurrentIndex(again);
}

void CVirtualFileDialog::setViewMode(FileDialogViewMode mode)
{
    if (mode == List) {
        m_viewMode = List;
        m_listMode->setChecked(true);
        m_detailsMode->setChecked(false);
        m_viewStack->setCurrentWidget(m_listView);
        m_currentView = m_listView;
    } else if (mode == Details) {
        m_viewMode = Details;
        m_listMode->setChecked(false);
        m_detailsMode->setChecked(true);
        m_viewStack->setCurrentWidget(m_treeView);
        m_currentView = m_treeView;
        m_treeView->header()->setSortIndicator(0, Qt::AscendingOrder);
    }
}

}  // namespace vfs
