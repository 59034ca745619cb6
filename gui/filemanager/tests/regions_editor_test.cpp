// The regions editor over a drive of a known size: validity at the drive's
// end and below one sector, merging, edits in either form, and refusals.
#include "gui/filemanager/regions_editor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardItemModel>

#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/testing/grab.h"

namespace {

// Checks the editor's model and view against two drives set up afresh for each test: index 0 holds
// 1 MB in 512-byte sectors, index 1 has no known size. The tests build a model on a drive index
// and a starting region list, then change it through adding, cell edits or removal. Refusals are
// read from spies on the model's error signal, whose counts run on through a test, so the order of
// the steps matters. The last test joins view and model by a signal.
constexpr i64 kDriveSize = 1 << 20;

class RegionsEditorTest : public drive_fixture::DriveArrayTest {
protected:
    // The base set-up runs first, and the asserted return values pin the indexes 0 and 1 that the
    // tests hand to the model. A size of -1 stands for unknown.
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        ASSERT_EQ(add({16, u"Disk", {}, {}, -1, kDriveSize}), 0);
        putDword(0, DI_SECSIZE, 512);
        ASSERT_EQ(add({16, u"Unknown", {}, {}, -1, -1}), 1);
        putDword(1, DI_SECSIZE, 512);
    }
    // The signal's first argument is the message; i counts from the spy's creation, so it must be
    // below the spy's count.
    static QString errorOf(const QSignalSpy& spy, int i) { return spy.at(i).at(0).toString(); }
};

TEST_F(RegionsEditorTest, ValidRegionsLieInsideTheDriveAndSpanASector)
{
    RegionList none;
    CRegionsModel model(0, none);
    QSignalSpy errors(&model, &CRegionsModel::onError);
    EXPECT_EQ(model.sectorSize(), 512u);
    struct Case {
        const char* what;
        i64 start, size;
        bool valid;
    };
    // The negative start ends at 512, inside the drive, so only a check of the start itself
    // refuses it. In the last two cases start + size exceeds INT64_MAX, so a plain sum compared
    // with the drive size could wrap and pass.
    const Case cases[] = {
        {"ends exactly at the drive's end", kDriveSize - 4096, 4096, true},
        {"one byte more", kDriveSize - 4096, 4097, false},
        {"the whole drive", 0, kDriveSize, true},
        {"below one sector", 0, 511, false},
        {"one sector", 0, 512, true},
        {"a negative start", -512, 1024, false},
        {"a start past the end", kDriveSize + 512, 512, false},
        {"a size near 2^63 that wraps start + size", 4096, INT64_MAX - 100, false},
        {"the largest size after a large start", INT64_MAX - 512, 1024, false},
    };
    int refused = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(model.isValidRegion(c.start, c.size), c.valid) << c.what;
        refused += c.valid ? 0 : 1;
        // Each refusal emits exactly one error and an accepted region none. This must be an
        // assertion that stops, as the next lookup reads entry refused - 1.
        ASSERT_EQ(errors.count(), refused) << c.what;
        if (!c.valid) {
            EXPECT_EQ(errorOf(errors, refused - 1),
                      QStringLiteral("Please enter value between 512 Bytes (1 Sector) and 1 MB (2048 Sectors)"))
                << c.what;
        }
    }

    CRegionsModel unknown(1, none);
    QSignalSpy unknownErrors(&unknown, &CRegionsModel::onError);
    EXPECT_FALSE(unknown.isValidRegion(0, 512)) << "a drive of unknown size accepts no region";
    EXPECT_FALSE(unknown.addRegion(0, 512).isValid());
    // One error from the direct check and one from addRegion, which refuses by returning an
    // invalid index.
    EXPECT_EQ(unknownErrors.count(), 2);
}

TEST_F(RegionsEditorTest, AddingMergesAndTheTableShowsBothForms)
{
    RegionList initial;
    initial.Add(IoRegion{0, 1024});
    CRegionsModel model(0, initial);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Offset"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    const QModelIndex added = model.addRegion(8192, 2048);
    ASSERT_TRUE(added.isValid());
    EXPECT_EQ(added.row(), 1);
    EXPECT_EQ(added.column(), 0);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("8 KB (16 Sectors)"));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::EditRole).toString(), QStringLiteral("2 KB (4 Sectors)"));
    // 1024 + 7168 = 8192, so the new region fills the gap exactly and all three become 0 to 10240.
    model.addRegion(1024, 7168);  // touches both
    ASSERT_EQ(model.rowCount(), 1) << "touching regions join into one row";
    EXPECT_EQ(model.regions().At(0).start, 0);
    EXPECT_EQ(model.regions().At(0).length, 10240);
    // An index in the size column removes the whole row; the invalid index below must be harmless
    // on the empty model.
    model.removeRegion(model.index(0, 1));
    EXPECT_EQ(model.rowCount(), 0);
    model.removeRegion(QModelIndex());
}

TEST_F(RegionsEditorTest, EditsReadTheChangedFormAndRefuseWhatDoesNotFit)
{
    RegionList initial;
    initial.Add(IoRegion{4096, 4096});
    initial.Add(IoRegion{65536, 512});
    CRegionsModel model(0, initial);
    QSignalSpy errors(&model, &CRegionsModel::onError);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex start = model.index(0, 0), size = model.index(0, 1);

    EXPECT_FALSE(model.setData(size, QString(), Qt::EditRole)) << "an empty text is ignored";
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(model.setData(size, QStringLiteral("8 KB"), Qt::DisplayRole)) << "only the edit role edits";

    // The cell held 4 KB (8 Sectors). Only the sector count differs, so it wins: 16 * 512 = 8192
    // bytes.
    EXPECT_TRUE(model.setData(size, QStringLiteral("4 KB (16 Sectors)"), Qt::EditRole)) << "the sector form changed";
    EXPECT_EQ(model.regions().At(0).length, 8192);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model.setData(start, QStringLiteral("0x2000"), Qt::EditRole));
    EXPECT_EQ(model.regions().At(0).start, 8192);

    EXPECT_FALSE(model.setData(size, QStringLiteral("many"), Qt::EditRole));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errorOf(errors, 0), QStringLiteral("Please enter a valid integer value."));
    EXPECT_FALSE(model.setData(size, QStringLiteral("100 Bytes"), Qt::EditRole));
    // 8 EB is already 2^63 bytes, so this value does not fit a signed 64-bit count.
    EXPECT_FALSE(model.setData(size, QStringLiteral("8191 EB"), Qt::EditRole)) << "far beyond the drive";
    // 1020 KB lies inside the drive, but with the current 8 KB size the end would be 1028 KB, past
    // 1024 KB.
    EXPECT_FALSE(model.setData(start, QStringLiteral("1020 KB"), Qt::EditRole)) << "start + size past the end";
    ASSERT_EQ(errors.count(), 4);
    EXPECT_TRUE(errorOf(errors, 3).startsWith(QStringLiteral("Please enter value between")));
    EXPECT_EQ(model.regions().At(0).start, 8192);
    EXPECT_EQ(model.regions().At(0).length, 8192);

    // An edit that runs into the next region joins them: the list stays
    // sorted and merged.
    EXPECT_TRUE(model.setData(size, QStringLiteral("56 KB"), Qt::EditRole));
    // 8192 + 57344 = 65536, just where the second region starts, so touching is enough to join.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.regions().At(0).start, 8192);
    EXPECT_EQ(model.regions().At(0).length, 65536 + 512 - 8192);
}

TEST_F(RegionsEditorTest, TheViewOffersRemoveOnACell)
{
    RegionList initial;
    initial.Add(IoRegion{0, 4096});
    initial.Add(IoRegion{16384, 1536});
    CRegionsModel model(0, initial);
    CRegionsView view;
    view.setModel(&model);
    QObject::connect(&view, &CRegionsView::deleteRegion, &model, &CRegionsModel::removeRegion);
    view.resize(420, 220);
    view.show();
    EXPECT_GE(view.minimumHeight(), 200);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.removeAction()->text(), QStringLiteral("Remove"));
    // The position decides both the returned index and whether Remove is enabled.
    const QModelIndex second = view.updateActions(view.visualRect(model.index(1, 1)).center());
    EXPECT_TRUE(view.removeAction()->isEnabled());
    EXPECT_EQ(second.row(), 1);
    view.updateActions(QPoint(5, 190));
    EXPECT_FALSE(view.removeAction()->isEnabled()) << "below the rows";
    view.resizeColumnToContents(0);
    EXPECT_FALSE(qm_testing::grabWidget(&view).isEmpty());
    // The view only emits the request; the connected model removes the row before emit returns.
    emit view.deleteRegion(second);
    EXPECT_EQ(model.rowCount(), 1);
}

}  // namespace
