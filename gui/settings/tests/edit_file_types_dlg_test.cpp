/*
 * Exercises the editor for user file types layer by layer: the tree model over a parsed XML list,
 * the view with its delegate and menus, and the whole dialog. XML written into a scratch folder is
 * opened through a virtual path, and nodes taken with nodeAt() show what an edit did to the data
 * behind the rows. The dialog's slots are called directly and act on the view's current index, so
 * the setCurrentIndex() calls before them matter. A ModalBoxAnswerer has to be in scope before the
 * call that opens a message box. Saved files are parsed again from disk.
 */
#include "gui/settings/edit_file_types_dlg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <sys/stat.h>

#include "gui/fsview/file_type_xml.h"
#include "gui/settings/file_types_model.h"
#include "gui/settings/tests/file_types_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace FileTypeParser;

const char kTypes[] = R"(<FileTypeList version="2.0">
 <FileType id="50001" group="Archive" description="Scan" extension="qsc" features="TXT_ANSI | 0x40">
  <Begin combine="OR"><OR><Signature>A</Signature></OR><Signature>QSC\x01</Signature><Signature from="4" to="512">\xff</Signature></Begin>
  <End combine="AND"><Signature offset="4">TAIL</Signature></End>
 </FileType>
 <FileType id="50002" group="Unlisted" description="" extension=""/>
</FileTypeList>)";

// Puts the fixture's file types into the process-wide registry before each test and gives the
// engine's own back afterwards, so that later tests in the same process find them again. gtest
// builds a new object for each test, so files in dir are not shared between tests.
class FileTypesEditorTest : public ::testing::Test {
protected:
    void SetUp() override { types_fixture::install(); }
    void TearDown() override { types_fixture::uninstall(); }
    // The local QFile flushes and closes on return, so the text is on disk before the caller opens
    // the path. A failed open is reported, but the test goes on.
    VirtualPathPtr write(const char* name, const QByteArray& xml) const
    {
        QFile file(QString::fromStdString(dir.File(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        return at(name);
    }
    // Makes only the path and creates nothing, which lets a test name a file that does not exist.
    VirtualPathPtr at(const char* name) const { return VirtualPath::make(QString::fromStdString(dir.File(name))); }
    // Accepts an index in any column of the row and reads the wanted one beside it: 0 is the name,
    // 1 the start offset, 2 the end offset.
    static QString cell(const CFileTypesModel& model, const QModelIndex& index, int column)
    {
        return model.data(index.sibling(index.row(), column)).toString();
    }
    testsupport::ScratchDir dir{"qm-edit-types"};
};

TEST_F(FileTypesEditorTest, RowTextsAndStructure)
{
    CFileTypesModel model(write("t.xml", kTypes), nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Type Name"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("To"));
    const QModelIndex type = model.index(0, 0);
    EXPECT_EQ(cell(model, type, 0), QStringLiteral("Scan(*.qsc)"));
    EXPECT_EQ(cell(model, type, 1), QString());
    // With description and extension both empty, only the frame of "description(*.extension)" is
    // left.
    EXPECT_EQ(cell(model, model.index(1, 0), 0), QStringLiteral("(*.)"));
    const QModelIndex begin = model.index(0, 0, type);
    EXPECT_EQ(cell(model, begin, 0), QStringLiteral("Begin (OR)"));
    EXPECT_EQ(cell(model, model.index(1, 0, type), 0), QStringLiteral("End (AND)"));
    EXPECT_EQ(model.parent(begin), type);
    // A file type is a top-level row, so its parent is the invisible root, which has no valid
    // index.
    EXPECT_FALSE(model.parent(type).isValid());
    EXPECT_EQ(cell(model, model.index(0, 0, begin), 0), QStringLiteral("OR"));
    const QModelIndex plain = model.index(1, 0, begin);
    EXPECT_EQ(cell(model, plain, 0), QStringLiteral("QSC\\x01"));
    // The XML gives this signature no offsets, which reads as start 0 and end 0.
    EXPECT_EQ(cell(model, plain, 1), fileTypeOffsetText(0));
    EXPECT_EQ(cell(model, plain, 2), QString());  // end equals start
    const QModelIndex ranged = model.index(2, 0, begin);
    EXPECT_EQ(cell(model, ranged, 2), fileTypeOffsetText(512));
    // Begin has rows 0 to 2 and columns 0 to 2; the first step past either end must give an
    // invalid index, not one without a node behind it.
    EXPECT_FALSE(model.index(3, 0, begin).isValid());
    EXPECT_FALSE(model.index(0, 3, begin).isValid());
    // The flag alone does not make the row changeable: the delegate creates no editor for it and
    // setData() refuses it.
    EXPECT_TRUE(model.flags(type) & Qt::ItemIsEditable);

    // A missing or broken file gives an empty list.
    EXPECT_EQ(CFileTypesModel(at("none.xml"), nullptr).rowCount(), 0);
    EXPECT_EQ(CFileTypesModel(write("bad.xml", "<FileTypeList"), nullptr).rowCount(), 0);
    // Even without a file the model has a root list node, so list() can be followed without a null
    // check.
    EXPECT_EQ(CFileTypesModel(nullptr, nullptr).list()->kind, kListNode);
}

TEST_F(FileTypesEditorTest, SetDataMovesTheRange)
{
    CFileTypesModel model(write("t.xml", kTypes), nullptr);
    const QModelIndex begin = model.index(0, 0, model.index(0, 0));
    const QModelIndex plain = model.index(1, 0, begin);
    auto* signature = static_cast<CSignature*>(model.nodeAt(plain));
    // The spy has to exist before the first edit, as the count at the end covers the whole
    // sequence.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Start on a signature whose end equalled it: the end moves along.
    EXPECT_TRUE(model.setData(plain.sibling(plain.row(), 1), 100));
    EXPECT_EQ(signature->range(), std::make_pair(100, 100));
    EXPECT_TRUE(model.setData(plain.sibling(plain.row(), 2), 300));
    EXPECT_EQ(signature->range(), std::make_pair(100, 300));
    // The range runs (0,0), (100,100), (100,300) and now (400,400): a start above the end pulls
    // the end up, so start <= end holds after each edit.
    EXPECT_TRUE(model.setData(plain.sibling(plain.row(), 1), 400));  // above the end: raises it
    EXPECT_EQ(signature->range(), std::make_pair(400, 400));
    EXPECT_TRUE(model.setData(plain, QStringLiteral("PK\\x03")));
    EXPECT_EQ(signature->bytes(), QByteArray("PK\x03"));
    // The value for a group is the row in its combo box: 0 is AND, 1 is OR.
    EXPECT_TRUE(model.setData(begin, 0));
    EXPECT_FALSE(static_cast<CSignatureGroup*>(model.nodeAt(begin))->isOr());
    // Groups have no offsets, so column 1 takes no value even though the same row accepts one in
    // column 0.
    EXPECT_FALSE(model.setData(begin.sibling(begin.row(), 1), 1));
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("x")));  // file-type rows never change here
    EXPECT_FALSE(model.setData(QModelIndex(), 1));
    // One signal for each of the five accepted edits: three offsets, the signature text and the
    // group's operator. The three refused calls must emit nothing.
    EXPECT_EQ(changed.count(), 5);
}

TEST_F(FileTypesEditorTest, DelegateRefusesOffsetsOutOfRange)
{
    CFileTypesModel model(write("t.xml", kTypes), nullptr);
    CFileTypesView view;
    view.setModel(&model);
    // The cast relies on the view installing its own delegate; a test that sets another one must
    // not use it.
    auto* delegate = static_cast<CFileTypesViewDelegate*>(view.itemDelegate());
    const QModelIndex begin = model.index(0, 0, model.index(0, 0));
    const QModelIndex ranged = model.index(2, 0, begin);  // 4..512
    auto* signature = static_cast<CSignature*>(model.nodeAt(ranged));
    const QStyleOptionViewItem option;

    struct Case {
        int column;
        QString text;
        const char* message;  // null: accepted
        std::pair<int32_t, int32_t> range;
    };
    // The rows build on each other, as all edit the same signature. The refused ones leave 4..512:
    // empty or negative text, 3000000000, which is above the 32-bit maximum 2147483647, and an end
    // of 2 below the start 4. Then 8 moves the start, an empty end falls back to the start and
    // gives 8..8, and 0x20 is read as hexadecimal 32. Reordering the rows changes the expected
    // ranges.
    const Case cases[] = {
        {1, "", "Please enter value between 0 Bytes and", {4, 512}},
        {1, "-5", "Please enter value between 0 Bytes and", {4, 512}},
        {1, "3000000000", "Please enter value between 0 Bytes and", {4, 512}},
        {2, "2", "Please enter value between 4 Bytes and", {4, 512}},
        {1, "8", nullptr, {8, 512}},
        {2, "", nullptr, {8, 8}},
        {2, "0x20", nullptr, {8, 32}},
    };
    for (const Case& c : cases) {
        const QModelIndex cellIndex = ranged.sibling(ranged.row(), c.column);
        // The editor is a child of the viewport but is deleted here first; a deleted QWidget
        // leaves its parent, so it is not freed twice.
        std::unique_ptr<QWidget> editor(delegate->createEditor(view.viewport(), option, cellIndex));
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        ASSERT_NE(line, nullptr);
        // The editor is filled from the model first, as in a real edit, and the text is then
        // replaced.
        delegate->setEditorData(line, cellIndex);
        line->setText(c.text);
        qm_testing::ModalBoxAnswerer answerer;
        // Only the start of the message is given; the upper limit after it is left open. The lower
        // limit is 0 for a start offset and the current start, here 4, for an end offset.
        if (c.message) answerer.expect(QString::fromLatin1(c.message), QMessageBox::Ok);
        delegate->setModelData(line, &model, cellIndex);
        EXPECT_EQ(signature->range(), c.range) << c.text.toStdString();
    }

    // Editors: none for file types and group offsets; the group's items.
    EXPECT_EQ(delegate->createEditor(view.viewport(), option, model.index(0, 0)), nullptr);
    EXPECT_EQ(delegate->createEditor(view.viewport(), option, begin.sibling(begin.row(), 1)), nullptr);
    // On a group's name cell the editor is a combo box whose items repeat the "Begin" prefix of
    // the tree text. The sample's Begin is an OR group, hence index 1.
    std::unique_ptr<QWidget> combo(delegate->createEditor(view.viewport(), option, begin));
    delegate->setEditorData(combo.get(), begin);
    auto* box = qobject_cast<QComboBox*>(combo.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Begin (AND)"));
    EXPECT_EQ(box->currentIndex(), 1);
    std::unique_ptr<QWidget> text(delegate->createEditor(view.viewport(), option, ranged));
    // A signature is edited in a multi-line field, but line feeds are not part of it: "A\nB" is
    // stored as the two bytes AB.
    static_cast<QPlainTextEdit*>(text.get())->setPlainText(QStringLiteral("A\nB"));
    delegate->setModelData(text.get(), &model, ranged);
    EXPECT_EQ(signature->bytes(), QByteArray("AB"));

    // What an offset editor starts with reads back to the same offset.
    for (qint64 v : {0LL, 1LL, 1500LL, 4096LL, 1048577LL, 2147483647LL}) {
        // Starting at -1 tells an offset read as 0 from one that was never written.
        qint64 back = -1;
        ASSERT_TRUE(CFileTypesViewDelegate::parseOffset(CFileTypesViewDelegate::offsetEditText(v), back)) << v;
        EXPECT_EQ(back, v);
    }
}

TEST_F(FileTypesEditorTest, ViewMenuAndCollapse)
{
    CFileTypesModel model(write("t.xml", kTypes), nullptr);
    CFileTypesView view;
    view.setModel(&model);
    // Opens the levels below the type, so that the collapse further down has visible rows to hide.
    view.expandAll();
    const QModelIndex type = model.index(0, 0);
    const QModelIndex begin = model.index(0, 0, type);
    const QModelIndex nested = model.index(0, 0, begin);
    // Collects the menu's entries without separators. A null menu and a menu without entries both
    // give an empty list, so the check for an invalid index accepts either. The caller owns the
    // menu, which is why it is put into a unique_ptr.
    auto texts = [&](const QModelIndex& index) {
        std::unique_ptr<QMenu> menu(view.menuFor(index));
        QStringList out;
        if (menu)
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) out << a->text();
        return out;
    };
    EXPECT_EQ(texts(QModelIndex()), QStringList());
    // Begin belongs to the fixed structure of a file type and offers no Remove, while the nested
    // group, which has the same kind of content, does.
    EXPECT_EQ(texts(begin), (QStringList{"Add signature", "Add subgroup"}));
    EXPECT_EQ(texts(nested), (QStringList{"Add signature", "Add subgroup", "Remove"}));
    EXPECT_EQ(texts(type), QStringList{"Remove"});
    EXPECT_EQ(view.currentIndex(), type);
    // indexOfNode() is the inverse of nodeAt(), also for a node three levels down.
    EXPECT_EQ(view.indexOfNode(model.nodeAt(nested)), nested);

    // The signature made current lies two levels below the type. Collapsing the type hides it, so
    // the current row must move up to the type instead of staying on a row nobody sees.
    view.setCurrentIndex(model.index(1, 0, begin));
    view.collapse(type);
    EXPECT_EQ(view.currentIndex(), type);
}

TEST_F(FileTypesEditorTest, DialogCreatesRemovesAndSaves)
{
    const VirtualPathPtr file = write("t.xml", kTypes);
    CEditFileTypesDlg dialog(file);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit User's File Types"));
    // Save follows unsaved changes and is off right after opening; Save As needs no change once a
    // file is given.
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    EXPECT_TRUE(dialog.saveAsButton()->isEnabled());
    // Opening makes the first file type current, and its values fill the fields without a
    // selection by the test.
    EXPECT_EQ(dialog.idField()->value(), 50001);
    EXPECT_EQ(dialog.groupField()->currentText(), QStringLiteral("Archive"));
    // The features are split into one row for each part: a bit with a name shows that name, one
    // without shows as hexadecimal padded to three digits, so 0x40 becomes 0x040.
    ASSERT_EQ(dialog.featureList()->count(), 2);
    EXPECT_EQ(dialog.featureList()->item(0)->text(), QStringLiteral("TXT_ANSI"));
    EXPECT_EQ(dialog.featureList()->item(1)->text(), QStringLiteral("0x040"));
    EXPECT_FALSE(dialog.groupBox()->isEnabled());

    // A Begin group: no Remove; Add Signature appends after the others.
    CFileTypesView* view = dialog.view();
    CFileTypesModel* model = dialog.model();
    const QModelIndex begin = model->index(0, 0, model->index(0, 0));
    view->setCurrentIndex(begin);
    EXPECT_FALSE(dialog.removeButton()->isEnabled());
    EXPECT_TRUE(dialog.groupBox()->isEnabled());
    dialog._onCreateSignature();
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
    auto* added = model->nodeAt(view->currentIndex());
    ASSERT_EQ(added->kind, kSignatureNode);
    // Rows 0 to 2 were there before, so the appended signature is row 3. It becomes current, which
    // is what switches the page below.
    EXPECT_EQ(added->row, 3);
    EXPECT_EQ(model->data(view->currentIndex()).toString(), QStringLiteral("<empty signature>"));
    EXPECT_EQ(dialog.pages()->currentWidget(), dialog.signaturePage());
    // Typing in the signature pane: line feeds dropped, the rest shown as
    // typed.
    dialog.signatureText()->setPlainText(QStringLiteral("a b\n"));
    EXPECT_EQ(static_cast<CSignature*>(added)->bytes(), QByteArray("a b"));
    EXPECT_EQ(dialog.signatureText()->toPlainText(), QStringLiteral("a b"));
    // The new signature starts at 0..0, so its end equals its start and moves along to 16, the
    // same rule as for an edit in the tree.
    dialog._onSignatureFromChanged(16);
    EXPECT_EQ(static_cast<CSignature*>(added)->range(), std::make_pair(16, 16));
    // The cast comes before the shift because shifting a plain int by 40 is undefined. 2^40 does
    // not fit the 32-bit range, so 16..16 stays.
    dialog._onSignatureFromChanged(qint64(1) << 40);  // beyond the stored offsets: refused
    EXPECT_EQ(static_cast<CSignature*>(added)->range(), std::make_pair(16, 16));
    // Removing a signature hands the current row to its group. The node behind added has left the
    // tree, so the pointer is not used after this.
    dialog._onRemoveNode();
    EXPECT_EQ(model->nodeAt(view->currentIndex()), model->nodeAt(begin));

    // Features: a bad text is shown and changes nothing; a good one adds.
    view->setCurrentIndex(model->index(0, 0));
    dialog.featureCombo()->setEditText(QStringLiteral("TXT_ANSI |"));
    // The button only asks for text, not for a valid expression; parsing happens in
    // _onAddFeatures(), which reports the operand missing after the bar.
    EXPECT_TRUE(dialog.featureAddButton()->isEnabled());
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Failed to parse expression: TXT_ANSI |"), QMessageBox::Ok);
        dialog._onAddFeatures();
    }
    EXPECT_EQ(dialog.featureCombo()->currentText(), QStringLiteral("TXT_ANSI |"));
    dialog.featureCombo()->setEditText(QStringLiteral("NO_SCAN | 0x1"));
    dialog._onAddFeatures();
    auto* type = static_cast<CFileType*>(model->nodeAt(model->index(0, 0)));
    // New features are merged with the old by OR: 0x1000 and 0x40 were set, NO_SCAN adds 0x10 and
    // the literal 0x1, together 0x1051.
    EXPECT_EQ(type->features(), 0x1051u);
    EXPECT_EQ(dialog.featureList()->item(0)->text(), QStringLiteral("NO_SCAN"));
    dialog.featureList()->setCurrentRow(0);
    EXPECT_TRUE(dialog.featureRemoveButton()->isEnabled());
    // Takes away just the bits of the selected row, here 0x10 for NO_SCAN: 0x1051 becomes 0x1041.
    dialog._onRemoveFeatures();
    EXPECT_EQ(type->features(), 0x1041u);

    // A new type gets the next id, two groups, and its Begin group current.
    dialog._onCreateFileType();
    const FileTypeHierarchyNode* current = model->nodeAt(view->currentIndex());
    ASSERT_EQ(current->kind, kGroupNode);
    // The current node is the Begin group, so the new type is reached through its parent.
    EXPECT_EQ(static_cast<const CFileType*>(current->parent)->id(), 50003u);
    EXPECT_EQ(model->rowCount(), 3);
    dialog.descriptionField()->setText(QStringLiteral("New type"));
    // setText() emits textChanged but not textEdited. Calling the slot with the same text brings
    // the description into the type whichever of the two is connected.
    dialog._onDescriptionChanged(QStringLiteral("New type"));
    qm_testing::grabWidget(&dialog, QStringLiteral("CEditFileTypesDlg"));

    dialog._onSave();
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    // Reads the file itself and not the dialog's model, so the checks below cover writing as well
    // as parsing.
    QFile saved(QString::fromStdString(dir.File("t.xml")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    auto doc = ReadFileTypeList(xml.constData(), xml.size());
    ASSERT_TRUE(doc && doc->fileTypeList());
    EXPECT_EQ(doc->fileTypeList()->childCount(), 3);
    EXPECT_EQ(doc->fileTypeList()->types()[2]->description(), QStringLiteral("New type"));
    // A new type is saved with the group its field showed, so that the file
    // reads back at all.
    EXPECT_EQ(doc->fileTypeList()->types()[2]->group(),
              dialog.groupField()->itemText(dialog.groupField()->count() - 1));

    // Removing a file type makes nothing current.
    view->setCurrentIndex(model->index(2, 0));
    dialog._onRemoveNode();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_FALSE(view->currentIndex().isValid());
    EXPECT_FALSE(dialog.removeButton()->isEnabled());
    // Save was switched off by the save above, and the removal is a new unsaved change.
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
}

// A signature typed key by key, punctuation and an escape among its
// characters: the field shows what was typed, the list stores its bytes,
// the file holds them escaped once, and they read back the same.
TEST_F(FileTypesEditorTest, TheSignatureFieldKeepsWhatWasTyped)
{
    const VirtualPathPtr file = write("typed.xml", kTypes);
    {
        CEditFileTypesDlg dialog(file);
        CFileTypesModel* model = dialog.model();
        dialog.view()->setCurrentIndex(model->index(0, 0, model->index(0, 0)));
        dialog._onCreateSignature();
        auto* added = static_cast<CSignature*>(model->nodeAt(dialog.view()->currentIndex()));
        ASSERT_EQ(added->kind, kSignatureNode);
        const QString typed = QStringLiteral("A!B!C \\x41");
        // Inserting one character at a time runs the change handling after each, including the
        // moments when the escape is still incomplete, such as "\x4". If the field were rewritten
        // from the stored bytes on the way, the text would no longer match what was typed.
        for (QChar c : typed) dialog.signatureText()->insertPlainText(QString(c));
        EXPECT_EQ(dialog.signatureText()->toPlainText(), typed);
        EXPECT_EQ(added->bytes(), QByteArray("A!B!C A"));
        // Ten typed characters make seven bytes, as the four characters of \x41 decode to the
        // single byte A.
        EXPECT_EQ(added->length(), 7u);
        dialog._onSave();
    }
    QFile saved(QString::fromStdString(dir.File("typed.xml")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    // On disk the exclamation mark is written as \x21 and the space as \x20, each with a single
    // backslash, while letters stay plain. A second pass of escaping would double the backslashes
    // and the signature would read back as different bytes.
    EXPECT_TRUE(xml.contains("A\\x21B\\x21C\\x20A</Signature>")) << xml.constData();
    auto doc = ReadFileTypeList(xml.constData(), xml.size());
    ASSERT_TRUE(doc && doc->fileTypeList());
    const auto begin = doc->fileTypeList()->types()[0]->beginGroup();
    ASSERT_NE(begin, nullptr);
    QByteArray last;
    // nextSignature() takes no argument, so the position is kept in the group and firstSignature()
    // must start the walk. The last one reached is the signature appended above.
    for (auto s = begin->firstSignature(); s; s = begin->nextSignature()) last = s->bytes();
    EXPECT_EQ(last, QByteArray("A!B!C A"));
    // Opened again, the field shows the stored bytes, which read the same.
    CEditFileTypesDlg again(file);
    CFileTypesModel* model = again.model();
    const QModelIndex beginIndex = model->index(0, 0, model->index(0, 0));
    again.view()->setCurrentIndex(model->index(model->rowCount(beginIndex) - 1, 0, beginIndex));
    // Compares decoded bytes and not the text: the typed \x41 was stored as plain A, so the field
    // need not show the original spelling again.
    EXPECT_EQ(DecodeByteText(again.signatureText()->toPlainText()), QByteArray("A!B!C A"));
}

TEST_F(FileTypesEditorTest, SaveFailureAndTheCloseQuestion)
{
    // Root writes into read-only folders; for root a missing folder fails
    // the same way.
    const std::string folder = dir.File("ro");
    // Mode 0500 lets the owner list and enter the folder but not create files in it, so writing
    // x.xml fails.
    ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
    const VirtualPathPtr file =
        VirtualPath::make(QString::fromStdString(geteuid() == 0 ? dir.File("missing/x.xml") : folder + "/x.xml"));
    {
        // The file does not exist, so the list starts empty and the created type is the unsaved
        // change that the steps below depend on.
        CEditFileTypesDlg dialog(file);
        dialog._onCreateFileType();
        {
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect(QStringLiteral("Can't write \"") +
                                QString::fromStdString(geteuid() == 0 ? dir.File("missing/x.xml") : folder + "/x.xml") +
                                "\"",
                            QMessageBox::Ok);
            dialog._onSave();
        }
        // A failed save must leave the change marked as unsaved, or closing would drop it without
        // asking.
        EXPECT_TRUE(dialog.saveButton()->isEnabled());
        // Cancel keeps the dialog; No closes without saving.
        {
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect(QStringLiteral("Would you like to save changes?"), QMessageBox::Cancel);
            // Shown first, since otherwise the visibility check after Cancel would prove nothing.
            dialog.show();
            dialog._onClose();
        }
        EXPECT_TRUE(dialog.isVisible());
        {
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect(QStringLiteral("Would you like to save changes?"), QMessageBox::No);
            dialog._onClose();
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    chmod(folder.c_str(), 0700);

    // Without a file: Save As starts disabled; Yes asks for a file, and a
    // cancelled choice still closes.
    CEditFileTypesDlg none(nullptr);
    EXPECT_FALSE(none.saveAsButton()->isEnabled());
    EXPECT_FALSE(none.removeButton()->isEnabled());
    // With no file type in the list there is nothing for the page's fields to edit.
    EXPECT_FALSE(none.fileTypePage()->isEnabled());
    none._onCreateFileType();
    EXPECT_TRUE(none.saveAsButton()->isEnabled());
    none.show();
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Would you like to save changes?"), QMessageBox::Yes);
        // The two boxes are expected in this order: the question first, then the file choice that
        // Yes leads to.
        answerer.expect(QStringLiteral("Save File Type Definition File"), QMessageBox::Cancel);
        none._onClose();
    }
    // The cancelled choice sets no file, so the new type is gone once the dialog closes.
    EXPECT_EQ(none.file(), nullptr);
    EXPECT_FALSE(none.isVisible());
}

// The text an offset editor starts with: the tree's rounded form where it
// reads back, the byte count where it would not.
TEST(FileTypesOffsetText, EditorsStartWithATextThatReadsBack)
{
    qint64 back = -1;
    ASSERT_TRUE(CFileTypesViewDelegate::parseOffset(fileTypeOffsetText(1500), back));
    EXPECT_NE(back, 1500);  // the tree's form is rounded
    // 4096 is exactly 4 * 1024, so rounding loses nothing and the tree's form can be kept.
    EXPECT_EQ(CFileTypesViewDelegate::offsetEditText(4096), fileTypeOffsetText(4096));
    ASSERT_TRUE(CFileTypesViewDelegate::parseOffset(CFileTypesViewDelegate::offsetEditText(1500), back));
    EXPECT_EQ(back, 1500);
}

}  // namespace
