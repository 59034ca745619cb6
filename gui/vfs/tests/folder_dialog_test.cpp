/*
 * Drives the folder dialog and the base it shares with the file dialog without a user, over
 * providers that keep their tree in memory. A test fills a provider, sets its current path, builds
 * the dialog on the list, calls the dialog's slots directly and then reads the result from the
 * dialog, the list or the provider. The path has to be set before the dialog is built, because the
 * dialog opens at it. Modal boxes block the call that raises them, so their answers are registered
 * beforehand.
 */
#include "gui/vfs/virtual_folder_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/tests/dialog_test_support.h"

namespace {

using vfs::CFileDataModel;
using vfs::CVirtualFolderDialog;
using vfs_test::ChildNamed;
using vfs_test::MemoryList;
using vfs_test::PathOf;

// Types a text into the next input dialog before the modal-box answerer
// accepts it.
class InputTyper : public QObject {
public:
    // The input dialog is created and run inside newFolder(), so a test has no pointer to it. A
    // filter on the application sees the events of its objects and can catch the dialog as it
    // appears.
    explicit InputTyper(QString text) : m_text(std::move(text)) { qApp->installEventFilter(this); }
    // Ends the watch with the enclosing block, so that each typer serves the dialogs of its own
    // block.
    ~InputTyper() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Child widgets get Show events too; the cast lets only the input dialog itself through.
        if (event->type() == QEvent::Show)
            if (auto* input = qobject_cast<QInputDialog*>(watched)) {
                // Has to be read before the next line overwrites the proposed name.
                suggested = input->textValue();
                input->setTextValue(m_text);
            }
        // The event is passed on, as the dialog must still be shown normally.
        return false;
    }
    // The name the dialog proposed; it stays empty if no input dialog was shown.
    QString suggested;

private:
    QString m_text;
};

// Only a group in parentheses at the very end of the text counts, with spaces after it allowed.
TEST(VirtualFileFolderBaseDialog, FilterTextsGiveTheirPatterns)
{
    MemoryList memory;
    vfs_test::FillTree(memory.add(QStringLiteral("A")));
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    struct Case {
        const char* text;
        QStringList patterns;
    };
    // The third case shows most of the rules: "(*.a)" is skipped because a later group ends the
    // text, the trailing spaces are ignored, and "*.*" turns into "*", which leaves "*.b" and "*".
    // Words after the group, as in the fourth case, leave no patterns at all.
    const std::vector<Case> cases = {
        {"All files (*.*)", {"*"}},
        {"Logs (  *.log    *.txt  )", {"*.log", "*.txt"}},
        {"Two (*.a) groups (*.b *.*)  ", {"*.b", "*"}},
        {"Words after (*.txt) the group", {}},
        {"No group at all", {}},
        {"Empty group ()", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(dialog.patternsFromFilter(QString::fromLatin1(c.text)), c.patterns) << c.text;
    // The lists are joined in order and a filter without patterns adds nothing. "*.scn" and
    // "*.SCN" both stay, as patterns differing only in case are not merged.
    EXPECT_EQ(dialog.patternsFromFilters(
                  {QStringLiteral("Text (*.txt)"), QStringLiteral("nothing"), QStringLiteral("Scans (*.scn *.SCN)")}),
              (QStringList{QStringLiteral("*.txt"), QStringLiteral("*.scn"), QStringLiteral("*.SCN")}));
}

TEST(VirtualFileFolderBaseDialog, ASelectorRowOnlyForSeveralProviders)
{
    MemoryList one;
    vfs_test::FillTree(one.add(QStringLiteral("A")));
    CVirtualFolderDialog single(QStringLiteral("Pick"), one.list, QString(), nullptr);
    // With a single provider there is nothing to choose, so this pointer is null and callers have
    // to check it.
    EXPECT_EQ(single.providerSelector(), nullptr);
    EXPECT_EQ(single.windowTitle(), QStringLiteral("Pick"));
    EXPECT_EQ(single.label()->text(), QStringLiteral("Select a folder:"));
    EXPECT_EQ(single.parentButton()->toolTip(), QStringLiteral("Parent Directory"));
    EXPECT_EQ(single.filterFlags(), 1);
    // Building the dialog is enough to pass its filter on to the provider; nothing has been shown
    // or clicked yet.
    EXPECT_EQ(one.providers[0]->filter(), 1);  // folders only

    MemoryList two;
    vfs_test::FillTree(two.add(QStringLiteral("A")));
    two.add(QStringLiteral("B"));
    CVirtualFolderDialog several(QStringLiteral("Pick"), two.list, QStringLiteral("Computer:"), nullptr);
    auto* selector = qobject_cast<vfs::CProvidersSelectionWidget*>(several.providerSelector());
    // Guards against both a missing selector and one of another type, since the cast gives null
    // for either.
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->comboBox()->count(), 2);
    EXPECT_EQ(selector->findChild<QLabel*>()->text(), QStringLiteral("Computer:"));

    // An empty list leaves only the base's controls.
    MemoryList none;
    CVirtualFolderDialog empty(QStringLiteral("Pick"), none.list, QString(), nullptr);
    // The button pointer is null in this state, so code that uses it has to allow for a dialog
    // without a provider.
    EXPECT_EQ(empty.makeNewFolderButton(), nullptr);
}

class FolderDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = memory.add(QStringLiteral("A"));
        vfs_test::FillTree(a);
    }
    MemoryList memory;
    // Not owned here: the pointer comes from memory and is to be used only while memory lives.
    vfs_test::CMemoryProvider* a = nullptr;
};

TEST_F(FolderDialogTest, OpensAtTheRememberedFolderAndStoresTheChoiceWithASeparator)
{
    a->setCurrentPath(QStringLiteral("C:/Docs/Reports/"), true);
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    CFileDataModel* model = dialog.model();
    const QModelIndex c = ChildNamed(model, QModelIndex(), QStringLiteral("C:"));
    const QModelIndex docs = ChildNamed(model, c, QStringLiteral("Docs"));
    // The dialog opens each folder on the way to the remembered one, here C: and Docs, and makes
    // the last one, Reports, current.
    EXPECT_TRUE(dialog.treeView()->isExpanded(c));
    EXPECT_TRUE(dialog.treeView()->isExpanded(docs));
    EXPECT_EQ(PathOf(dialog.currentIndex()), QStringLiteral("C:/Docs/Reports/"));
    EXPECT_TRUE(dialog.makeNewFolderButton()->isEnabled());
    EXPECT_TRUE(dialog.parentButton()->isEnabled());
    // Only folders are listed, and only the name column shows.
    EXPECT_FALSE(ChildNamed(model, c, QStringLiteral("a.txt")).isValid());
    EXPECT_TRUE(dialog.treeView()->isHeaderHidden());
    EXPECT_TRUE(dialog.treeView()->isColumnHidden(1) && dialog.treeView()->isColumnHidden(3));

    dialog.setCurrentIndex(docs);
    // The slot is called directly instead of running the dialog, so result() can be read straight
    // afterwards.
    dialog.okClicked();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(vfs::itemFullPath(memory.list->currentItem()), QStringLiteral("C:/Docs/"));
    // The stored item has to be marked as a folder as well, not just end in a separator.
    EXPECT_TRUE(memory.list->currentItem().hasFlag(vfs::CFileDataItem::Folder));

    // A drive is stored as its root.
    CVirtualFolderDialog again(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    // The row is named "D:" but the stored path is "D:/", so the separator is added for a drive
    // just as for a folder.
    again.setCurrentIndex(ChildNamed(again.model(), QModelIndex(), QStringLiteral("D:")));
    again.okClicked();
    EXPECT_EQ(vfs::itemFullPath(memory.list->currentItem()), QStringLiteral("D:/"));
}

// The walk finds C: and then Docs, but no Gone below it, and ends there. The folders found stay
// expanded, yet none becomes current, so nothing is chosen in place of the missing folder.
TEST_F(FolderDialogTest, OpenWithoutAFolderAndAWalkThatStopsHalfway)
{
    a->setCurrentPath(QStringLiteral("C:/Docs/Gone/Deeper/"), true);
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    const QModelIndex c = ChildNamed(dialog.model(), QModelIndex(), QStringLiteral("C:"));
    EXPECT_TRUE(dialog.treeView()->isExpanded(c));
    EXPECT_TRUE(dialog.treeView()->isExpanded(ChildNamed(dialog.model(), c, QStringLiteral("Docs"))));
    EXPECT_FALSE(dialog.currentIndex().isValid());
    EXPECT_FALSE(dialog.makeNewFolderButton()->isEnabled());
    // Has to exist before okClicked(), which does not return until the message is answered.
    qm_testing::ModalBoxAnswerer boxes;
    boxes.expect(QStringLiteral("Please select a folder"), QMessageBox::Ok);
    dialog.okClicked();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(FolderDialogTest, ParentDirectoryCollapsesAndDoesNothingOnADrive)
{
    a->setCurrentPath(QStringLiteral("C:/Docs/Reports/"), true);
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    const QModelIndex c = ChildNamed(dialog.model(), QModelIndex(), QStringLiteral("C:"));
    const QModelIndex docs = ChildNamed(dialog.model(), c, QStringLiteral("Docs"));
    // Moves from Reports to Docs and collapses Docs, the folder it arrives at.
    dialog.goToParent();
    EXPECT_EQ(dialog.currentIndex(), docs);
    EXPECT_FALSE(dialog.treeView()->isExpanded(docs));
    // This call goes from Docs to C:, the top of the tree, where the parent button is disabled.
    dialog.goToParent();
    dialog.goToParent();  // on the drive: nothing
    EXPECT_EQ(dialog.currentIndex(), c);
    EXPECT_FALSE(dialog.parentButton()->isEnabled());
}

TEST_F(FolderDialogTest, ExpandedFoldersAreKeptPerProviderAcrossASwitch)
{
    // Added before the dialog is built, so that the selector has B as row 1 beside A as row 0.
    vfs_test::CMemoryProvider* b = memory.add(QStringLiteral("B"));
    b->add(QStringLiteral("Q:/"));
    b->add(QStringLiteral("Q:/Photos/"));
    b->add(QStringLiteral("Q:/Photos/2024/"));
    b->add(QStringLiteral("Q:/Photos/2024/May/"));
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    auto* selector = qobject_cast<vfs::CProvidersSelectionWidget*>(dialog.providerSelector());
    ASSERT_NE(selector, nullptr);
    CFileDataModel* model = dialog.model();
    // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex(), so the
    // signal is sent by hand to set off the switch.
    auto choose = [&](int row) {
        selector->comboBox()->setCurrentIndex(row);
        emit selector->comboBox()->activated(row);
    };

    // On A: expand C:, Docs and D:; make Reports current.
    QModelIndex c = ChildNamed(model, QModelIndex(), QStringLiteral("C:"));
    dialog.treeView()->expand(c);
    QModelIndex docs = ChildNamed(model, c, QStringLiteral("Docs"));
    dialog.treeView()->expand(docs);
    dialog.treeView()->expand(ChildNamed(model, QModelIndex(), QStringLiteral("D:")));
    dialog.setCurrentIndex(ChildNamed(model, docs, QStringLiteral("Reports")));
    QStringList leaves;
    // The trees are indexed like the providers. Only the deepest expanded folders are listed:
    // "C:/" is implied by "C:/Docs/", and Reports is missing because it is current but not
    // expanded.
    dialog.expandedTrees()[0].leafPaths(QString(), leaves);
    EXPECT_EQ(leaves, (QStringList{QStringLiteral("C:/Docs/"), QStringLiteral("D:/")}));

    // To B: A remembers Reports; B's tree is empty.
    choose(1);
    EXPECT_EQ(model->provider().get(), b);
    // The current folder of A is written to its own entry in the list on leaving, which is what
    // brings it back later.
    EXPECT_EQ(vfs::itemFullPath(memory.list->currentItemAt(0)), QStringLiteral("C:/Docs/Reports/"));
    // The model now shows B, so the indexes taken on A no longer apply and new ones are looked up.
    const QModelIndex q = ChildNamed(model, QModelIndex(), QStringLiteral("Q:"));
    ASSERT_TRUE(q.isValid());
    EXPECT_FALSE(dialog.treeView()->isExpanded(q));
    dialog.treeView()->expand(q);
    const QModelIndex photos = ChildNamed(model, q, QStringLiteral("Photos"));
    dialog.treeView()->expand(photos);
    // Expanded so that there is something below Photos to forget: the record goes from
    // "Q:/Photos/2024/" back to "Q:/" when Photos is collapsed.
    dialog.treeView()->expand(ChildNamed(model, photos, QStringLiteral("2024")));
    // Collapsing forgets the folder and what lies below it, and makes it current.
    dialog.treeView()->collapse(photos);
    EXPECT_EQ(dialog.currentIndex(), photos);
    leaves.clear();
    dialog.expandedTrees()[1].leafPaths(QString(), leaves);
    EXPECT_EQ(leaves, QStringList{QStringLiteral("Q:/")});

    // Back to A: its folders open again and Reports is current.
    choose(0);
    EXPECT_EQ(model->provider().get(), a);
    // The variables still hold indexes from before the two switches, so they are looked up again.
    c = ChildNamed(model, QModelIndex(), QStringLiteral("C:"));
    docs = ChildNamed(model, c, QStringLiteral("Docs"));
    EXPECT_TRUE(dialog.treeView()->isExpanded(c));
    EXPECT_TRUE(dialog.treeView()->isExpanded(docs));
    EXPECT_TRUE(dialog.treeView()->isExpanded(ChildNamed(model, QModelIndex(), QStringLiteral("D:"))));
    EXPECT_EQ(PathOf(dialog.currentIndex()), QStringLiteral("C:/Docs/Reports/"));
    // The restoring expansions were not recorded twice.
    leaves.clear();
    // Reopening the folders expands them in the view just as a user would, yet the record has to
    // equal the one taken before the switch.
    dialog.expandedTrees()[0].leafPaths(QString(), leaves);
    EXPECT_EQ(leaves, (QStringList{QStringLiteral("C:/Docs/"), QStringLiteral("D:/")}));
}

// A record of paths by level, in which a folder with recorded children is not a leaf itself.
TEST(ExpandedPathTree, InsertRemoveAndLeavesCompareNamesExactly)
{
    vfs::ExpandedPathTree tree;
    tree.insert(QStringLiteral("C:/"));
    tree.insert(QStringLiteral("C:/Docs/"));
    tree.insert(QStringLiteral("C:/docs/"));               // another name
    // C: and Docs are known, so this call adds Reports and stops; Deep is not recorded. The leaf
    // is therefore "C:/Docs/Reports/". A path has to be inserted from the top down, one call for
    // each level.
    tree.insert(QStringLiteral("C:/Docs/Reports/Deep/"));  // one level per call
    // A path that starts with the separator has the root as its first level, so "/tmp/" below it
    // becomes a leaf of its own.
    tree.insert(QStringLiteral("/"));
    tree.insert(QStringLiteral("/tmp/"));
    QStringList leaves;
    tree.leafPaths(QString(), leaves);
    EXPECT_EQ(leaves,
              (QStringList{QStringLiteral("C:/Docs/Reports/"), QStringLiteral("C:/docs/"), QStringLiteral("/tmp/")}));
    EXPECT_FALSE(tree.remove(QStringLiteral("C:/DOCS/")));
    // Takes Reports along with Docs. C: does not turn into a leaf, because "C:/docs/" is still
    // below it.
    EXPECT_TRUE(tree.remove(QStringLiteral("C:/Docs/")));
    EXPECT_FALSE(tree.remove(QStringLiteral("E:/")));
    leaves.clear();
    tree.leafPaths(QString(), leaves);
    EXPECT_EQ(leaves, (QStringList{QStringLiteral("C:/docs/"), QStringLiteral("/tmp/")}));
}

// ---- The base's context menu, new folder, rename and delete -------------------

TEST_F(FolderDialogTest, ContextMenuEntriesFollowTheItemUnderThePoint)
{
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    // Tall enough to leave empty space under the few rows, which the point near the lower edge
    // relies on.
    dialog.resize(400, 400);
    dialog.show();
    CFileDataModel* model = dialog.model();
    const QModelIndex c = ChildNamed(model, QModelIndex(), QStringLiteral("C:"));
    dialog.treeView()->expand(c);
    const QModelIndex docs = ChildNamed(model, c, QStringLiteral("Docs"));
    // The rows need a layout before visualRect() gives usable positions.
    QApplication::processEvents();
    auto menuAt = [&](const QModelIndex& index) {
        const QPoint point = index.isValid() ? dialog.treeView()->visualRect(index).center() : QPoint(5, 390);
        // The caller owns the menu that is built, so it is deleted here after its texts are read.
        std::unique_ptr<QMenu> menu(dialog.buildItemContextMenu(point));
        return vfs_test::ActionTexts(menu.get());
    };
    EXPECT_EQ(menuAt(docs), (QStringList{QStringLiteral("Rename"), QStringLiteral("Delete"), QStringLiteral("|"),
                                         QStringLiteral("New Folder")}));
    // A drive can be neither renamed nor deleted, so these entries are disabled rather than left
    // out, while a new folder can still be made in it.
    EXPECT_EQ(menuAt(c), (QStringList{QStringLiteral("Rename (off)"), QStringLiteral("Delete (off)"),
                                      QStringLiteral("|"), QStringLiteral("New Folder")}));
    // Empty space under a tree rooted at the top level: no menu.
    EXPECT_TRUE(menuAt(QModelIndex()).isEmpty());
}

TEST_F(FolderDialogTest, NewFolderTrimsTheNameAndSelectsTheFolder)
{
    a->setCurrentPath(QStringLiteral("C:/Docs/"), true);
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    {
        // The typer and the answerer work on the same dialog: one puts the text in, the other
        // presses the button. Both have to be in place before newFolder() blocks.
        InputTyper typer(QStringLiteral("   Plans  "));
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("Create folder"), QMessageBox::Ok);
        dialog.newFolder();
        EXPECT_EQ(typer.suggested, QStringLiteral("New Folder"));
    }
    // The spaces around the name are removed, so "   Plans  " creates "Plans", which then becomes
    // current.
    EXPECT_TRUE(a->has(QStringLiteral("C:/Docs/Plans/")));
    EXPECT_EQ(PathOf(dialog.currentIndex()), QStringLiteral("C:/Docs/Plans/"));
    {
        InputTyper typer(QStringLiteral("   "));
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("Create folder"), QMessageBox::Ok);
        // Three spaces trim to nothing, so a second box follows the input dialog and no folder is
        // made.
        boxes.expect(QStringLiteral("The specified folder name is empty."), QMessageBox::Ok);
        dialog.newFolder();
    }
    {
        // The model's error text.
        dialog.setCurrentIndex(ChildNamed(dialog.model(), QModelIndex(), QStringLiteral("C:")));
        InputTyper typer(QStringLiteral("Docs"));
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("Create folder"), QMessageBox::Ok);
        boxes.expect(QStringLiteral("This destination already contains a folder named 'Docs'."), QMessageBox::Ok);
        dialog.newFolder();
    }
}

TEST_F(FolderDialogTest, DeleteAsksAndSelectsTheNeighbour)
{
    // Sorts after Old and Reports, which makes it the last row for the deletion below.
    a->add(QStringLiteral("C:/Docs/Zed/"));
    a->setCurrentPath(QStringLiteral("C:/Docs/Zed/"), true);
    CVirtualFolderDialog dialog(QStringLiteral("Pick"), memory.list, QString(), nullptr);
    CFileDataModel* model = dialog.model();
    // A persistent index follows the model through the row removals below, where a plain one could
    // go stale.
    const QPersistentModelIndex docs = dialog.currentIndex().parent();
    ASSERT_EQ(model->rowCount(docs), 3);  // Old, Reports, Zed
    {
        qm_testing::ModalBoxAnswerer boxes;
        // On Cancel nothing may be removed, which the provider confirms afterwards.
        boxes.expect(QStringLiteral("Are you sure you want to delete 'Zed'?"), QMessageBox::Cancel);
        dialog.deleteObject();
    }
    EXPECT_TRUE(a->has(QStringLiteral("C:/Docs/Zed/")));
    {
        // The last of several rows: the new last row becomes current.
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("Are you sure you want to delete 'Zed'?"), QMessageBox::Ok);
        dialog.deleteObject();
    }
    EXPECT_FALSE(a->has(QStringLiteral("C:/Docs/Zed/")));
    // Zed was row 2 of Old, Reports and Zed. No row follows it, so the selection falls back to row
    // 1, Reports.
    EXPECT_EQ(PathOf(dialog.currentIndex()), QStringLiteral("C:/Docs/Reports/"));
    // The last child of a folder: the folder becomes current.
    const QModelIndex old = ChildNamed(model, docs, QStringLiteral("Old"));
    dialog.setCurrentIndex(ChildNamed(model, docs, QStringLiteral("Reports")));
    {
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("delete 'Reports'?"), QMessageBox::Ok);
        dialog.deleteObject();
    }
    (void)old;
    // Looked up afresh, since a row has just been removed from this folder.
    dialog.setCurrentIndex(ChildNamed(model, docs, QStringLiteral("Old")));
    {
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("delete 'Old'?"), QMessageBox::Ok);
        dialog.deleteObject();
    }
    // Old was the only row left, so there is no neighbour and the selection moves up to the
    // parent.
    EXPECT_EQ(dialog.currentIndex(), QModelIndex(docs));
    EXPECT_EQ(model->rowCount(docs), 0);
    // A drive is removed by nobody: the model refuses with an empty text.
    dialog.setCurrentIndex(ChildNamed(model, QModelIndex(), QStringLiteral("D:")));
    {
        // The slot is called directly, so the disabled menu entry does not stop it. Two boxes come
        // in turn: the question, then the refusal once the model has failed to remove the drive.
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("delete 'D:'?"), QMessageBox::Ok);
        boxes.expect(QString(), QMessageBox::Ok);  // the critical box with the model's (empty) text
        dialog.deleteObject();
    }
}

}  // namespace
