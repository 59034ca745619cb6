/*
 * Fills a check tree from the file type registry, keeps its marks consistent and copies them to
 * and from the raw-scan recogniser; the dialog adds buttons and a remembered window place. Items
 * are owned by the model, while maps from type and group numbers give direct access to them.
 * Changes made by code fire the same itemChanged signal as a click, so they run under a counting
 * lock that makes the click handler return early. Type marks are set first, and group and root
 * marks are then derived from them bottom-up.
 */
#include "gui/settings/file_types_widget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/app/file_icon_provider.h"
#include "gui/app/param_store.h"
#include "gui/app/visual_style.h"
#include "gui/app/known_file_types_store.h"

namespace {

constexpr uint32_t kRawScanRecognizer = 1;
// These constants are parameter numbers for the dialog's place: the destructor writes them and the
// constructor reads them.
constexpr int kDialogX = 21;
// Rows of the tree the dialog shows when it opens at its own size.
constexpr int kShownRows = 20;
constexpr int kDialogY = 22;
constexpr int kDialogWidth = 23;
constexpr int kDialogHeight = 24;

// Derives a parent's mark from its direct children: Checked and Unchecked together give
// PartiallyChecked, and one partly checked child decides at once. An item without children gives
// Unchecked.
Qt::CheckState combination(QStandardItem* item)
{
    bool anyChecked = false, anyUnchecked = false;
    for (int row = 0; row < item->rowCount(); ++row) {
        const Qt::CheckState state = item->child(row)->checkState();
        if (state == Qt::PartiallyChecked) return Qt::PartiallyChecked;
        if (state == Qt::Checked)
            anyChecked = true;
        else
            anyUnchecked = true;
    }
    if (anyChecked && anyUnchecked) return Qt::PartiallyChecked;
    return anyChecked ? Qt::Checked : Qt::Unchecked;
}

// Only type items carry this role; for groups and the root it is unset, which keeps them out of
// the dependency handling in setTypeState.
bool hasTypeId(const QStandardItem* item) { return item->data(CFileTypesWidget::TypeIdRole).isValid(); }

}  // namespace

CFileTypesWidget::CFileTypesWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textOf(m_texts, new QLabel(this), [] {
        return tr("Program will additionally search for the following lost files while scanning");
    }));
    m_model = new QStandardItemModel(this);
    m_view = new QTreeView(this);
    m_view->setHeaderHidden(true);
    m_view->setModel(m_model);
    layout->addWidget(m_view);
    // itemChanged reports changes of icons and custom roles as well as check marks, so code that
    // sets any of these has to hold the lock.
    connect(m_model, &QStandardItemModel::itemChanged, this, &CFileTypesWidget::_onItemChanged);
    connect(m_view, &QTreeView::expanded, this, &CFileTypesWidget::_onItemExpand);
}

void CFileTypesWidget::changeEvent(QEvent* event)
{
    m_texts.onEvent(event);
    QWidget::changeEvent(event);
}

void CFileTypesDialog::changeEvent(QEvent* event)
{
    m_texts.onEvent(event);
    QDialog::changeEvent(event);
}

// Counts nested holders and returns true only for the outermost: load gets 1 and true, and
// reloadStates inside it gets 2 and false. A call that returns false has still raised the count
// and needs its unlock.
bool CFileTypesWidget::lock()
{
    int now = ++m_updateLock;
    if (now <= 0) {
        m_updateLock = 1;
        now = 1;
    }
    return now == 1;
}

void CFileTypesWidget::unlock()
{
    if (--m_updateLock < 0) m_updateLock = 0;
}

void CFileTypesWidget::load()
{
    lock();
    // Clearing deletes the items, so the maps with raw pointers to them must be emptied before
    // build fills them again. It also drops the columns, hence the new column count.
    m_model->clear();
    m_model->setColumnCount(1);
    m_groupItems.clear();
    m_typeItems.clear();
    m_dependents.clear();
    build();
    // Sorts the groups and the types inside them by their text. The items only move, so the
    // pointers in the maps stay valid.
    m_model->sort(0, Qt::AscendingOrder);
    reloadStates();
    // The baseline comes last, when the marks already show the recogniser's selection; taken
    // earlier, a freshly loaded tree would count as modified.
    storeBaseline();
    unlock();
}

// Makes one item for each type that can be shown and a group item when the first type of that
// group turns up. Marks are not set here; reloadStates does that afterwards.
void CFileTypesWidget::build()
{
    const QColor disabledText = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    const QIcon folder = CFileIconProvider::instance().folderIcon(0);
    // The root is never drawn, but its mark sums up the whole tree for overallState. Clearing the
    // model replaces the root, so this is repeated at each build.
    m_model->invisibleRootItem()->setCheckable(true);
    uint32_t id = 0;
    uint64_t cursor = 0;
    while (NextFileType(&id, &cursor)) {
        const CRFileType* type = FindFileType(id);
        // A type skipped in this loop gets no entry in m_typeItems, and applyToRecognizer adds
        // only types that have one.
        if (type == nullptr || (type->GetFlags() & 0x10) != 0) continue;
        const unsigned groupNumber = type->GetGroup();
        QStandardItem* group = m_groupItems.value(groupNumber);
        if (group == nullptr) {
            char16_t groupName[128] = {};
            // A group whose name cannot be had gets no item, and its types are left out with it.
            if (!GetFileTypeGroupName(groupNumber, groupName, 128)) continue;
            group = new QStandardItem(QString::fromUtf16(groupName));
            group->setCheckable(true);
            group->setEditable(false);
            QFont bold = group->font();
            bold.setBold(true);
            group->setFont(bold);
            group->setIcon(folder);
            m_model->invisibleRootItem()->appendRow(group);
            m_groupItems.insert(groupNumber, group);
        }
        char16_t nameBuffer[128] = {};
        type->GetName(nameBuffer, 128);
        const QString name = QString::fromUtf16(nameBuffer);
        const uint32_t extensionCount = type->GetExtensionCount();
        if (name.isEmpty() && extensionCount == 0) continue;
        QString extensions;
        for (uint32_t i = 0; i < extensionCount; ++i) {
            const char16_t* extension = type->GetExtension(i);
            if (extension == nullptr) continue;
            if (!extensions.isEmpty()) extensions += QStringLiteral(", ");
            extensions += u'.' + QString::fromUtf16(extension);
        }
        // The extension count may be above zero while each pointer is null, so the text is tested
        // again to avoid a blank row.
        if (name.isEmpty() && extensions.isEmpty()) continue;
        // Name "Picture" with extensions jpg and jpeg gives "Picture (.jpg, .jpeg)". Passing both
        // values to one arg call keeps a percent sign in the name from being taken as a
        // placeholder.
        auto* item = new QStandardItem(extensions.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, extensions));
        // Zero means that the type depends on no other. The map leads from a base to its
        // dependents, and is filled even if the base itself gets no item.
        if (const uint32_t parentType = type->GetParentType()) {
            m_dependents.insert(parentType, id);
            QFont italic = item->font();
            italic.setItalic(true);
            item->setFont(italic);
            item->setForeground(disabledText);
        }
        item->setCheckable(true);
        // The icon key is what follows the last dot: ".jpg, .jpeg" gives "jpeg". A type without
        // extensions gets an empty key.
        const qsizetype dot = extensions.lastIndexOf(u'.');
        item->setData(dot >= 0 ? extensions.mid(dot + 1) : QString(), IconKeyRole);
        item->setData(QVariant::fromValue<uint>(id), TypeIdRole);
        item->setEditable(false);
        group->appendRow(item);
        m_typeItems.insert(id, item);
    }
    // Bases are made bold in a second pass because a base may be listed before its dependents,
    // when m_dependents does not know them yet. A dependent that is also a base ends up both
    // italic and bold.
    for (auto it = m_typeItems.cbegin(); it != m_typeItems.cend(); ++it) {
        if (!m_dependents.contains(it.key())) continue;
        QFont bold = it.value()->font();
        bold.setBold(true);
        it.value()->setFont(bold);
    }
}

// Unchecks everything and then checks what the recogniser holds, without writing to it. Since
// setTypeState also checks the related types, a family shows as checked when just one member is in
// the recogniser. Types without an item are passed over.
void CFileTypesWidget::reloadStates()
{
    lock();
    setAll(Qt::Unchecked);
    if (const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(kRawScanRecognizer)) {
        uint32_t id = 0;
        uint64_t cursor = 0;
        while (recognizer->NextType(&id, &cursor)) {
            if (QStandardItem* item = m_typeItems.value(id)) setTypeState(item, Qt::Checked);
        }
    }
    // setTypeState touches type items only, so the group and root marks are brought up to date
    // here.
    recompute(m_model->invisibleRootItem());
    unlock();
}

// Writing the role fires itemChanged, so callers must hold the lock.
void CFileTypesWidget::storeBaseline()
{
    for (QStandardItem* item : std::as_const(m_typeItems)) item->setData(int(item->checkState()), SavedStateRole);
}

void CFileTypesWidget::selectAll()
{
    lock();
    setAll(Qt::Checked);
    unlock();
    // Sent once after the whole change; the lock suppressed the signal for the single items.
    emit modified();
}

void CFileTypesWidget::clearAll()
{
    lock();
    setAll(Qt::Unchecked);
    unlock();
    emit modified();
}

bool CFileTypesWidget::isModified() const
{
    for (const QStandardItem* item : m_typeItems) {
        if (item->data(SavedStateRole).toInt() != int(item->checkState())) return true;
    }
    return false;
}

Qt::CheckState CFileTypesWidget::overallState() const
{
    const QStandardItem* root = m_model->invisibleRootItem();
    return root != nullptr ? root->checkState() : Qt::Unchecked;
}

// Replaces the recogniser's whole set with the checked types. With asDefault the store captures
// the selection too, which must come after the recogniser is filled. The marks then become the
// baseline, so isModified turns false either way.
void CFileTypesWidget::applyToRecognizer(bool asDefault)
{
    CKnownFileTypesStore& store = CKnownFileTypesStore::instance();
    store.markChanged();
    if (CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(kRawScanRecognizer)) {
        recognizer->Clear();
        for (auto it = m_typeItems.cbegin(); it != m_typeItems.cend(); ++it) {
            const QStandardItem* item = it.value();
            if (item != nullptr && !item->hasChildren() && item->checkState() != Qt::Unchecked)
                recognizer->AddType(it.key());
        }
    }
    if (asDefault) store.captureSelection();
    lock();
    storeBaseline();
    unlock();
}

// reloadStates can read only from the recogniser, so the defaults have to be in it for that
// moment: the current selection is captured first and applied again last. The baseline stays, so
// marks that differ from it count as modified. No modified signal is sent; callers update their
// own state.
void CFileTypesWidget::showBuiltinDefaults()
{
    CKnownFileTypesStore& store = CKnownFileTypesStore::instance();
    store.captureSelection();
    store.applyDefaults();
    reloadStates();
    store.apply(true);
}

// Answers yes without a question unless a click on a type is being handled. The preselected button
// is Yes for enabling and No for disabling.
bool CFileTypesWidget::ask(const QString& text, bool defaultYes, QStandardItem* item)
{
    if (!m_askUser) return true;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Known File Types"), text.arg(item->text()), QMessageBox::Yes | QMessageBox::No,
                              defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// Entries with the same key lie next to each other in a QMultiMap, so the walk stops when the key
// changes; a base without entries gives no steps. Marks are set directly, which means no further
// question and no descent into dependents of dependents.
void CFileTypesWidget::setDependentsOf(unsigned base, Qt::CheckState state)
{
    for (auto it = m_dependents.constFind(base); it != m_dependents.cend() && it.key() == base; ++it) {
        if (QStandardItem* dependent = m_typeItems.value(it.value())) dependent->setCheckState(state);
    }
}

// Sets one item's mark and, for a type, that of its family. If types 7 and 9 depend on 5,
// switching 7 on asks once and then checks 5, 7 and 9. Groups and the root carry no type number
// and just take the mark. The result is the mark the item ends up with, which differs from the
// wanted one after a refusal.
Qt::CheckState CFileTypesWidget::setTypeState(QStandardItem* item, Qt::CheckState state)
{
    if (item == nullptr) return Qt::Unchecked;
    if (hasTypeId(item) && state != Qt::PartiallyChecked) {
        const unsigned id = item->data(TypeIdRole).toUInt();
        const QString enabling =
            tr("\"%1\" definition has dependent definitions. Enabling it will enable all dependent "
               "definitions as well. Do you want to continue?");
        const QString disabling =
            tr("\"%1\" definition has dependent definitions. Disabling it will disable all "
               "dependent definitions. Do you want to continue?");
        const bool on = state == Qt::Checked;
        unsigned base = 0;
        // A type with dependents acts as the base itself, even if it has a parent type. Otherwise
        // its parent is the base, provided that it has an item; without one the type switches
        // alone.
        if (m_dependents.contains(id)) {
            base = id;
        } else {
            const CRFileType* type = FindFileType(id);
            const unsigned parentType = type != nullptr ? type->GetParentType() : 0;
            if (parentType != 0 && m_typeItems.contains(parentType)) base = parentType;
        }
        if (base != 0) {
            if (!ask(on ? enabling : disabling, on, item)) {
                // The click has already changed the mark in the model, so a refusal puts the
                // opposite one back.
                item->setCheckState(on ? Qt::Unchecked : Qt::Checked);
                return item->checkState();
            }
            // The lookup cannot give null here: a base other than the type itself was accepted
            // only after m_typeItems was found to contain it.
            if (base != id) m_typeItems.value(base)->setCheckState(state);
            setDependentsOf(base, state);
        }
    }
    item->setCheckState(state);
    return item->checkState();
}

// Pushes a mark down to the leaves and then derives the parent's mark from what its children
// really have. PartiallyChecked cannot be pushed down, so it only causes a fresh calculation.
Qt::CheckState CFileTypesWidget::setSubtreeState(QStandardItem* item, Qt::CheckState state)
{
    if (!item->hasChildren()) return setTypeState(item, state);
    if (state == Qt::PartiallyChecked) return recompute(item);
    for (int row = 0; row < item->rowCount(); ++row) setSubtreeState(item->child(row), state);
    return setTypeState(item, combination(item));
}

// Works from the leaves upwards and leaves their marks as they are, so it can be called after any
// change to type items.
Qt::CheckState CFileTypesWidget::recompute(QStandardItem* item)
{
    if (!item->hasChildren()) return item->checkState();
    for (int row = 0; row < item->rowCount(); ++row) recompute(item->child(row));
    item->setCheckState(combination(item));
    return item->checkState();
}

void CFileTypesWidget::setAll(Qt::CheckState state) { setSubtreeState(m_model->invisibleRootItem(), state); }

void CFileTypesWidget::_onItemChanged(QStandardItem* item)
{
    if (item == nullptr) return;
    // A false result means that the change comes from code already holding the lock; the unlock
    // only balances the count.
    if (!lock()) {
        unlock();
        return;
    }
    // Questions are asked for a click on a single type. A click on a group could raise one for
    // each family in it, so it goes through without asking.
    m_askUser = !item->hasChildren();
    const Qt::CheckState clicked = item->checkState();
    if (clicked != Qt::PartiallyChecked) {
        if (!item->hasChildren()) {
            // The item already has the clicked mark; this call carries it over to the related
            // types, or takes it back if the user refuses.
            setTypeState(item, clicked);
        } else if (setSubtreeState(item, clicked) != clicked) {
            setTypeState(item, clicked);
        }
    }
    m_askUser = false;
    // Related types may sit in other groups than the clicked one, so the marks are derived again
    // for the whole tree.
    recompute(m_model->invisibleRootItem());
    unlock();
    emit modified();
}

// Fetches the file icons of a group when it is first expanded instead of for the whole tree at
// load. The lock is needed because setIcon and setData would otherwise reach _onItemChanged and
// count as an edit.
void CFileTypesWidget::_onItemExpand(const QModelIndex& index)
{
    if (!index.isValid()) return;
    QStandardItem* group = m_model->itemFromIndex(index);
    if (group == nullptr) return;
    lock();
    // On a group this role is a flag that its icons are there, while on a type it holds the
    // extension. The flag disappears with the group item when load rebuilds the tree.
    if (group->hasChildren() && group->data(IconKeyRole) != QVariant(true)) {
        const CFileIconProvider& icons = CFileIconProvider::instance();
        for (int row = 0; row < group->rowCount(); ++row) {
            QStandardItem* child = group->child(row);
            child->setIcon(icons.fileIcon(child->data(IconKeyRole).toString(), 0));
        }
        group->setData(true, IconKeyRole);
    }
    unlock();
}

CFileTypesDialog::CFileTypesDialog(QWidget* parent)
    : QDialog(parent, dialogWindowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
{
    setSizeGripEnabled(true);
    m_texts.add([this] { setWindowTitle(tr("Known File Types")); });
    auto* layout = new QVBoxLayout(this);
    m_widget = new CFileTypesWidget(this);
    layout->addWidget(m_widget);
    auto* bottom = new TNonResLayout<QHBoxLayout>();
    auto* grid = new TNonResLayout<QGridLayout>();
    m_setAsDefault = textOf(m_texts, new QPushButton(this), [] { return tr("Set as Default"); });
    m_revert = textOf(m_texts, new QPushButton(this), [] { return tr("Revert to Default"); });
    m_reset = textOf(m_texts, new QPushButton(this), [] { return tr("Reset"); });
    m_selectAll = textOf(m_texts, new QPushButton(this), [] { return tr("Select All"); });
    m_clearAll = textOf(m_texts, new QPushButton(this), [] { return tr("Clear All"); });
    grid->addWidget(m_setAsDefault, 0, 0);
    grid->addWidget(m_revert, 1, 0);
    grid->addWidget(m_reset, 0, 1);
    grid->addWidget(m_selectAll, 0, 2);
    grid->addWidget(m_clearAll, 1, 2);
    bottom->addLayout(grid);
    bottom->addStretch();
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    bottom->addWidget(box);
    layout->addLayout(bottom);
    layout->setAlignment(bottom, Qt::AlignTop);
    // Both buttons wait for a first change; loading the tree below sends no modified signal, so
    // they stay disabled until then.
    m_setAsDefault->setEnabled(false);
    m_revert->setEnabled(false);
    connect(box, &QDialogButtonBox::accepted, this, &CFileTypesDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CFileTypesDialog::reject);
    connect(m_widget, &CFileTypesWidget::modified, this, &CFileTypesDialog::_onKnownFileTypesModified);
    connect(m_reset, &QPushButton::clicked, this, &CFileTypesDialog::_onReset);
    connect(m_selectAll, &QPushButton::clicked, this, &CFileTypesDialog::_onSelectAll);
    connect(m_clearAll, &QPushButton::clicked, this, &CFileTypesDialog::_onClearAll);
    connect(m_setAsDefault, &QPushButton::clicked, this, &CFileTypesDialog::_onSetAsDefault);
    connect(m_revert, &QPushButton::clicked, this, &CFileTypesDialog::_onRevertToDefault);

    m_widget->load();
    updateSelectButtons();

    const CParamStore& params = CParamStore::instance();
    const QRect saved(params.getInt(kDialogX), params.getInt(kDialogY), params.getInt(kDialogWidth),
                      params.getInt(kDialogHeight));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A stored place is used only if it has a size, does not start left of or above the origin and
    // touches the primary screen. One that lies wholly on another screen is passed over for the
    // computed size.
    if (saved.width() > 0 && saved.height() > 0 && saved.left() >= 0 && saved.top() >= 0 && screen != nullptr &&
        saved.intersects(screen->geometry())) {
        setGeometry(saved);
        return;
    }
    // No stored place: a size that shows the tree's names whole and a fair
    // number of its rows (the layout's own hint is the tree's small
    // default), within the screen's work area.
    const QTreeView* view = m_widget->view();
    // An empty tree reports -1 for its row height, so the font height serves as the lower bound.
    const int row = std::max(view->sizeHintForRow(0), view->fontMetrics().height());
    const int frame = 2 * view->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    QSize wanted = sizeHint();
    // Swaps the tree's own share of the dialog's hint for the width it needs: hint 600, tree hint
    // 256, names 500 and frame 25 give 869. The cast is there because QTreeView makes
    // sizeHintForColumn protected, while its base class has it public.
    wanted.setWidth(std::max(wanted.width(), wanted.width() - view->sizeHint().width() +
                                                 static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(0) +
                                                 frame));
    wanted.setHeight(std::max(wanted.height(), wanted.height() - view->sizeHint().height() + kShownRows * row + frame));
    if (screen != nullptr) wanted = wanted.boundedTo(screen->availableGeometry().size());
    resize(wanted);
}

// Stores the place however the dialog was closed, Cancel included. geometry() leaves out the
// window frame, which matches the setGeometry call in the constructor.
CFileTypesDialog::~CFileTypesDialog()
{
    CParamStore& params = CParamStore::instance();
    const QRect now = geometry();
    params.setInt(kDialogX, now.left());
    params.setInt(kDialogY, now.top());
    params.setInt(kDialogWidth, now.width());
    params.setInt(kDialogHeight, now.height());
}

void CFileTypesDialog::updateSelectButtons()
{
    const Qt::CheckState state = m_widget->overallState();
    m_clearAll->setEnabled(state != Qt::Unchecked);
    m_selectAll->setEnabled(state != Qt::Checked);
}

void CFileTypesDialog::_onSelectAll()
{
    m_widget->selectAll();
    updateSelectButtons();
}

void CFileTypesDialog::_onClearAll()
{
    m_widget->clearAll();
    updateSelectButtons();
}

void CFileTypesDialog::_onKnownFileTypesModified()
{
    m_setAsDefault->setEnabled(true);
    m_revert->setEnabled(true);
    m_reset->setEnabled(true);
}

// Shows the built-in defaults; the recogniser gets the user's selection
// back at once.
void CFileTypesDialog::_onReset()
{
    // This sends no modified signal, so the two default buttons are enabled by hand below.
    m_widget->showBuiltinDefaults();
    updateSelectButtons();
    m_reset->setEnabled(false);
    m_setAsDefault->setEnabled(true);
    m_revert->setEnabled(true);
}

void CFileTypesDialog::_onSetAsDefault()
{
    // Takes effect at once, and a later Cancel does not undo it. As the baseline is renewed too,
    // OK right afterwards finds nothing changed.
    m_widget->applyToRecognizer(true);
    updateSelectButtons();
    m_setAsDefault->setEnabled(false);
    m_revert->setEnabled(false);
}

void CFileTypesDialog::_onRevertToDefault()
{
    // The stored selection must be back in the recogniser before reloadStates, which takes the
    // marks from there.
    CKnownFileTypesStore::instance().apply(false);
    m_widget->reloadStates();
    updateSelectButtons();
    m_setAsDefault->setEnabled(false);
    m_revert->setEnabled(false);
    m_reset->setEnabled(true);
}

void CFileTypesDialog::accept()
{
    // Has to be read before applyToRecognizer, which renews the baseline and would make isModified
    // false. Passing false there leaves the stored default as it is.
    m_changed = m_widget->isModified();
    if (m_changed) m_widget->applyToRecognizer(false);
    QDialog::accept();
}
