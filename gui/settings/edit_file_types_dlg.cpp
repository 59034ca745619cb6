/*
 * Edits a tree of file types, their signature groups and signatures. The current tree item picks
 * one of two property pages; the slots of a page find the node to change from that item, write
 * straight into it and call markModified. That enables saving and, when asked, resets the model,
 * selects the stored parent and row again and refills the page. Filling therefore happens while
 * the user types, and must neither count as an edit nor move the cursor. The enabled state of Save
 * doubles as the mark for unsaved changes.
 */
#include "gui/settings/edit_file_types_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <set>

#include "engine/filetypes/file_type_registry.h"
#include "gui/app/product_texts.h"
#include "gui/app/visual_style.h"
#include "gui/fsview/file_type_xml.h"
#include "gui/settings/file_types_model.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/range_edit_validator.h"
#include "gui/vfs/data_provider_path.h"

using namespace FileTypeParser;

namespace {

constexpr int kFileTypeDefinitionKind = 10;
// The largest int32_t: a value from 0 to this limit survives the cast to the stored offset type.
constexpr qint64 kMaxOffset = 2147483647;

// The editor's text set without its change signal, the cursor kept at the
// same character position.
void replaceKeepingCursor(QPlainTextEdit* edit, const QString& text)
{
    // Read before setPlainText, which puts the cursor back at the start.
    const int position = edit->textCursor().position();
    // The earlier state is put back at the end instead of a plain false, so a caller that has
    // already blocked the editor keeps it blocked.
    const bool blocked = edit->blockSignals(true);
    edit->setPlainText(text);
    QTextCursor cursor = edit->textCursor();
    // A shorter text may end before the old position: from 12 in a text of 5 characters the cursor
    // goes to 5.
    cursor.setPosition(std::min(position, int(text.size())));
    edit->setTextCursor(cursor);
    edit->blockSignals(blocked);
}

void setLineKeepingCursor(QLineEdit* edit, const QString& text)
{
    // setText leaves the cursor at the end. As each keystroke in these fields refills them, typing
    // in the middle of a word would jump to its end without this.
    const int position = edit->cursorPosition();
    // Emits textChanged but not textEdited, the signal the dialog's slots listen to.
    edit->setText(text);
    edit->setCursorPosition(std::min(position, int(text.size())));
}

}  // namespace

CEditFileTypesDlg::CEditFileTypesDlg(const VirtualPathPtr& file, QWidget* parent)
    : QDialog(parent, dialogWindowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint), m_file(file)
{
    m_texts.add([this] { setWindowTitle(tr("Edit User's File Types")); });
    setSizeGripEnabled(true);
    resize(700, 400);
    auto* layout = new QVBoxLayout(this);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_view = new CFileTypesView(m_splitter);
    m_pages = new QStackedWidget(m_splitter);
    m_splitter->addWidget(m_view);
    m_splitter->addWidget(m_pages);
    // Extra width goes to the tree; the property pages keep theirs.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    layout->addWidget(m_splitter);

    // The file-type page.
    m_fileTypePage = new QWidget(m_pages);
    auto* typeLayout = new QVBoxLayout(m_fileTypePage);
    typeLayout->setContentsMargins(typeLayout->contentsMargins().left(), 0, 0, 0);
    typeLayout->addWidget(textOf(m_texts, new QLabel(m_fileTypePage), [] { return tr("File type properties"); }));
    typeLayout->addSpacing(15);
    auto* grid = new QGridLayout;
    auto addRow = [&](int row, const char* label, QWidget* field, Qt::Alignment align = {}) {
        // The lambda keeps the pointer and not the text, and may run again on a language change,
        // so label must be a string literal.
        auto* l = textOf(m_texts, new QLabel(m_fileTypePage), [label] { return tr(label); });
        l->setBuddy(field);
        grid->addWidget(l, row, 0, align);
        grid->addWidget(field, row, 1);
        return l;
    };
    m_id = new QSpinBox(m_fileTypePage);
    // A spin box holds a signed int, so its upper end is below that of the unsigned id;
    // showFileType clamps for the same reason.
    m_id->setRange(0, 2147483647);
    addRow(0, QT_TR_NOOP("Id:"), m_id);
    m_group = new QComboBox(m_fileTypePage);
    m_group->setEditable(true);
    addRow(1, QT_TR_NOOP("Group Description:"), m_group);
    m_description = new QLineEdit(m_fileTypePage);
    addRow(2, QT_TR_NOOP("Description:"), m_description);
    m_extension = new QLineEdit(m_fileTypePage);
    addRow(3, QT_TR_NOOP("Extension:"), m_extension);
    m_featureCombo = new QComboBox(m_fileTypePage);
    m_featureCombo->setEditable(true);
    m_featureCombo->addItems({QStringLiteral("TXT_ANSI"), QStringLiteral("TXT_UNICODE"), QStringLiteral("NO_SCAN")});
    // Adding items to the empty combo box selects the first one; the field should start blank,
    // with the names only as suggestions.
    m_featureCombo->setCurrentIndex(-1);
    m_featureCombo->setEditText(QString());
    m_features = new QListWidget(m_fileTypePage);
    QLabel* featuresLabel = addRow(4, QT_TR_NOOP("Features:"), m_featureCombo, Qt::AlignTop);
    // addRow has made the combo box the buddy; the label is handed on to the list of features.
    featuresLabel->setBuddy(m_features);
    m_featureAdd = textOf(m_texts, new QPushButton(m_fileTypePage), [] { return tr("Add"); });
    grid->addWidget(m_featureAdd, 4, 2);
    grid->addWidget(m_features, 5, 1);
    m_featureRemove = textOf(m_texts, new QPushButton(m_fileTypePage), [] { return tr("Remove"); });
    grid->addWidget(m_featureRemove, 5, 2, Qt::AlignTop);
    grid->setRowStretch(5, 1);
    typeLayout->addLayout(grid, 1);
    m_groupBox = titleOf(m_texts, new QGroupBox(m_fileTypePage), [] { return tr("Signature group properties"); });
    auto* groupRow = new QHBoxLayout(m_groupBox);
    auto* addSignature = textOf(m_texts, new QPushButton(m_groupBox), [] { return tr("Add Signature"); });
    auto* addSubgroup = textOf(m_texts, new QPushButton(m_groupBox), [] { return tr("Add Subgroup"); });
    groupRow->addWidget(addSignature);
    groupRow->addWidget(addSubgroup);
    typeLayout->addWidget(m_groupBox);
    m_pages->addWidget(m_fileTypePage);

    // The signature page.
    m_signaturePage = new QWidget(m_pages);
    auto* signatureLayout = new QVBoxLayout(m_signaturePage);
    signatureLayout->setContentsMargins(signatureLayout->contentsMargins().left(), 0, 0, 0);
    signatureLayout->addWidget(textOf(m_texts, new QLabel(m_signaturePage), [] { return tr("Signature properties"); }));
    signatureLayout->addSpacing(15);
    auto* signatureGrid = new QGridLayout;
    m_from = new CDriveSizeWidget(0, 7, 1, m_signaturePage);
    auto* fromLabel = textOf(m_texts, new QLabel(m_signaturePage), [] { return tr("From offset:"); });
    fromLabel->setBuddy(m_from);
    signatureGrid->addWidget(fromLabel, 0, 0);
    signatureGrid->addWidget(m_from, 0, 1);
    m_toCheck = textOf(m_texts, new QCheckBox(m_signaturePage), [] { return tr("To offset:"); });
    m_to = new CDriveSizeWidget(0, 7, 1, m_signaturePage);
    signatureGrid->addWidget(m_toCheck, 1, 0);
    signatureGrid->addWidget(m_to, 1, 1);
    m_signature = new QPlainTextEdit(m_signaturePage);
    // Tab leaves the field instead of putting a tab character into the signature.
    m_signature->setTabChangesFocus(true);
    m_signature->setMaximumSize(16777215, 16777215);
    auto* signatureLabel = textOf(m_texts, new QLabel(m_signaturePage), [] { return tr("Signature:"); });
    signatureLabel->setBuddy(m_signature);
    signatureGrid->addWidget(signatureLabel, 2, 0, Qt::AlignTop);
    signatureGrid->addWidget(m_signature, 2, 1);
    signatureGrid->setRowStretch(2, 1);
    signatureLayout->addLayout(signatureGrid, 1);
    m_range = new CRangeEditValidator(m_from, m_to, 1, -1, 0, this);
    m_pages->addWidget(m_signaturePage);

    // The buttons.
    auto* buttons = new QHBoxLayout;
    m_create = textOf(m_texts, new QPushButton(this), [] { return tr("Create File Type"); });
    m_remove = textOf(m_texts, new QPushButton(this), [] { return tr("Remove"); });
    m_save = textOf(m_texts, new QPushButton(this), [] { return tr("Save"); });
    m_saveAs = textOf(m_texts, new QPushButton(this), [] { return tr("Save As ..."); });
    m_close = textOf(m_texts, new QPushButton(this), [] { return tr("Close"); });
    buttons->addWidget(m_create);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_saveAs);
    buttons->addWidget(m_close);
    m_close->setDefault(true);
    layout->addLayout(buttons);

    m_save->setEnabled(false);
    // An existing file can be copied under another name at once; without one, the button waits for
    // the first change.
    m_saveAs->setEnabled(m_file != nullptr && !vfsPathIsEmpty(*m_file));
    m_featureAdd->setEnabled(false);
    m_featureRemove->setEnabled(false);
    m_groupBox->setEnabled(false);
    // Has to come before the first selection, because showFileType looks up the type's group among
    // these names.
    fillGroupNames();

    m_model = new CFileTypesModel(m_file, this);
    m_view->setModel(m_model);
    m_view->expandAll();
    const QModelIndex first = m_model->index(0, 0);
    m_view->setCurrentIndex(first);
    // Called by hand because currentChanged is not connected yet. For an empty list the index is
    // invalid, and the call disables the pages.
    _currentIndexChanged(first, QModelIndex());

    connect(m_create, &QPushButton::clicked, this, &CEditFileTypesDlg::_onCreateFileType);
    connect(addSignature, &QPushButton::clicked, this, &CEditFileTypesDlg::_onCreateSignature);
    connect(m_view, &CFileTypesView::addSignature, this, &CEditFileTypesDlg::_onCreateSignature);
    connect(addSubgroup, &QPushButton::clicked, this, &CEditFileTypesDlg::_onCreateGroup);
    connect(m_view, &CFileTypesView::addSubgroup, this, &CEditFileTypesDlg::_onCreateGroup);
    connect(m_remove, &QPushButton::clicked, this, &CEditFileTypesDlg::_onRemoveNode);
    connect(m_view, &CFileTypesView::remove, this, &CEditFileTypesDlg::_onRemoveNode);
    // setModel gives the view a new selection model, so this connection can be made only after it.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CEditFileTypesDlg::_currentIndexChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &CEditFileTypesDlg::_modelDataChanged);
    // With a type in the list, the first selection has already connected these fields; this call
    // serves a list that starts empty.
    connectTypeFields(true);
    connect(m_featureAdd, &QPushButton::clicked, this, &CEditFileTypesDlg::_onAddFeatures);
    connect(m_featureRemove, &QPushButton::clicked, this, &CEditFileTypesDlg::_onRemoveFeatures);
    // Also fires when the code clears the text, which disables Add again after a feature has been
    // added.
    connect(m_featureCombo, &QComboBox::editTextChanged, this, &CEditFileTypesDlg::_onFeatureTextChanged);
    connect(m_features->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CEditFileTypesDlg::_onFeatureCurrentChanged);
    connect(m_from, &CDriveSizeWidget::numberEdited, this, &CEditFileTypesDlg::_onSignatureFromChanged);
    connect(m_to, &CDriveSizeWidget::numberEdited, this, &CEditFileTypesDlg::_onSignatureToChanged);
    connect(m_toCheck, &QCheckBox::stateChanged, this, &CEditFileTypesDlg::_toCheckboxStateChanged);
    // textChanged does not tell typing from setPlainText, which is why replaceKeepingCursor blocks
    // signals.
    connect(m_signature, &QPlainTextEdit::textChanged, this, &CEditFileTypesDlg::_onSignatureChanged);
    connect(m_save, &QPushButton::clicked, this, &CEditFileTypesDlg::_onSave);
    connect(m_saveAs, &QPushButton::clicked, this, &CEditFileTypesDlg::_onSaveAs);
    connect(m_close, &QPushButton::clicked, this, &CEditFileTypesDlg::_onClose);

    const int paneWidth = m_fileTypePage->minimumSizeHint().width();
    // The pages get their minimum width and the tree the rest: with a splitter of 680, a handle of
    // 5 and a pane of 300, the tree gets 375.
    m_splitter->setSizes({m_splitter->width() - paneWidth - m_splitter->handleWidth(), paneWidth});
}

void CEditFileTypesDlg::changeEvent(QEvent* event)
{
    // A change of language reaches the registered texts through here, so the open dialog is
    // translated in place.
    m_texts.onEvent(event);
    QDialog::changeEvent(event);
}

void CEditFileTypesDlg::connectTypeFields(bool on)
{
    // Turning the fields off only blocks their signals; the connections stay.
    for (QObject* field : std::initializer_list<QObject*>{m_id, m_group, m_description, m_extension})
        field->blockSignals(!on);
    // The flag lets the connections be made once. showFileType passes here on each refill, and a
    // repeated connect would run a slot several times per edit.
    if (on && !m_typeFieldsConnected) {
        m_typeFieldsConnected = true;
        connect(m_id, &QSpinBox::valueChanged, this, &CEditFileTypesDlg::_onFileTypeIdChanged);
        connect(m_group, &QComboBox::editTextChanged, this, &CEditFileTypesDlg::_onGroupDescriptionChanged);
        connect(m_description, &QLineEdit::textEdited, this, &CEditFileTypesDlg::_onDescriptionChanged);
        connect(m_extension, &QLineEdit::textEdited, this, &CEditFileTypesDlg::_onExtensionChanged);
    }
}

FileTypeHierarchyNode* CEditFileTypesDlg::nearestOfKind(FileTypeHierarchyNode* node, int kind)
{
    // The search begins with the node itself, so a group finds itself and a signature finds the
    // innermost group around it. Null goes in and comes out as null.
    for (; node != nullptr; node = node->parent)
        if (node->kind == kind) return node;
    return nullptr;
}

FileTypeHierarchyNode* CEditFileTypesDlg::currentNode() const
{
    const QModelIndex current = m_view->currentIndex();
    // An invalid index must not reach nodeAt here: the model answers it with the root list, which
    // is no selected item.
    return current.isValid() ? m_model->nodeAt(current) : nullptr;
}

void CEditFileTypesDlg::makeCurrent(const QModelIndex& index)
{
    m_view->setCurrentIndex(index);
    // The selection model reports nothing when the index was current
    // already, and nothing for an invalid one after a reset.
    if (m_view->currentIndex() == index && !index.isValid()) _currentIndexChanged(index, QModelIndex());
}

void CEditFileTypesDlg::fillGroupNames()
{
    // Many types can share a group; the set keeps each number once, so no name is looked up twice
    // for the same number.
    std::set<uint32_t> numbers;
    uint32_t id = 0;
    uint64_t cursor = 0;
    while (NextFileType(&id, &cursor)) {
        if (const CRFileType* type = FindFileType(id)) numbers.insert(type->GetGroup());
    }
    QStringList names;
    for (uint32_t number : numbers) {
        char16_t buffer[128] = {};
        // Groups without a name are left out, as they would only add blank entries.
        if (GetFileTypeGroupName(number, buffer, 128) && buffer[0] != 0) names << QString::fromUtf16(buffer);
    }
    // The set is ordered by group number, which says nothing about the order of the names.
    std::sort(names.begin(), names.end());
    m_group->addItems(names);
}

void CEditFileTypesDlg::_currentIndexChanged(const QModelIndex& current, const QModelIndex&)
{
    // Remembered for markModified, which has to find this item again after a reset. An invalid
    // index stores row -1, and markModified then selects nothing.
    m_currentParent = current.parent();
    m_currentRow = current.row();
    if (!current.isValid()) {
        m_remove->setEnabled(false);
        m_fileTypePage->setEnabled(false);
        m_groupBox->setEnabled(false);
        m_signaturePage->setEnabled(false);
        return;
    }
    FileTypeHierarchyNode* node = m_model->nodeAt(current);
    if (node == nullptr) return;
    switch (node->kind) {
    case kFileTypeNode:
        showFileType(node);
        // Signatures and subgroups are added to a group, and a file type itself is none.
        m_groupBox->setEnabled(false);
        break;
    case kGroupNode:
        showFileType(nearestOfKind(node, kFileTypeNode));
        m_groupBox->setEnabled(true);
        m_pages->setCurrentWidget(m_fileTypePage);
        // Overrides showFileType, which has just enabled Remove: the button stays on only for a
        // group at position 0.
        m_remove->setEnabled(static_cast<CSignatureGroup*>(node)->position() == 0);
        break;
    case kSignatureNode: {
        // Fills the type page too, although it stays hidden here. It also makes that page current,
        // so the switch to the signature page has to come later.
        showFileType(nearestOfKind(node, kFileTypeNode));
        const auto* signature = static_cast<CSignature*>(node);
        const auto [s, e] = signature->range();
        m_from->setNumber(s);
        m_to->setNumber(e);
        // stateChanged fires only on a change, so going between two signatures with the same
        // setting would skip the handler. Blocking the signal and calling the handler directly
        // runs it exactly once either way.
        const bool blocked = m_toCheck->blockSignals(true);
        // Equal ends mean a single offset: a range of 0 to 0 clears the box, 0 to 512 checks it.
        m_toCheck->setChecked(e != s);
        m_toCheck->blockSignals(blocked);
        _toCheckboxStateChanged(e != s ? Qt::Checked : Qt::Unchecked);
        // The field keeps what was typed while it says the same bytes: the
        // escaped form is shown only for a signature the field does not hold.
        if (DecodeByteText(m_signature->toPlainText().remove(u'\n')) != signature->bytes())
            replaceKeepingCursor(m_signature, signature->text());
        m_signaturePage->setEnabled(true);
        m_groupBox->setEnabled(true);
        m_pages->setCurrentWidget(m_signaturePage);
        m_remove->setEnabled(true);
        // Runs after both numbers are in place, so the pair is judged as a whole and not with one
        // value of the previous signature.
        m_range->revalidate();
        break;
    }
    default:
        break;
    }
}

void CEditFileTypesDlg::showFileType(FileTypeHierarchyNode* node)
{
    // Callers pass the result of nearestOfKind unchecked, so null is an accepted input.
    if (node == nullptr || node->kind != kFileTypeNode) return;
    auto* type = static_cast<CFileType*>(node);
    // The id and group fields report changes made by code as well; unblocked, filling them would
    // write back into the type and mark the list modified.
    connectTypeFields(false);
    m_features->clear();
    m_featureCombo->setEditText(QString());
    // An id above the spin box's range is shown as the limit: 4000000000 appears as 2147483647.
    // The type keeps its own id, because signals are off.
    m_id->setValue(int(std::min<uint32_t>(type->id(), 2147483647u)));
    int found = m_group->findText(type->group(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found < 0) found = m_group->count() - 1;
    m_group->setCurrentIndex(found);
    setLineKeepingCursor(m_description, type->description());
    setLineKeepingCursor(m_extension, type->extension());
    for (const auto& [text, flag] : FeatureTerms(type->features())) {
        // Passing the list as parent already inserts the item.
        auto* item = new QListWidgetItem(text, m_features);
        // The flag travels with its text, so that _onRemoveFeatures can clear the bits without
        // parsing the name again.
        item->setData(Qt::UserRole, flag);
    }
    // Undoes the disabling done when nothing was selected.
    m_fileTypePage->setEnabled(true);
    m_pages->setCurrentWidget(m_fileTypePage);
    m_remove->setEnabled(true);
    connectTypeFields(true);
}

void CEditFileTypesDlg::markModified(bool refresh)
{
    // Doubles as the unsaved-changes mark that _onClose tests.
    m_save->setEnabled(true);
    m_saveAs->setEnabled(true);
    if (!refresh) return;
    // The stored item: its parent's node and its row survive the reset.
    FileTypeHierarchyNode* parentNode = m_currentParent.isValid() ? m_model->nodeAt(m_currentParent) : nullptr;
    const int row = m_currentRow;
    // The reset drops the view's expansion and current item; the lines below restore them.
    m_model->resetModel();
    m_view->expandAll();
    // No parent node means a top-level item, a file type, and its parent is the invalid index.
    const QModelIndex parentIndex = parentNode != nullptr ? m_view->indexOfNode(parentNode) : QModelIndex();
    const QModelIndex index = row >= 0 ? m_model->index(row, 0, parentIndex) : QModelIndex();
    m_view->setCurrentIndex(index);
    // An invalid index brings no signal from the view, so the pages are refreshed directly. For a
    // valid one this may refill them a second time from the same node, with the same result.
    _currentIndexChanged(index, QModelIndex());
}

void CEditFileTypesDlg::_onFileTypeIdChanged(int id)
{
    // Works with a group or signature selected as well: the edit goes to the file type that holds
    // it.
    auto* type = static_cast<CFileType*>(nearestOfKind(currentNode(), kFileTypeNode));
    if (type == nullptr) return;
    type->setId(uint32_t(id));
    // Leaves the tree alone, unlike description and extension edits, which ask for a refresh.
    markModified(false);
}

void CEditFileTypesDlg::_onGroupDescriptionChanged(const QString& text)
{
    auto* type = static_cast<CFileType*>(nearestOfKind(currentNode(), kFileTypeNode));
    if (type == nullptr) return;
    type->setGroup(text);
    markModified(false);
}

void CEditFileTypesDlg::_onDescriptionChanged(const QString& text)
{
    auto* type = static_cast<CFileType*>(nearestOfKind(currentNode(), kFileTypeNode));
    if (type == nullptr) return;
    type->setDescription(text);
    // The refresh ends in showFileType, which refills the very field being typed in;
    // setLineKeepingCursor makes that unnoticeable.
    markModified(true);
}

void CEditFileTypesDlg::_onExtensionChanged(const QString& text)
{
    auto* type = static_cast<CFileType*>(nearestOfKind(currentNode(), kFileTypeNode));
    if (type == nullptr) return;
    type->setExtension(text);
    markModified(true);
}

void CEditFileTypesDlg::_onFeatureTextChanged(const QString& text)
{
    // Spaces alone do not count as a feature name.
    m_featureAdd->setEnabled(!text.trimmed().isEmpty());
}

void CEditFileTypesDlg::_onFeatureCurrentChanged(const QModelIndex&, const QModelIndex&)
{
    // Covers the cleared list too, where no current item is left to remove.
    m_featureRemove->setEnabled(m_features->currentItem() != nullptr);
}

void CEditFileTypesDlg::_onAddFeatures()
{
    auto* type = static_cast<CFileType*>(nearestOfKind(currentNode(), kFileTypeNode));
    const QString text = m_featureCombo->currentText();
    if (type == nullptr || text.isEmpty()) return;
    uint32_t value = 0;
    try {
        // Text that does not parse ends in an exception, so the type is still unchanged when the
        // message appears. The text stays in the field to be corrected.
        value = ParseFeatures(text);
    } catch (const CParserException& e) {
        QMessageBox::critical(this, productNameWithVersion(2, true), e.message(), QMessageBox::Ok);
        m_featureCombo->setFocus();
        return;
    } catch (...) {
        return;
    }
    // Bits are merged, so adding a feature the type already has changes nothing: 0x1 with 0x3
    // gives 0x3.
    type->setFeatures(type->features() | value);
    m_featureCombo->setEditText(QString());
    // The list is built anew from the merged flags, so a feature added twice still shows once.
    showFileType(type);
    markModified(false);
}

void CEditFileTypesDlg::_onRemoveFeatures()
{
    auto* type = static_cast<CFileType*>(nearestOfKind(currentNode(), kFileTypeNode));
    if (type == nullptr) return;
    // selectedItems returns a separate list of pointers, so deleting items inside the loop does
    // not disturb it.
    for (QListWidgetItem* item : m_features->selectedItems()) {
        // Clears just this item's bits: 0x7 without 0x2 leaves 0x5.
        type->setFeatures(type->features() & ~item->data(Qt::UserRole).toUInt());
        // Deleting an item also takes it out of its list widget.
        delete item;
    }
    markModified(false);
}

// Values the size editors accept beyond the stored 32-bit offsets are
// refused: the signature keeps its range.
void CEditFileTypesDlg::_onSignatureFromChanged(qint64 value)
{
    auto* signature = static_cast<CSignature*>(nearestOfKind(currentNode(), kSignatureNode));
    if (signature == nullptr || value < 0 || value > kMaxOffset) return;
    auto [from, to] = signature->range();
    from = int32_t(value);
    // Without an end offset the end follows the start, keeping the range a single place: 0 to 0
    // becomes 16 to 16. With the box checked, 0 to 512 becomes 16 to 512.
    if (!m_toCheck->isChecked()) {
        to = from;
        m_to->setNumber(value);
    }
    signature->setRange(from, to);
    markModified(true);
}

void CEditFileTypesDlg::_onSignatureToChanged(qint64 value)
{
    auto* signature = static_cast<CSignature*>(nearestOfKind(currentNode(), kSignatureNode));
    if (signature == nullptr || value < 0 || value > kMaxOffset) return;
    // The start is taken from the node, so only the end changes.
    signature->setRange(signature->range().first, int32_t(value));
    markModified(true);
}

void CEditFileTypesDlg::_toCheckboxStateChanged(int state)
{
    const bool checked = state == Qt::Checked;
    m_to->setEnabled(checked);
    if (checked) return;
    if (auto* signature = static_cast<CSignature*>(nearestOfKind(currentNode(), kSignatureNode)))
        m_to->setNumber(signature->range().first);
}

void CEditFileTypesDlg::_onSignatureChanged()
{
    auto* signature = static_cast<CSignature*>(nearestOfKind(currentNode(), kSignatureNode));
    if (signature == nullptr) return;
    // What was typed stays in the field as typed (a line feed dropped): the
    // escapes are made once, when the list is saved.
    QString typed = m_signature->toPlainText();
    // remove works on typed itself, so the field and the signature both get the joined text: "ab",
    // a line feed and "cd" become "abcd". The replacement sends no signal and does not enter this
    // slot again.
    if (typed.contains(u'\n')) replaceKeepingCursor(m_signature, typed.remove(u'\n'));
    signature->setText(typed);
    markModified(true);
}

// The model announces this change to its views itself, so no reset is needed.
void CEditFileTypesDlg::_modelDataChanged(const QModelIndex&, const QModelIndex&) { markModified(false); }

void CEditFileTypesDlg::_onCreateFileType()
{
    // The invalid index stands for the root of the tree, the list of types.
    auto* list = static_cast<CFileTypeList*>(m_model->nodeAt(QModelIndex()));
    std::shared_ptr<CFileType> type = list->addFileType();
    // The reader refuses a type without a group, so a new type takes the
    // group its field shows (the last listed name) rather than none: saved
    // as it is, the whole file would no longer read.
    if (m_group->count() > 0) type->setGroup(m_group->itemText(m_group->count() - 1));
    // Both groups are made before the reset, so the rebuilt tree already contains them.
    type->createBeginGroup();
    type->createEndGroup();
    // Comes before the index lookup, since the reset invalidates indexes taken earlier. It selects
    // the old item again, and the lines below then move on to the new one.
    markModified(true);
    const QModelIndex typeIndex = m_view->indexOfNode(type.get());
    const QModelIndex begin = m_model->index(0, 0, typeIndex);
    // Row 0 of the new type becomes current, a group, so a signature can be added right away.
    m_view->setCurrentIndex(begin);
}

// A new member of the current node's group (the group itself, or the group
// of the current signature) becomes current.
template <typename Add>
void CEditFileTypesDlg::addToCurrentGroup(Add add)
{
    auto* group = static_cast<CSignatureGroup*>(nearestOfKind(currentNode(), kGroupNode));
    // A file type has no group at or above it, so with one selected nothing is added.
    if (group == nullptr) return;
    const auto member = add(*group);
    markModified(true);
    // Looked up after markModified has reset the model; an index taken before it would be stale.
    m_view->setCurrentIndex(m_view->indexOfNode(member.get()));
}

void CEditFileTypesDlg::_onCreateSignature()
{
    addToCurrentGroup([](CSignatureGroup& group) { return group.addSignature(); });
}

void CEditFileTypesDlg::_onCreateGroup()
{
    addToCurrentGroup([](CSignatureGroup& group) { return group.addSubgroup(); });
}

void CEditFileTypesDlg::_onRemoveNode()
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid()) return;
    FileTypeHierarchyNode* node = m_model->nodeAt(current);
    // A node without a parent is the root list, which cannot be removed.
    if (node == nullptr || node->parent == nullptr) return;
    // The parent and the kind are read before the removal, after which the node may no longer
    // exist.
    FileTypeHierarchyNode* parentNode = node->parent;
    const bool topLevel = node->kind == kFileTypeNode;
    if (topLevel) {
        static_cast<CFileTypeList*>(parentNode)->removeFileType(static_cast<CFileType*>(node));
    } else if (parentNode->kind == kGroupNode) {
        auto* group = static_cast<CSignatureGroup*>(parentNode);
        if (node->kind == kGroupNode) {
            // The Begin and End groups of a type are never removed.
            group->removeSubgroup(static_cast<CSignatureGroup*>(node));
        } else {
            group->removeSignature(static_cast<CSignature*>(node));
        }
    } else {
        // A group held directly by its file type ends here, before anything is changed or marked.
        return;
    }
    // markModified(true) would not do here: it selects the stored row again, which now holds the
    // next sibling or nothing. The parent becomes current instead.
    m_model->resetModel();
    m_view->expandAll();
    // A removed file type leaves no item to go to, as the list has no index of its own; nothing is
    // selected then and the pages are disabled.
    const QModelIndex parentIndex = topLevel ? QModelIndex() : m_view->indexOfNode(parentNode);
    m_view->setCurrentIndex(parentIndex);
    _currentIndexChanged(parentIndex, QModelIndex());
    m_save->setEnabled(true);
    m_saveAs->setEnabled(true);
}

void CEditFileTypesDlg::saveToFile()
{
    const std::shared_ptr<CFileTypeList> list = m_model->list();
    if (saveUserFileTypes(m_file, list)) {
        // Reached only after a successful write. After a failure the button stays enabled and the
        // changes still count as unsaved.
        m_save->setEnabled(false);
        // The dialog's own buttons close it with reject, so this signal, not the dialog's result,
        // tells that the file was written.
        emit saved();
        return;
    }
    QMessageBox::critical(this, productNameWithVersion(2, true),
                          tr("Can't write ") + u'"' + dataProviderPath(m_file) + u'"', QMessageBox::Ok);
}

void CEditFileTypesDlg::_onSave()
{
    // A list that has no file yet needs a target first.
    if (!m_file) {
        _onSaveAs();
        return;
    }
    saveToFile();
}

void CEditFileTypesDlg::_onSaveAs()
{
    m_file = selectTargetFileToSave(kFileTypeDefinitionKind, this, makeDataProvidersList(false), m_file);
    if (m_file) saveToFile();
}

void CEditFileTypesDlg::_onClose()
{
    // A disabled Save means no change since opening or since the last write, so there is nothing
    // to ask.
    if (!m_save->isEnabled()) {
        reject();
        return;
    }
    // Cancel matches neither branch below and leaves the dialog open. It is the default button, so
    // a stray Enter loses nothing.
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, windowTitle(), tr("Would you like to save changes?"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
        _onSave();
        reject();
    } else if (answer == QMessageBox::No) {
        reject();
    }
}
