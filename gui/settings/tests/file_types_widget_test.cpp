/*
 * Checks the tree of known file types and the dialog around it against a small set of types in the
 * engine's real registry. A check state changed on an item runs the same path as a click: the
 * widget may ask about dependent types, then adjusts dependents and group states and emits
 * modified(). The widget compares its states with a baseline taken on loading or applying, while
 * the raw-scan recogniser changes only when something is applied. The dialog tests follow that
 * split through OK, Set as Default, Reset and Revert, and check that the window's geometry goes
 * through the parameter store.
 */
#include "gui/settings/file_types_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

#include "gui/settings/tests/file_types_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"

namespace {

using namespace types_fixture;
using IdSet = QSet<unsigned int>;

// Just a middle part of the message, as the real one begins with the quoted name of the clicked
// type.
const QString kEnablingQuestion = QStringLiteral("definition has dependent definitions. Enabling it");
const QString kDisablingQuestion = QStringLiteral("definition has dependent definitions. Disabling it");

// The widget member is constructed before SetUp() runs, so it cannot hold the test types yet.
// load() fills the tree and has to come after install().
class FileTypesWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install();
        widget.load();
    }
    void TearDown() override { uninstall(); }
    // Works for listed types only: typeItem() gives null for one flagged NO_SCAN.
    Qt::CheckState state(unsigned id) const { return widget.typeItem(id)->checkState(); }
    // setCheckState() makes the model emit itemChanged, as a click on the box does, so dependency
    // questions appear here too.
    void click(unsigned id, Qt::CheckState to) { widget.typeItem(id)->setCheckState(to); }
    QStandardItem* group(unsigned number) const { return widget.groupItem(number); }

    CFileTypesWidget widget;
};

TEST_F(FileTypesWidgetTest, TheTreeListsScannableTypesUnderNamedGroups)
{
    QStandardItemModel* model = widget.model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(widget.typeItem(kNoScan), nullptr);
    QStandardItem* g3 = group(3);
    ASSERT_NE(g3, nullptr);
    EXPECT_TRUE(g3->font().bold());
    // Types sorted by text within the group.
    QStringList texts;
    for (int row = 0; row < g3->rowCount(); ++row) texts << g3->child(row)->text();
    // A type without an extension, here kDep2, shows its bare name with no brackets.
    EXPECT_EQ(texts, (QStringList{"Base (.bas)", "Dependent one (.dp1)", "Dependent two", "Plain (.pl3)"}));
    EXPECT_TRUE(widget.typeItem(kBase)->font().bold());
    EXPECT_TRUE(widget.typeItem(kDep1)->font().italic());
    EXPECT_EQ(widget.typeItem(kDep1)->data(CFileTypesWidget::IconKeyRole).toString(), QStringLiteral("dp1"));
    EXPECT_EQ(widget.typeItem(kDep1)->data(CFileTypesWidget::TypeIdRole).toUInt(), kDep1);

    // Loaded from the recogniser: kBase checks its dependents as well.
    EXPECT_EQ(state(kBase), Qt::Checked);
    // kDep2 is not enabled in the recogniser; it is checked because its base is.
    EXPECT_EQ(state(kDep2), Qt::Checked);
    EXPECT_EQ(state(kPlain4), Qt::Unchecked);
    EXPECT_EQ(g3->checkState(), Qt::Checked);
    EXPECT_EQ(group(4)->checkState(), Qt::Unchecked);
    EXPECT_EQ(widget.overallState(), Qt::PartiallyChecked);
    // The baseline is the tree as loaded, including the dependents checked along with their base.
    // Compared with the recogniser, kDep2 would already count as a change.
    EXPECT_FALSE(widget.isModified());
}

TEST_F(FileTypesWidgetTest, DependencyQuestions)
{
    struct Case {
        unsigned clicked;
        Qt::CheckState to;
        // A reference is enough, as the cases name the two constants above, which outlive the
        // table.
        const QString& question;
        QMessageBox::StandardButton answer;
        Qt::CheckState base, dep1, dep2;
    };
    // After each load() the base and both dependents are checked. No puts the clicked box back;
    // Yes switches the whole family, whether the base or a dependent was clicked. So unchecking
    // kDep2 with Yes also unchecks kBase and kDep1.
    const Case cases[] = {
        {kBase, Qt::Unchecked, kDisablingQuestion, QMessageBox::No, Qt::Checked, Qt::Checked, Qt::Checked},
        {kBase, Qt::Unchecked, kDisablingQuestion, QMessageBox::Yes, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked},
        {kDep2, Qt::Unchecked, kDisablingQuestion, QMessageBox::Yes, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked},
        {kDep2, Qt::Unchecked, kDisablingQuestion, QMessageBox::No, Qt::Checked, Qt::Checked, Qt::Checked},
    };
    for (const Case& c : cases) {
        widget.load();
        // Created after load(), so that only signals caused by the click are counted.
        QSignalSpy modified(&widget, &CFileTypesWidget::modified);
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(c.question, c.answer);
        click(c.clicked, c.to);
        // Switching the other members changes their items as well, but that must not raise further
        // questions.
        EXPECT_EQ(answerer.answered(), 1);
        EXPECT_EQ(state(kBase), c.base);
        EXPECT_EQ(state(kDep1), c.dep1);
        EXPECT_EQ(state(kDep2), c.dep2);
        EXPECT_EQ(state(kPlain3), Qt::Checked);
        // The signal comes once even when No restores the old state, so a receiver has to ask
        // isModified() to learn whether anything differs.
        EXPECT_EQ(modified.count(), 1);
        EXPECT_EQ(widget.isModified(), c.answer == QMessageBox::Yes);
    }

    // Enabling a dependent of an unchecked base asks once and switches them all.
    widget.clearAll();
    {
        qm_testing::ModalBoxAnswerer answerer;
        // The message names the clicked dependent, not its base.
        answerer.expect(QStringLiteral("\"Dependent one (.dp1)\" ") + kEnablingQuestion, QMessageBox::Yes);
        click(kDep1, Qt::Checked);
    }
    EXPECT_EQ(state(kBase), Qt::Checked);
    EXPECT_EQ(state(kDep2), Qt::Checked);
    EXPECT_EQ(state(kPlain3), Qt::Unchecked);
    // kPlain3 has no tie to the base and stays off, so the group is only partly checked.
    EXPECT_EQ(group(3)->checkState(), Qt::PartiallyChecked);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(kEnablingQuestion, QMessageBox::No);
        widget.clearAll();
        click(kBase, Qt::Checked);
    }
    EXPECT_EQ(state(kBase), Qt::Unchecked);
    EXPECT_EQ(state(kDep1), Qt::Unchecked);
}

TEST_F(FileTypesWidgetTest, GroupClicksAskNothingAndPartialStatesFollow)
{
    QSignalSpy modified(&widget, &CFileTypesWidget::modified);
    group(3)->setCheckState(Qt::Unchecked);  // no answerer: a question would fail the test
    for (unsigned id : {kBase, kDep1, kDep2, kPlain3}) EXPECT_EQ(state(id), Qt::Unchecked);
    EXPECT_EQ(widget.overallState(), Qt::Unchecked);
    group(4)->setCheckState(Qt::Checked);
    EXPECT_EQ(state(kPlain4), Qt::Checked);
    // Group 4 is now full and group 3 empty, which makes the whole tree partial although neither
    // group is.
    EXPECT_EQ(widget.overallState(), Qt::PartiallyChecked);
    click(kPlain3, Qt::Checked);
    EXPECT_EQ(group(3)->checkState(), Qt::PartiallyChecked);
    // One signal for each of the three clicks, even though the first changed four types at once.
    EXPECT_EQ(modified.count(), 3);

    widget.selectAll();
    EXPECT_EQ(widget.overallState(), Qt::Checked);
    widget.clearAll();
    EXPECT_EQ(widget.overallState(), Qt::Unchecked);
    // Select All and Clear All each add a single signal, whatever the number of types they switch.
    EXPECT_EQ(modified.count(), 5);
}

TEST_F(FileTypesWidgetTest, ModifiedComparesWithTheBaseline)
{
    click(kPlain4, Qt::Checked);
    EXPECT_TRUE(widget.isModified());
    // Going back to the loaded state clears the modified mark: the states are compared, not the
    // clicks counted.
    click(kPlain4, Qt::Unchecked);
    EXPECT_FALSE(widget.isModified());
    click(kPlain4, Qt::Checked);
    widget.applyToRecognizer(false);
    EXPECT_FALSE(widget.isModified());
    // Applying writes what the tree shows, so kDep2 is now enabled along with its base, and this
    // state becomes the new baseline.
    EXPECT_EQ(enabled(), (IdSet{kBase, kDep1, kDep2, kPlain3, kPlain4}));
    EXPECT_TRUE(CKnownFileTypesStore::instance().changed());
}

TEST_F(FileTypesWidgetTest, IconsAreFetchedOncePerGroup)
{
    QStandardItem* g3 = group(3);
    // On a group item this role holds true once its icons have been fetched; on a type item it
    // holds the icon's key.
    EXPECT_NE(g3->data(CFileTypesWidget::IconKeyRole), QVariant(true));
    EXPECT_TRUE(widget.typeItem(kDep1)->icon().isNull());
    widget.view()->expand(g3->index());
    EXPECT_EQ(g3->data(CFileTypesWidget::IconKeyRole), QVariant(true));
    EXPECT_FALSE(widget.typeItem(kDep1)->icon().isNull());
    // A marker icon survives a second expansion: nothing is fetched again.
    const QIcon marker(QPixmap(3, 3));
    // setIcon() emits the same itemChanged signal as a change of check state, so it is blocked
    // while the test sets the marker.
    widget.model()->blockSignals(true);  // not a click
    widget.typeItem(kDep1)->setIcon(marker);
    widget.model()->blockSignals(false);
    // Assigning another icon would change the cache key, so an equal key after the second
    // expansion shows that the marker was not replaced.
    const qint64 key = widget.typeItem(kDep1)->icon().cacheKey();
    widget.view()->collapse(g3->index());
    widget.view()->expand(g3->index());
    EXPECT_EQ(widget.typeItem(kDep1)->icon().cacheKey(), key);
    EXPECT_FALSE(widget.isModified());
}

// Keeps no widget: each test builds its dialogs itself, when the types are already registered.
class FileTypesDialogTest : public ::testing::Test {
protected:
    void SetUp() override { install(); }
    void TearDown() override { uninstall(); }
};

TEST_F(FileTypesDialogTest, OkAppliesToTheNextScanOnly)
{
    CKnownFileTypesStore& store = CKnownFileTypesStore::instance();
    store.loadFromParams();
    // The reference for both ends of the test: accepting without a change must not alter this set,
    // and the end of a scan must bring it back.
    const IdSet stored = enabled();
    {
        CFileTypesDialog dialog;
        // The tree shows kDep2 checked although it is off by default. Without a click that
        // difference must not reach the recogniser.
        dialog.accept();  // no change
        EXPECT_FALSE(dialog.isChanged());
        EXPECT_EQ(enabled(), stored);
        EXPECT_FALSE(store.changed());
    }
    {
        CFileTypesDialog dialog;
        EXPECT_FALSE(dialog.setAsDefaultButton()->isEnabled());
        EXPECT_TRUE(dialog.selectAllButton()->isEnabled());
        EXPECT_TRUE(dialog.clearAllButton()->isEnabled());
        dialog.widget()->typeItem(kPlain4)->setCheckState(Qt::Checked);
        EXPECT_TRUE(dialog.setAsDefaultButton()->isEnabled());
        dialog.widget()->view()->expandAll();
        qm_testing::grabWidget(&dialog, QStringLiteral("CFileTypesDialog"));
        dialog.accept();
        EXPECT_TRUE(dialog.isChanged());
    }
    EXPECT_TRUE(enabled().contains(kPlain4));
    EXPECT_TRUE(store.userOn().isEmpty());  // not the stored default
    store.apply(false);                     // the scan ends
    EXPECT_EQ(enabled(), stored);
}

TEST_F(FileTypesDialogTest, SetAsDefaultResetAndRevert)
{
    CKnownFileTypesStore& store = CKnownFileTypesStore::instance();
    store.loadFromParams();
    CFileTypesDialog dialog;
    dialog.widget()->typeItem(kPlain4)->setCheckState(Qt::Checked);
    // Stores only what differs from the built-in defaults: kBase, kDep1 and kPlain3 are on anyway
    // and do not appear in userOn().
    dialog._onSetAsDefault();
    // kDep2, off by default, was checked with its base when the tree loaded.
    EXPECT_EQ(store.userOn(), (IdSet{kPlain4, kDep2}));
    EXPECT_FALSE(dialog.setAsDefaultButton()->isEnabled());

    // Reset shows the built-in defaults but leaves the recogniser as stored.
    dialog._onReset();
    EXPECT_EQ(dialog.widget()->typeItem(kPlain4)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(enabled().contains(kPlain4));
    // The tree already shows the defaults, so another reset would do nothing.
    EXPECT_FALSE(dialog.resetButton()->isEnabled());

    // Revert goes back to what the recogniser holds.
    dialog._onRevertToDefault();
    EXPECT_EQ(dialog.widget()->typeItem(kPlain4)->checkState(), Qt::Checked);
    EXPECT_TRUE(dialog.resetButton()->isEnabled());

    dialog._onSelectAll();
    // With everything checked there is nothing left to select; Clear All below is the mirror case.
    EXPECT_FALSE(dialog.selectAllButton()->isEnabled());
    EXPECT_TRUE(dialog.clearAllButton()->isEnabled());
    dialog._onClearAll();
    EXPECT_FALSE(dialog.clearAllButton()->isEnabled());
    // The tree is empty of checks at this point, so the enabled types found afterwards show that
    // rejecting applied nothing.
    dialog.reject();
    EXPECT_TRUE(enabled().contains(kPlain4));
    EXPECT_TRUE(enabled().contains(kBase));
}

// Without a stored place the dialog opens large enough to read: the tree
// shows twenty rows and its names whole.
TEST_F(FileTypesDialogTest, ItOpensAtAReadableSize)
{
    CFileTypesDialog dialog;
    dialog.show();
    // Lets the pending layout and resize events run, as the viewport has its final size only after
    // them.
    QApplication::processEvents();
    QTreeView* view = dialog.findChild<CFileTypesWidget*>()->view();
    // Without rows sizeHintForRow() returns -1 and the height check would pass for any window.
    ASSERT_GT(view->model()->rowCount(), 0);
    EXPECT_GE(view->viewport()->height(), 20 * view->sizeHintForRow(0));
    // QTreeView declares sizeHintForColumn() protected, QAbstractItemView public. The cast only
    // opens access; the virtual call still measures the tree.
    EXPECT_GE(view->viewport()->width(), static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(0));
    qm_testing::grabWidget(&dialog, QStringLiteral("CFileTypesDialog"));
}

TEST_F(FileTypesDialogTest, GeometryIsKeptInParameters)
{
    CParamStore& params = CParamStore::instance();
    QRect own;
    {
        CFileTypesDialog dialog;  // width 0: its own size
        own = dialog.geometry();
        // The dialog is never shown or closed, so it is its destruction at the end of this block
        // that stores x, y, width and height in parameters 21 to 24.
        dialog.setGeometry(40, 50, 420, 330);
    }
    EXPECT_EQ(params.getInt(21), 40);
    EXPECT_EQ(params.getInt(22), 50);
    EXPECT_EQ(params.getInt(23), 420);
    EXPECT_EQ(params.getInt(24), 330);
    {
        CFileTypesDialog dialog;
        EXPECT_EQ(dialog.geometry(), QRect(40, 50, 420, 330));
    }
    // Set after the second dialog is gone, since its destruction writes its own position over
    // these two.
    params.setInt(21, 30000);  // wholly off the primary screen
    params.setInt(22, 30000);
    {
        CFileTypesDialog dialog;
        // Width and height are still the stored 420 and 330; only the unreachable position must
        // not be used.
        EXPECT_NE(dialog.geometry().topLeft(), QPoint(30000, 30000));
    }
}

}  // namespace
