/*
 * Checks the dialog that asks where and how to save a list of file names, using a real view filled
 * from a small fake file system. The fixture builds the tree, a test marks files in it, and the
 * dialog is then constructed from a reference to one item. Marks have to be set before the dialog
 * is built, because the tests expect its boxes to reflect them. The first test covers the initial
 * state for different items, the second the answers after the controls were used.
 */
#include "gui/recovery/save_file_names_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/testing/grab.h"
#include "gui/vfs/settings_file_name_edit.h"

namespace {

using namespace file_system;
using fsview_test::FakeFsEnum;
using fsview_test::fileItem;
using fsview_test::folderItem;

class SaveFileNamesDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests depend on this shape: docs (10) holds two files, so marking one leaves it
        // partly marked, while pics (20) has a file that no test marks. The root is built with id
        // 5 and later looked up through kRootId, so the two have to agree.
        source = std::make_unique<FakeFsEnum>(std::vector<fsview_test::FakeItem>{
            folderItem(5, -1, u"root"), folderItem(10, 5, u"docs"), folderItem(20, 5, u"pics"),
            fileItem(100, 10, u"a.txt"), fileItem(101, 10, u"b.txt"), fileItem(102, 20, u"c.jpg")});
        view = makeRealView(8);
        fsview_test::importAll(*view, *source);
    }
    // Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. A failed
    // lookup is therefore reported, but the caller still goes on with a default-made reference.
    CCommonFile Ref(const CItemKey& key)
    {
        CCommonFile ref;
        EXPECT_TRUE(view->itemRefLocked(key, &ref));
        return ref;
    }
    // Finds a button by its exact text, at any depth below the dialog. The result is null when
    // nothing matches, and callers click it directly, so the text passed must be one the dialog
    // shows.
    QPushButton* Button(QDialog& dialog, const QString& text)
    {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }
    // Declared before the view, so it is destroyed after it.
    std::unique_ptr<FakeFsEnum> source;
    ViewPtr view;
};

TEST_F(SaveFileNamesDialogTest, TheFolderBoxesFollowTheItem)
{
    view->markItemLocked(CItemKey(100, 0), false, 0);  // docs partly marked
    struct Case {
        const char* what;
        CItemKey key;
        bool folderBoxes;
        const char* markedText;
        bool markedEnabled;
    };
    // With only file 100 marked, the root and docs both contain a mark and pics has none. That is
    // why the box for marked files is enabled in two folder rows and disabled in the last. The
    // root also has its own wording, "from the disk".
    const Case cases[] = {
        {"file", CItemKey(100, 0), false, "", false},
        {"root, partly marked", CItemKey(kRootId, 1), true, "Save only marked files/folders from the disk", true},
        {"folder, partly marked", CItemKey(10, 1), true, "Save only marked files/folders from the selected folder",
         true},
        {"folder, nothing marked", CItemKey(20, 1), true, "Save only marked files/folders from the selected folder",
         false},
    };
    for (const Case& c : cases) {
        CSaveFileNamesDialog dialog(Ref(c.key), nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save File Names"));
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.fileEdit()->comment(), QStringLiteral("File name:"));
        EXPECT_EQ(dialog.fileEdit()->kind(), 16);
        EXPECT_EQ(dialog.fileEdit()->mode(), CSettingsFileNameEdit::SaveFile);
        EXPECT_EQ(dialog.markedOnlyBox() != nullptr, c.folderBoxes) << c.what;
        EXPECT_EQ(dialog.subFoldersBox() != nullptr, c.folderBoxes) << c.what;
        // For a file both pointers are null, so their properties may be read only in the folder
        // rows.
        if (c.folderBoxes) {
            EXPECT_EQ(dialog.markedOnlyBox()->text(), QString::fromUtf8(c.markedText)) << c.what;
            EXPECT_EQ(dialog.markedOnlyBox()->isEnabled(), c.markedEnabled) << c.what;
            EXPECT_FALSE(dialog.markedOnlyBox()->isChecked());
            EXPECT_EQ(dialog.subFoldersBox()->text(), QStringLiteral("Save sub folders"));
        }
        // The answers of an at once accepted dialog.
        EXPECT_EQ(dialog.fileFormat(), 2) << c.what;
        EXPECT_TRUE(dialog.writeBom());
        // The sub folders answer starts as true for a folder. For a file there is no such box and
        // the answer must be false.
        EXPECT_EQ(dialog.saveSubFolders(), c.folderBoxes) << c.what;
        EXPECT_FALSE(dialog.saveMarkedOnly());
        EXPECT_GE(dialog.width(), 400);
        EXPECT_EQ(dialog.minimumHeight(), dialog.maximumHeight()) << "only the width can change";
        EXPECT_GT(dialog.maximumWidth(), dialog.minimumWidth());
    }
}

TEST_F(SaveFileNamesDialogTest, AnswersAfterOkAndCancel)
{
    // Without a mark inside docs the marked-only box would be disabled, and the click() on it
    // below would do nothing.
    view->markItemLocked(CItemKey(101, 0), false, 0);
    CSaveFileNamesDialog dialog(Ref(CItemKey(10, 1)), nullptr);
    const auto group = dialog.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("File format"));
    QRadioButton* utf16 = nullptr;
    for (QRadioButton* radio : group->findChildren<QRadioButton*>())
        if (radio->text() == QStringLiteral("UTF-16LE")) utf16 = radio;
    ASSERT_NE(utf16, nullptr);
    QCheckBox* bom = nullptr;
    for (QCheckBox* box : group->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Write BOM")) bom = box;
    ASSERT_NE(bom, nullptr);

    // Each click moves an answer away from its starting value: the format goes from 2 to 0, the
    // BOM from true to false, marked-only from false to true and sub folders from true to false. A
    // control that is not connected to its answer would therefore show up.
    utf16->click();
    bom->click();
    dialog.markedOnlyBox()->click();
    dialog.subFoldersBox()->click();
    dialog.fileEdit()->lineEdit()->setText(QStringLiteral("  /tmp/names.txt  "));
    qm_testing::grabWidget(&dialog);
    Button(dialog, QStringLiteral("OK"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.fileFormat(), 0);
    EXPECT_FALSE(dialog.writeBom());
    EXPECT_TRUE(dialog.saveMarkedOnly());
    EXPECT_FALSE(dialog.saveSubFolders());
    const VirtualPathPtr path = dialog.filePath();
    ASSERT_TRUE(path);
    EXPECT_EQ(QString(path->path()), QStringLiteral("/tmp/names.txt")) << "the text is trimmed";

    CSaveFileNamesDialog other(Ref(CItemKey(100, 0)), nullptr);
    Button(other, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

}  // namespace
