/*
 * Shows a file-type list as a three-column tree and lets its signature groups and signatures be
 * edited in place. Each model index carries a raw pointer to its node; the view and the delegate
 * cast it back to read the node directly, while cell edits go through setData(), which announces
 * them. A typed offset passes parseOffset() and then checkOffsetRange() before it reaches the
 * model. The code here does not add or remove nodes: the context menu only passes such requests
 * on, and after a change to the tree resetModel() must run, since older indexes may point to nodes
 * that are gone.
 */
#include "gui/settings/file_types_model.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "gui/app/formatter.h"
#include "gui/app/product_texts.h"
#include "gui/fsview/file_type_xml.h"
#include "gui/vfs/vfs_file.h"
#include "gui/widgets/sizeable_header_view.h"

using namespace FileTypeParser;

namespace {

// Free functions have no tr(), so the context is spelled out; it must match the one in the
// translation files, or the source text appears untranslated.
QString modelText(const char* text) { return QCoreApplication::translate("CFileTypesModel", text); }

// Position 1 is the begin group, 2 the end group, and other values a plain nested group. An OR
// group at position 1 reads "Begin (OR)", at position 0 just "OR". Each phrase is looked up whole,
// so a translation needs all six.
QString groupText(const CSignatureGroup& group)
{
    const char* combine = group.isOr() ? "OR" : "AND";
    switch (group.position()) {
    case 1:
        return modelText(group.isOr() ? "Begin (OR)" : "Begin (AND)");
    case 2:
        return modelText(group.isOr() ? "End (OR)" : "End (AND)");
    default:
        return modelText(combine);
    }
}

// Line feeds typed into the signature editor are not part of the text.
QString withoutLineFeeds(QString text) { return text.remove(u'\n'); }

}  // namespace

// Used for the tree cells and the limits in the range message, and tried first by
// offsetEditText(), so a change of format affects all three.
QString fileTypeOffsetText(qint64 value) { return formatNumber(value, false, 0, -1, 2); }

CFileTypesModel::CFileTypesModel(const VirtualPathPtr& file, QObject* parent) : QAbstractItemModel(parent)
{
    if (file && file->exists()) loadFile(file);
    // A null path, a missing file, a failed open and unreadable content all end here with an empty
    // list, so m_list is never null after construction.
    if (!m_list) {
        m_list = std::make_shared<CFileTypeList>();
        m_list->clear();
    }
}

void CFileTypesModel::loadFile(const VirtualPathPtr& file)
{
    file_system::CVfsFile device;
    // On a failed open the current list stays as it was, whereas loadBytes() drops it before
    // parsing.
    if (!device.open(file, QIODevice::ReadOnly, false)) return;
    const QByteArray bytes = device.readAll();
    device.close();
    loadBytes(bytes);
}

// Leaves m_list null if parsing throws or yields no document. No model signal is emitted, so a
// view that is already attached needs resetModel() afterwards.
void CFileTypesModel::loadBytes(const QByteArray& bytes)
{
    m_list.reset();
    try {
        std::unique_ptr<IFileTypeListDocument> document = ReadFileTypeList(bytes.constData(), bytes.size());
        // The document is destroyed at the end of this block; the list lives on because m_list
        // holds ownership of it.
        if (document) m_list = document->fileTypeList();
    } catch (...) {
        m_list.reset();
    }
}

// The invalid index stands for the invisible root, which is the list itself. Other indexes must
// come from this model and their node must still exist, since the pointer is used unchecked.
FileTypeHierarchyNode* CFileTypesModel::nodeAt(const QModelIndex& index) const
{
    if (!index.isValid()) return m_list.get();
    return static_cast<FileTypeHierarchyNode*>(index.internalPointer());
}

QModelIndex CFileTypesModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || row >= rowCount(parent) || column < 0 || column >= 3) return {};
    FileTypeHierarchyNode* parentNode = nodeAt(parent);
    if (parentNode == nullptr) return {};
    FileTypeHierarchyNode* child = parentNode->child(row);
    // All three columns of a row carry the same node pointer, so only index.column() tells the
    // cells apart.
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex CFileTypesModel::parent(const QModelIndex& index) const
{
    if (!index.isValid()) return {};
    const FileTypeHierarchyNode* node = nodeAt(index);
    // Nodes directly below the list are top-level rows, and their parent is the invalid index, not
    // an index for the list.
    if (node == nullptr || node->parent == nullptr || node->parent == m_list.get()) return {};
    // Relies on the row stored in each node, so code that inserts or removes nodes must keep those
    // numbers current. For a signature inside a group at row 1, this gives row 1, column 0 with
    // the group's pointer.
    return createIndex(node->parent->row, 0, node->parent);
}

int CFileTypesModel::rowCount(const QModelIndex& parent) const
{
    // Children hang below column 0 only, as Qt's views expect; the From and To cells have none.
    if (parent.isValid() && parent.column() != 0) return 0;
    const FileTypeHierarchyNode* node = nodeAt(parent);
    return node != nullptr ? node->childCount() : 0;
}

// The same 3 is written out in index() and headerData(), so a new column has to be added in all of
// them.
int CFileTypesModel::columnCount(const QModelIndex&) const { return 3; }

QVariant CFileTypesModel::data(const QModelIndex& index, int role) const
{
    // Nothing is returned for Qt::EditRole; the delegate fills its editors from the node instead.
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    const FileTypeHierarchyNode* node = nodeAt(index);
    if (node == nullptr) return {};
    switch (node->kind) {
    case kFileTypeNode:
        if (index.column() != 0) return {};
        {
            const auto* type = static_cast<const CFileType*>(node);
            // arg() applies to the pattern alone, so a "%1" inside a description is left as it is.
            // Description "Text" with extension "txt" reads "Text(*.txt)".
            return type->description() + modelText("(*.%1)").arg(type->extension());
        }
    case kGroupNode:
        return index.column() == 0 ? QVariant(groupText(*static_cast<const CSignatureGroup*>(node))) : QVariant();
    case kSignatureNode: {
        const auto* signature = static_cast<const CSignature*>(node);
        const auto [from, to] = signature->range();
        if (index.column() == 0) {
            const QString text = signature->text();
            // The placeholder exists only for display; the editor is filled from text() and opens
            // empty.
            return text.isEmpty() ? modelText("<empty signature>") : text;
        }
        if (index.column() == 1) return fileTypeOffsetText(from);
        // Equal bounds mean a single offset: the range 16 to 16 fills only From, while 16 to 32
        // fills both cells.
        return to != from ? QVariant(fileTypeOffsetText(to)) : QVariant();
    }
    default:
        return {};
    }
}

// Returns false, leaves the node untouched and emits nothing if the value is refused or the cell
// cannot be edited, as with file types. The role is ignored.
bool CFileTypesModel::setData(const QModelIndex& index, const QVariant& value, int)
{
    if (!index.isValid()) return false;
    FileTypeHierarchyNode* node = nodeAt(index);
    if (node == nullptr) return false;
    bool done = false;
    if (node->kind == kGroupNode && index.column() == 0) {
        bool ok = false;
        const int v = value.toInt(&ok);
        if (ok) {
            // The value is the index in the delegate's combo box, where 0 is AND and 1 is OR.
            static_cast<CSignatureGroup*>(node)->setOr(v >= 1);
            done = true;
        }
    } else if (node->kind == kSignatureNode) {
        auto* signature = static_cast<CSignature*>(node);
        auto [from, to] = signature->range();
        if (index.column() == 0) {
            signature->setText(value.toString());
            done = true;
        } else {
            bool ok = false;
            const qlonglong v = value.toLongLong(&ok);
            // The range is stored as int32_t, so larger values are refused here before the casts
            // below could cut them.
            if (ok && v >= INT32_MIN && v <= INT32_MAX) {
                if (index.column() == 1) {
                    // Must be tested before From is overwritten. A single offset moves as a whole:
                    // 16 to 16 with a new From of 40 becomes 40 to 40. A true range keeps its To
                    // unless From passes it: 16 to 32 becomes 20 to 32 for 20, but 40 to 40 for
                    // 40.
                    if (to == from) to = int32_t(v);
                    from = int32_t(v);
                    if (to < from) to = from;
                } else {
                    // To is not compared with From here; the caller must have done that, as the
                    // delegate does with checkOffsetRange().
                    to = int32_t(v);
                }
                signature->setRange(from, to);
                done = true;
            }
        }
    }
    if (done) emit dataChanged(index, index);
    return done;
}

QVariant CFileTypesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3) {
        static const char* const kTitles[] = {"Type Name", "From", "To"};
        return modelText(kTitles[section]);
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags CFileTypesModel::flags(const QModelIndex& index) const
{
    // Every cell of a valid row is flagged editable; createEditor() decides by returning null for
    // cells that have no editor.
    return QAbstractItemModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// Makes attached views drop their indexes, selection and expanded state and read the tree afresh,
// so the caller has to restore the current node if it matters.
void CFileTypesModel::resetModel()
{
    beginResetModel();
    endResetModel();
}

CFileTypesView::CFileTypesView(QWidget* parent) : CTableTreeView(parent, true)
{
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Single cells are selected, not rows, so a key press opens the editor of the current column.
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    auto* header = new CSizeableHeaderView(Qt::Horizontal, this);
    header->setSectionsClickable(false);
    header->setStretchLastSection(true);
    header->addSectionSize(60, 100);
    header->addSectionSize(20, 45);
    header->addSectionSize(20, 45);
    setHeader(header);
    // setItemDelegate() does not take ownership; the view as parent deletes the delegate and also
    // serves as parent of its message box.
    setItemDelegate(new CFileTypesViewDelegate(this));
    connect(this, &QTreeView::collapsed, this, &CFileTypesView::_onCollapsed);
    setMinimumSize(200, 100);
}

// Caps the row height without raising it: a hint of 15 stays 15, a hint of 24 becomes 19.
int CFileTypesView::sizeHintForRow(int row) const { return std::min(CTableTreeView::sizeHintForRow(row), 19); }

// Compares pointers only and never looks into node. Returns the column 0 index, or an invalid one
// if the node is not in the tree or is the list itself.
QModelIndex CFileTypesView::indexOfNode(const FileTypeHierarchyNode* node) const
{
    const QAbstractItemModel* m = model();
    if (m == nullptr || node == nullptr) return {};
    // Depth-first with an explicit stack, in row order.
    std::vector<QModelIndex> pending;
    // Rows are pushed last to first so that pop_back() yields row 0 first. Children pushed later
    // lie above the waiting siblings, so a subtree is finished before the next sibling starts.
    for (int row = m->rowCount() - 1; row >= 0; --row) pending.push_back(m->index(row, 0));
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        if (at.internalPointer() == node) return at;
        for (int row = m->rowCount(at) - 1; row >= 0; --row) pending.push_back(m->index(row, 0, at));
    }
    return {};
}

// The caller must delete the returned menu; null means there is no node under the index.
QMenu* CFileTypesView::menuFor(const QModelIndex& index)
{
    if (!index.isValid()) return nullptr;
    const auto* node = static_cast<const FileTypeHierarchyNode*>(index.internalPointer());
    if (node == nullptr) return nullptr;
    // The menu actions carry no index, so the clicked node has to be current before one of them
    // runs.
    setCurrentIndex(index);
    auto* menu = new QMenu(this);
    bool removable = true;
    if (node->kind == kGroupNode) {
        menu->addAction(tr("Add signature"), this, &CFileTypesView::addSignature);
        menu->addAction(tr("Add subgroup"), this, &CFileTypesView::addSubgroup);
        menu->addSeparator();
        // Begin and end groups, at positions 1 and 2, get no Remove entry; nested groups at
        // position 0 do.
        removable = static_cast<const CSignatureGroup*>(node)->position() == 0;
    }
    if (removable) menu->addAction(tr("Remove"), this, &CFileTypesView::remove);
    return menu;
}

void CFileTypesView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuFor(indexAt(event->pos()));
    if (menu == nullptr) return;
    // exec() returns only after the menu has closed, so the menu can be deleted right after it.
    menu->exec(event->globalPos());
    delete menu;
}

void CFileTypesView::_onCollapsed(QModelIndex index)
{
    // Walks from the current cell up to the root. If the collapsed node is met, it becomes
    // current, so the current cell is not left hidden inside it.
    for (QModelIndex at = currentIndex(); at.isValid(); at = at.parent()) {
        // Both sides are reduced to column 0, because the current cell may be in the From or To
        // column of the collapsed row.
        if (at.sibling(at.row(), 0) == index.sibling(index.row(), 0)) {
            setCurrentIndex(index);
            return;
        }
    }
}

CFileTypesViewDelegate::CFileTypesViewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

namespace {

// Unlike CFileTypesModel::nodeAt(), this gives null for an invalid index, not the list.
const FileTypeHierarchyNode* nodeOf(const QModelIndex& index)
{
    return static_cast<const FileTypeHierarchyNode*>(index.internalPointer());
}

}  // namespace

// A null result means Qt opens no editor, which covers file types and the From and To cells of
// groups. Editors are created empty and filled by setEditorData().
QWidget* CFileTypesViewDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const
{
    const FileTypeHierarchyNode* node = nodeOf(index);
    if (node == nullptr) return nullptr;
    if (node->kind == kGroupNode && index.column() == 0) {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        return combo;
    }
    if (node->kind != kSignatureNode) return nullptr;
    if (index.column() == 0) return new QPlainTextEdit(parent);
    return new QLineEdit(parent);
}

void CFileTypesViewDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const FileTypeHierarchyNode* node = nodeOf(index);
    if (node == nullptr) return;
    if (node->kind == kGroupNode) {
        auto* combo = qobject_cast<QComboBox*>(editor);
        const auto* group = static_cast<const CSignatureGroup*>(node);
        if (combo == nullptr) return;
        // Qt may call this again for an open editor when the cell's data changes; without clear()
        // the entries would pile up.
        combo->clear();
        switch (group->position()) {
        case 1:
            combo->addItems({tr("Begin (AND)"), tr("Begin (OR)")});
            break;
        case 2:
            combo->addItems({tr("End (AND)"), tr("End (OR)")});
            break;
        default:
            combo->addItems({tr("AND"), tr("OR")});
            break;
        }
        // AND must stay first and OR second in all three lists, since setModelData() hands the
        // bare index to the model.
        combo->setCurrentIndex(group->isOr() ? 1 : 0);
        return;
    }
    if (node->kind != kSignatureNode) return;
    const auto* signature = static_cast<const CSignature*>(node);
    if (index.column() == 0) {
        if (auto* edit = qobject_cast<QPlainTextEdit*>(editor)) edit->setPlainText(signature->text());
        return;
    }
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) return;
    const auto [from, to] = signature->range();
    // For a single offset the To editor shows the From value, although the tree cell is empty.
    line->setText(offsetEditText(index.column() == 1 ? from : to));
}

void CFileTypesViewDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const FileTypeHierarchyNode* node = nodeOf(index);
    if (node == nullptr) return;
    if (node->kind == kGroupNode) {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) model->setData(index, combo->currentIndex(), Qt::EditRole);
        return;
    }
    if (node->kind != kSignatureNode) return;
    const auto* signature = static_cast<const CSignature*>(node);
    if (index.column() == 0) {
        if (auto* edit = qobject_cast<QPlainTextEdit*>(editor))
            model->setData(index, withoutLineFeeds(edit->toPlainText()), Qt::EditRole);
        return;
    }
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) return;
    const auto [from, to] = signature->range();
    const QString text = line->text().trimmed();
    // Clearing the To cell turns the range into a single offset: 16 to 32 becomes 16 to 16.
    if (index.column() == 2 && text.isEmpty()) {
        model->setData(index, qint64(from), Qt::EditRole);
        return;
    }
    qint64 value = -1;
    // Unreadable text counts as -1, so with a non-negative other bound it leads to the range
    // message and the old value stays.
    if (!parseOffset(text, value)) value = -1;
    const bool accepted =
        index.column() == 1 ? checkOffsetRange(value, to, true) : checkOffsetRange(from, value, false);
    if (accepted) model->setData(index, value, Qt::EditRole);
}

void CFileTypesViewDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    // Must follow the base call, which sizes the editor to its cell; a signature text needs more
    // height than one row.
    if (qobject_cast<QPlainTextEdit*>(editor) != nullptr) editor->setFixedHeight(150);
}

// Writes value only on success. Results outside the int32_t range fail, because a signature could
// not store them.
bool CFileTypesViewDelegate::parseOffset(const QString& text, qint64& value)
{
    const qstring_helper::CFormatter formatter(0, qstring_helper::kUnitBytes | qstring_helper::kUnitHex);
    i64 unit = 0;
    bool missing = false;
    const QString number = formatter.splitUnit(text, &unit, &missing);
    if (number.isEmpty()) return false;
    i64 parsed = 0;
    if (!formatter.parseInUnit(number, missing ? 0 : unit, &parsed)) return false;
    if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = parsed;
    return true;
}

// The display text is offered only if it parses back to exactly the same value; otherwise, opening
// and closing the editor unchanged could alter the offset. The other format is the fallback.
QString CFileTypesViewDelegate::offsetEditText(qint64 value)
{
    const QString shown = fileTypeOffsetText(value);
    qint64 back = 0;
    if (parseOffset(shown, back) && back == value) return shown;
    return formatNumber(value, false, 0, 0, 2);
}

// checkingStart tells which bound was just typed. A new From only has to be non-negative, since
// setData() raises To when needed. A new To must also reach From: with From at 16, 32 passes and 8
// brings up a message naming 16 as the lower limit. Equal bounds pass at once.
bool CFileTypesViewDelegate::checkOffsetRange(qint64 start, qint64 end, bool checkingStart) const
{
    if (start == end) return true;
    qint64 low = 0;
    if (checkingStart) {
        if (start >= 0) return true;
    } else {
        if (end >= start && end >= 0) return true;
        low = start;
    }
    auto* parentWidget = qobject_cast<QWidget*>(parent());
    QMessageBox::critical(
        parentWidget, productNameWithVersion(2, true),
        tr("Please enter value between %1 and %2").arg(fileTypeOffsetText(low), fileTypeOffsetText(2147483647)),
        QMessageBox::Ok);
    return false;
}
