// The list of files with bad sectors: rows over the task's keys, the
// selection buttons, the answers and the saved text list.
#include "gui/recovery/bad_sectors_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>

#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/styled_views.h"

using file_system::CItemKey;
using recovery::CFilesWithBadSectorsDialog;

namespace {

const char kAbortQuestion[] = "Do you really want to abort the recover operation?";

// Root 5: Docs(10) { a.txt Old(11) { c\0d.txt } } top.txt
file_system::ViewPtr smallView()
{
    using namespace fsview_test;
    // Each item gives its own number, its parent's number and its name; the root has the parent
    // -1. The name of item 102 needs the explicit length 7, because a string made from the bare
    // literal would end at the zero character and become "c".
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"Docs"), fileItem(100, 10, u"a.txt"),
                       folderItem(11, 10, u"Old"), fileItem(102, 11, std::u16string(u"c\0d.txt", 7)),
                       fileItem(103, 5, u"top.txt")});
    file_system::ViewPtr view = file_system::makeRealView(8);
    importAll(*view, source);
    return view;
}

// Finds a button by its exact text, the '&' of a shortcut included: "&Mark" is found, "Mark" is
// not. A missing button is reported as a test failure and gives null.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

QString tempFile(const char* name)
{
    // Falls back to the system's temporary folder when the test runner sets no TEST_TMPDIR.
    return QDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath())).filePath(QString::fromLatin1(name));
}

TEST(FilesWithBadSectors, RowsShowNameAndFolderAsFound)
{
    // A file nested two folders deep, a file in the root and a folder. The files' keys carry 0 as
    // their second number and the folder's carries 1.
    const QList<CItemKey> keys{CItemKey(102, 0), CItemKey(103, 0), CItemKey(11, 1)};
    CFilesWithBadSectorsDialog dialog(smallView(), &keys, false);
    auto* model = dialog.model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Path");
    // The zero character of the stored name reads '?', in the name column and in the full path
    // alike.
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "c?d.txt");
    // The path column holds the folder alone, with a '/' at its end. The root's empty name adds
    // nothing, so a file directly in the root, as in the next check, has an empty path.
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "Docs/Old/");
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), "");
    EXPECT_EQ(model->data(model->index(2, 0)).toString(), "Old");
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_EQ(model->fullPath(0), "Docs/Old/c?d.txt");
    // The rows form a flat list: the folders appear only as text, never as parent rows.
    EXPECT_FALSE(model->parent(model->index(0, 0)).isValid());
    qm_testing::grabWidget(&dialog, "recovery_CFilesWithBadSectorsDialog");
}

TEST(FilesWithBadSectors, SelectionButtonsFollowTheSelection)
{
    const QList<CItemKey> none;
    // With no rows there is nothing to select or to clear, so both buttons are off.
    CFilesWithBadSectorsDialog empty(smallView(), &none, false);
    EXPECT_FALSE(button(&empty, "Select All")->isEnabled());
    EXPECT_FALSE(button(&empty, "Clear All")->isEnabled());

    const QList<CItemKey> keys{CItemKey(100, 0), CItemKey(102, 0), CItemKey(103, 0)};
    CFilesWithBadSectorsDialog dialog(smallView(), &keys, false);
    EXPECT_TRUE(button(&dialog, "Select All")->isEnabled());
    EXPECT_FALSE(button(&dialog, "Clear All")->isEnabled());
    button(&dialog, "Select All")->click();
    // With every row selected Select All has nothing left to do and goes off while Clear All comes
    // on; clearing turns both round again.
    EXPECT_FALSE(button(&dialog, "Select All")->isEnabled());
    EXPECT_TRUE(button(&dialog, "Clear All")->isEnabled());
    button(&dialog, "Clear All")->click();
    EXPECT_TRUE(button(&dialog, "Select All")->isEnabled());
    EXPECT_FALSE(button(&dialog, "Clear All")->isEnabled());
}

TEST(FilesWithBadSectors, AnswersAndTheAbortConfirmation)
{
    const QList<CItemKey> keys{CItemKey(100, 0)};
    {
        // The last argument, true here, takes marking away; the blocks below pass false and can
        // use the button.
        CFilesWithBadSectorsDialog dialog(smallView(), &keys, true);
        EXPECT_FALSE(button(&dialog, "&Mark")->isEnabled()) << "marking unavailable";
        button(&dialog, "Recover")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.answer(), 1);
    }
    {
        CFilesWithBadSectorsDialog dialog(smallView(), &keys, false);
        // The answer is 2 before any button is pressed, the same as after a confirmed Cancel, so a
        // caller that reads it without a choice gets the abort answer.
        EXPECT_EQ(dialog.answer(), 2);
        button(&dialog, "&Mark")->click();
        EXPECT_EQ(dialog.answer(), 0);
    }
    {
        CFilesWithBadSectorsDialog dialog(smallView(), &keys, false);
        dialog.show();
        // The answers must be queued before the click, because click() does not return until the
        // modal question is closed. They are used in order: No keeps the dialog open, Yes lets the
        // second Cancel close it.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(kAbortQuestion, QMessageBox::No);
        answerer.expect(kAbortQuestion, QMessageBox::Yes);
        button(&dialog, "Cancel")->click();
        EXPECT_TRUE(dialog.isVisible());
        button(&dialog, "Cancel")->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.answer(), 2);
    }
}

TEST(FilesWithBadSectors, TheSavedListIsUtf8WithCrLfInRowOrder)
{
    using namespace fsview_test;
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"Fotos"), fileItem(100, 10, u"Kühe.jpg"),
                       fileItem(101, 5, u"z.txt"), fileItem(102, 10, u"a.txt")});
    file_system::ViewPtr view = file_system::makeRealView(8);
    importAll(*view, source);
    // Neither in number order nor in name order, so the expected text below proves that the list
    // follows the rows as given and is not sorted.
    const QList<CItemKey> keys{CItemKey(101, 0), CItemKey(100, 0), CItemKey(102, 0)};
    CFilesWithBadSectorsDialog dialog(view, &keys, false);
    const QString path = tempFile("bad-sectors.txt");
    ASSERT_TRUE(dialog.saveList(VirtualPath::make(path)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as raw bytes: the 'ü' (U+00FC) is the two bytes C3 BC, no byte order mark stands in
    // front, and the last line ends with CR LF as well. The file is opened without text
    // translation, so the CRs stay visible.
    EXPECT_EQ(file.readAll(), QByteArray("z.txt\r\nFotos/K\xc3\xbc"
                                         "he.jpg\r\nFotos/a.txt\r\n"));
    file.close();

    const QList<CItemKey> none;
    CFilesWithBadSectorsDialog empty(view, &none, false);
    // Saved over the list written above: a size of 0 shows that the old content is dropped and
    // that an empty list still makes a file.
    ASSERT_TRUE(empty.saveList(VirtualPath::make(path)));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // A missing folder is not created; the save reports the failure.
    EXPECT_FALSE(empty.saveList(VirtualPath::make(tempFile("no-such-folder/x.txt"))));
}

}  // namespace
