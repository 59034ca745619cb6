/*
 * Exercises the list that holds one provider per usable computer, and the two widgets that let the
 * user pick from it, over fake VFS objects in a hand-filled container. An object index given to
 * the list decides which provider is current at first. Chosen folders pass from one list to the
 * next through the CFolderMemory singleton, so the fixture empties it around each test. The
 * widgets read the current provider from the list and report a choice through the setProvider
 * signal, leaving it to the receiver to change the list.
 */
#include "gui/vfs/irvfs_providers_list.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>

#include "gui/drives/drive_list_manager.h"
#include "gui/testing/grab.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/virtual_path.h"
#include "gui/vfs/tests/vfs_test_support.h"

namespace {

using namespace vfs_test;

// The local computer, an image shown as a computer, two remote computers
// and a drive of the second remote one.
class EngineProvidersListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs::CFolderMemory::instance().clearForTest();
        localVfs = new CFakeVfs();
        alphaVfs = new CFakeVfs();
        // Extra references let the tests change the fakes' entries between lists and keep both
        // pointers usable until TearDown().
        localVfs->AddRefInterface(static_cast<IRVfs*>(localVfs));
        alphaVfs->AddRefInterface(static_cast<IRVfs*>(alphaVfs));
        // The indexes are asserted because the tests use them as plain numbers: 2 is alpha, 3 is
        // beta, and 4 is a drive whose computer list names 3.
        ASSERT_EQ(computers.add(1, nullptr, {}, localVfs), 0);
        ASSERT_EQ(computers.add(3, u"image.ksm", {}, new CFakeVfs()), 1);
        ASSERT_EQ(computers.add(2, u"alpha", {}, alphaVfs), 2);
        ASSERT_EQ(computers.add(2, u"beta", {}, new CFakeVfs()), 3);
        ASSERT_EQ(computers.add(-1, nullptr, {3}), 4);
    }
    void TearDown() override
    {
        localVfs->Release();
        alphaVfs->Release();
        vfs::CFolderMemory::instance().clearForTest();
    }
    // An objectIndex of -1 expresses no preference.
    ProvidersListPtr build(int objectIndex)
    {
        return vfs::makeEngineProvidersList(nullptr, computers.container.get(), objectIndex);
    }

    ComputerContainer computers;
    CFakeVfs* localVfs = nullptr;
    CFakeVfs* alphaVfs = nullptr;
};

// Keeps the order of the list, since positions are what the index calls and the widgets work with.
QStringList Names(const ProvidersListPtr& list)
{
    QStringList names;
    for (uint64_t i = 0; i < list->count(); ++i) names << list->at(i)->name();
    return names;
}

TEST_F(EngineProvidersListTest, OneProviderPerLocalOrRemoteComputerAndThePreferredOneCurrent)
{
    ProvidersListPtr list = build(-1);
    // The image and the drive get no provider, so positions and computer ids drift apart: beta is
    // at position 2 but has id 3.
    EXPECT_EQ(Names(list),
              (QStringList{QStringLiteral("Local Computer"), QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_TRUE(list->isCurrentLocal());
    EXPECT_EQ(list->currentComputerId(), 0);
    EXPECT_EQ(list->at(2)->computerId(), 3);

    // Object 4 leads to computer 3, which is beta, and beta's position in the list is 2.
    ProvidersListPtr fromDrive = build(4);  // a drive of beta
    EXPECT_EQ(fromDrive->currentIndex(), 2);
    EXPECT_FALSE(fromDrive->isCurrentLocal());
    EXPECT_EQ(build(2)->currentIndex(), 0);  // a computer has no computers of its own: the local one

    // A null container gives an empty list, not a null pointer.
    EXPECT_EQ(vfs::makeEngineProvidersList(nullptr, nullptr, -1)->count(), 0u);

    // A local computer without a VFS of its own works on the OS mount
    // points; its id -3 matches no index, so the first provider stays current.
    ComputerContainer plain;
    // The remote computer is added first on purpose. The local one then sits at position 1, so a
    // current index of 0 shows that it was not picked.
    plain.add(2, u"gamma", {}, new CFakeVfs());
    plain.add(1, nullptr, {});
    ProvidersListPtr fallback = vfs::makeEngineProvidersList(nullptr, plain.container.get(), -1);
    ASSERT_EQ(fallback->count(), 2u);
    EXPECT_EQ(fallback->at(1)->computerId(), vfs::kOsVfsComputerId);
    EXPECT_EQ(fallback->currentIndex(), 0);
}

TEST_F(EngineProvidersListTest, FoldersAreRememberedFromOneListForTheNext)
{
    // A remembered folder is applied only if it still exists, so the fake has to know it.
    alphaVfs->entries[u"C:/work"] = FakeEntry();
    {
        // The inner scope matters: the folders are remembered when this list is destroyed, which
        // has to happen before the second one is built.
        ProvidersListPtr first = build(-1);
        first->setCurrentIndex(1);
        first->setCurrentPath(QStringLiteral("C:\\work"), true);
    }
    ProvidersListPtr second = build(-1);
    EXPECT_EQ(second->currentItemAt(1).folderPath, QStringLiteral("C:/work/"));
    // No folder was chosen for the local provider, so it has none to restore.
    EXPECT_TRUE(second->currentItemAt(0).folderPath.isEmpty());
    second.release();  // remembers again
    alphaVfs->entries.erase(u"C:/work");
    ProvidersListPtr third = build(-1);
    EXPECT_EQ(third->currentItemAt(1).flags, 0);  // gone: not applied
}

TEST_F(EngineProvidersListTest, FromProviderIdFindsTheComputerOfTheDriveList)
{
    if_ptr<IRDriveArray> array(CreateDriveArray());
    // The manager is a singleton that outlives this test, so the array is taken out again below
    // before it goes out of scope. The check between is an EXPECT, which lets that last line run
    // even on failure.
    CDriveListManager::instance().setDriveArrayForTest(array.get());
    EXPECT_FALSE(VirtualPath::fromProviderId(QStringLiteral("Local Computer"), QStringLiteral("/tmp")));
    CDriveListManager::instance().setDriveArrayForTest(nullptr);
}

TEST_F(EngineProvidersListTest, PlainSelectorListsProvidersByName)
{
    ProvidersListPtr list = build(-1);
    vfs::CProvidersSelectionWidget selector;
    // A null list is refused, while an empty one, as at the end of this test, is accepted and
    // gives index -1.
    EXPECT_FALSE(selector.init(ProvidersListPtr(), QString()));
    ASSERT_TRUE(selector.init(list, QStringLiteral("Computer:")));
    QComboBox* combo = selector.comboBox();
    ASSERT_EQ(combo->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(combo->itemData(i).toInt(), i);
    EXPECT_EQ(selector.currentProviderIndex(), 0);
    QSignalSpy chosen(&selector, SIGNAL(setProvider(int)));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it itself.
    emit combo->activated(1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
    EXPECT_EQ(list->currentIndex(), 0);  // the dialog changes it, not the selector
    selector.resize(selector.sizeHint().width() + 120, selector.sizeHint().height());
    EXPECT_FALSE(qm_testing::grabWidget(&selector).isEmpty());

    vfs::CProvidersSelectionWidget empty;
    ASSERT_TRUE(empty.init(vfs::makeProvidersList(), QString()));
    EXPECT_EQ(empty.comboBox()->count(), 0);
    EXPECT_EQ(empty.currentProviderIndex(), -1);
    // An empty caption creates no label at all.
    EXPECT_EQ(empty.findChildren<QLabel*>().size(), 0);
}

TEST_F(EngineProvidersListTest, ComputerSelectorSwitchesBetweenLocalAndRemote)
{
    ProvidersListPtr list = build(-1);
    vfs::CSelectTargetComputerWidget selector(false);
    ASSERT_TRUE(selector.init(list, QStringLiteral("Recover to:")));
    ASSERT_NE(selector.computerGroup(), nullptr);
    QComboBox* combo = selector.remoteCombo();
    // Only the two remote computers are in the combo box; the local one is reached through its own
    // button.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(selector.currentProviderIndex(), 0);
    QSignalSpy chosen(&selector, SIGNAL(setProvider(int)));
    // Selecting an entry while the local button is checked emits nothing. The click below then
    // reports provider 2, because beta is at position 1 in the combo box but the local computer
    // takes index 0 in the list.
    combo->setCurrentIndex(1);  // beta
    selector.computerGroup()->button(1)->click();
    EXPECT_TRUE(combo->isEnabled());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
    selector.resize(selector.sizeHint().width() + 80, selector.sizeHint().height());
    EXPECT_FALSE(qm_testing::grabWidget(&selector).isEmpty());
    selector.computerGroup()->button(0)->click();
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(chosen.at(1).at(0).toInt(), 0);

    list->setCurrentIndex(1);
    // Brings the widget in line with a list that was changed from outside: button 1 for remote,
    // and the combo entry whose data is provider 1, alpha.
    selector.showCurrentProvider();
    EXPECT_EQ(selector.computerGroup()->checkedId(), 1);
    EXPECT_EQ(combo->currentData().toInt(), 1);
    EXPECT_EQ(chosen.count(), 2);  // showing emits nothing
}

TEST_F(EngineProvidersListTest, ComputerSelectorWithOneProviderOrInFixedMode)
{
    ComputerContainer single;
    single.add(1, nullptr, {}, new CFakeVfs());
    ProvidersListPtr one = vfs::makeEngineProvidersList(nullptr, single.container.get(), -1);
    vfs::CSelectTargetComputerWidget lone(false);
    ASSERT_TRUE(lone.init(one, QStringLiteral("caption")));
    // With a single provider there is nothing to choose, so neither buttons nor a caption appear.
    EXPECT_EQ(lone.computerGroup(), nullptr);
    EXPECT_EQ(lone.findChildren<QLabel*>().size(), 0);
    EXPECT_EQ(lone.currentProviderIndex(), 0);
    // Has to cope with the missing button group.
    lone.showCurrentProvider();

    ProvidersListPtr list = build(-1);
    list->setCurrentIndex(1);
    // Fixed mode shows the current provider's name as a text and ignores the caption, so the
    // list's index has to be set before init().
    vfs::CSelectTargetComputerWidget fixed(true);
    ASSERT_TRUE(fixed.init(list, QStringLiteral("unused")));
    const QList<QLabel*> labels = fixed.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Target computer: alpha"));
    EXPECT_FALSE(fixed.init(ProvidersListPtr(), QString()));
}

}  // namespace
