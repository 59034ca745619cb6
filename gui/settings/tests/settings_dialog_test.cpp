/*
 * Drives the settings dialog and its six pages against state the test sets up beforehand:
 * process-wide controls, a fake memory status, stored parameters and installed file types. A page
 * reads its values when first shown, tracks whether they differ from the stored ones, and writes
 * them back only on save. The dialog ties the pages together: its Apply button follows their
 * modified state, and it saves nothing while one page refuses its values. Most tests call the
 * slots directly and then read the parameters, the memory control, the trace flags or the engine
 * configuration to see what arrived there. As that state outlives a single test, the fixture puts
 * the controls, flags and feature bits back after each one.
 */
#include "gui/settings/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "engine/objects/engine_config.h"
#include "engine/runtime/trace_flags.h"
#include "gui/app/command_line_options.h"
#include "gui/app/memory_figures.h"
#include "gui/app/param_store.h"
#include "gui/fsview/user_file_type_registrar.h"
#include "gui/settings/edit_file_types_dlg.h"
#include "gui/settings/file_types_model.h"
#include "gui/settings/file_types_page_tab.h"
#include "gui/settings/file_types_widget.h"
#include "gui/settings/memory_usage_page_tab.h"
#include "gui/settings/settings_pages.h"
#include "gui/settings/tests/file_types_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/pattern_editor.h"
#include "platform/win32/module_api.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace settings;
using IdSet = QSet<unsigned int>;

// Round totals make the percentages below easy to follow: half of 8 GiB is 4 GiB, which the memory
// page shows as "50% of 8 GB". The virtual total is so large that a few GiB of it come to 0
// percent.
constexpr uint64_t kPhysical = 8ull << 30;
constexpr uint64_t kVirtual = 128ull << 40;

// Stands in for the system's memory query. It fills the totals and the available amounts only; the
// remaining members, dwMemoryLoad among them, keep what the caller put there.
BOOL fakeStatus(MEMORYSTATUSEX* status) noexcept
{
    status->ullTotalPhys = kPhysical;
    status->ullAvailPhys = kPhysical / 2;
    status->ullTotalPageFile = 2ull << 30;
    status->ullAvailPageFile = 1ull << 30;
    status->ullTotalVirtual = kVirtual;
    status->ullAvailVirtual = kVirtual - (1ull << 30);
    return TRUE;
}

// SetUp copies each process-wide value before it changes it, and TearDown writes the copies back.
// The starting point is thus fixed for each test: memory control on, kind 1, limit 4 GiB, trace
// bit 0 clear and no file system feature disabled.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        types_fixture::install();
        setMemoryStatusFunctionForTest(fakeStatus);
        // The control is the process's: a drive task of a later test checks
        // memory against it, so its values are put back afterwards.
        CMemoryUsageControl& control = memoryUsageControl();
        savedControl = {control.enabled(), control.kind(), control.limit()};
        control.setEnabled(true);
        control.setKind(1);
        control.setLimit(kPhysical / 2);
        savedTrace = GetTraceFlags();
        // Only bit 0 is cleared, the one the main page shows as Debug Mode, so that this box
        // starts unticked; the other trace flags stay as they were.
        SetTraceFlags(savedTrace & ~1);
        savedFeatures = GetEngineConfig()->fsDisableFeatures.load();
        GetEngineConfig()->fsDisableFeatures.store(0);
    }
    void TearDown() override
    {
        CMemoryUsageControl& control = memoryUsageControl();
        control.setEnabled(savedControl.enabled);
        control.setKind(savedControl.kind);
        control.setLimit(savedControl.limit);
        SetTraceFlags(savedTrace);
        GetEngineConfig()->fsDisableFeatures.store(savedFeatures);
        // The entry points come back before the memory figures are reset, so figures worked out
        // after this no longer see the function that FiveTabsWithoutTheMemoryStatus reported as
        // missing.
        ResetEntryPointOverridesForTest();
        resetMemoryFiguresForTest();
        types_fixture::uninstall();
    }
    static CParamStore& params() { return CParamStore::instance(); }
    // Gives null when the dialog has no page for the id, or when the page is of another class than
    // P, so id and class must be named as a matching pair.
    template <typename P>
    static P* pageOf(CSettingsDialog& dialog, int id)
    {
        return dynamic_cast<P*>(dialog.page(id));
    }
    uint8_t savedTrace = 0;
    uint32_t savedFeatures = 0;
    struct {
        bool enabled;
        int kind;
        uint64_t limit;
    } savedControl{};
};

// Page ids count from 1 and tab indexes from 0, so the six pages are asked for as 1 to 6 while
// their tabs are 0 to 5. The value 77 is typed but never saved: finding it again after a change of
// tabs shows that the second showing did not read the parameters anew.
TEST_F(SettingsDialogTest, PagesLoadOnFirstShowOnly)
{
    CSettingsDialog dialog(nullptr, kLogPage);
    ASSERT_EQ(dialog.tabs()->count(), 6);
    const QStringList titles = {"Main", "File Systems", "Log", "Known File Types", "Bad Sectors", "Memory Usage"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dialog.tabs()->tabText(i), titles[i]);
    EXPECT_EQ(dialog.tabs()->currentIndex(), 2);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    for (int id = 1; id <= 6; ++id) EXPECT_EQ(dialog.page(id)->isLoaded(), id == kLogPage) << id;
    auto* log = pageOf<CLogPageTab>(dialog, kLogPage);
    log->maxMessages()->setValue(77);  // not reloaded when shown again
    dialog.tabs()->setCurrentIndex(0);
    EXPECT_TRUE(dialog.page(kMainPage)->isLoaded());
    dialog.tabs()->setCurrentIndex(2);
    EXPECT_EQ(log->maxMessages()->value(), 77);
    EXPECT_FALSE(dialog.page(kBadSectorsPage)->isLoaded());

    // An id that belongs to no page opens the first tab.
    CSettingsDialog unknown(nullptr, 99);
    EXPECT_EQ(unknown.tabs()->currentIndex(), 0);
}

// Opened at its own size, the dialog shows the whole row of tabs, none cut
// and no scroll buttons.
TEST_F(SettingsDialogTest, OpensWideEnoughForItsTabs)
{
    CSettingsDialog dialog(nullptr, 0);
    dialog.show();
    // Lets the show and layout events run first, because the tab rectangles read below depend on
    // the final size.
    QApplication::processEvents();
    QTabBar* bar = dialog.tabs()->tabBar();
    // QRect::right() is the last column inside the rectangle, not the one after it. In a bar 600
    // pixels wide the last tab may therefore end at 599 at most, hence the width less one.
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_LE(bar->tabRect(i).right(), bar->width() - 1) << bar->tabText(i).toStdString();
    EXPECT_GE(dialog.width(), bar->sizeHint().width());
    qm_testing::grabWidget(&dialog, QStringLiteral("CSettingsDialog"));
}

TEST_F(SettingsDialogTest, FiveTabsWithoutTheMemoryStatus)
{
    // All three steps are needed before the dialog is built: the entry point is reported missing,
    // the fixture's fake is taken out so that it cannot answer instead, and the figures are reset
    // so that none from before are used. The page is then left out altogether, and page() answers
    // null for its id.
    ASSERT_TRUE(SetEntryPointMissingForTest("kernel32.dll", "GlobalMemoryStatusEx", true));
    setMemoryStatusFunctionForTest(nullptr);
    resetMemoryFiguresForTest();
    CSettingsDialog dialog(nullptr, 0);
    EXPECT_EQ(dialog.tabs()->count(), 5);
    EXPECT_EQ(dialog.page(kMemoryUsagePage), nullptr);
}

// The modified signal marks a change of state, not each edit. Ticking Debug Mode gives the first
// signal, Forensic Mode adds none in either direction because Debug Mode still differs, and
// unticking Debug Mode gives the second.
TEST_F(SettingsDialogTest, ApplyFollowsWhetherAPageDiffers)
{
    CSettingsDialog dialog(nullptr, kMainPage);
    auto* main = pageOf<CMainPageTab>(dialog, kMainPage);
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    QSignalSpy modified(main, &CBasePageTab::modified);
    main->debugMode()->setChecked(true);
    EXPECT_TRUE(dialog.applyButton()->isEnabled());
    main->forensicMode()->setChecked(true);  // still modified: no second signal
    EXPECT_EQ(modified.count(), 1);
    main->forensicMode()->setChecked(false);
    main->debugMode()->setChecked(false);
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    EXPECT_EQ(modified.count(), 2);

    main->debugMode()->setChecked(true);
    dialog._onApply();
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    EXPECT_TRUE(params().getBool(param_id::kDebugMode));
    EXPECT_EQ(GetTraceFlags() & 1, 1);
    // Loaded again, the page shows the trace bit.
    CMainPageTab again;
    // A page made without a dialog has to be loaded by hand. This one has seen none of the edits
    // above, so its tick can come only from what Apply wrote.
    again.load();
    EXPECT_TRUE(again.debugMode()->isChecked());
}

// Two pages are changed and only the second is refused. The dialog must ask all pages before it
// saves the first; otherwise Debug Mode would be stored even though the memory page then stops the
// whole save.
TEST_F(SettingsDialogTest, AFailingPageSavesNoneAndIsShown)
{
    CSettingsDialog dialog(nullptr, kMainPage);
    pageOf<CMainPageTab>(dialog, kMainPage)->debugMode()->setChecked(true);
    dialog.tabs()->setCurrentIndex(5);
    auto* memory = pageOf<CMemoryUsagePageTab>(dialog, kMemoryUsagePage);
    memory->sizeEditor()->lineEdit()->setText(QStringLiteral("100"));
    // The text is set from code, so the page is told of the edit by a direct call to its slot.
    memory->_onValueEdited(100);
    EXPECT_TRUE(memory->isModified());
    dialog.tabs()->setCurrentIndex(0);
    {
        qm_testing::ModalBoxAnswerer answerer;
        // Answering No to the warning makes the memory page fail its validation, and that keeps
        // the dialog open.
        answerer.expect(QStringLiteral("might be too low"), QMessageBox::No);
        dialog._onAccepted();
    }
    // The dialog was on the first tab when it was accepted; it moves to the page that refused, so
    // the user sees what has to be corrected.
    EXPECT_EQ(dialog.tabs()->currentIndex(), 5);
    EXPECT_FALSE(params().getBool(param_id::kDebugMode));
    EXPECT_EQ(memoryUsageControl().limit(), kPhysical / 2);
    EXPECT_TRUE(dialog.applyButton()->isEnabled());
    EXPECT_EQ(dialog.result(), 0);
}

// Ticking the write box asks for confirmation at once, not on save. Cancel unticks it and leaves
// the page unmodified; only Ok lets the change stand, and the parameter is written by save().
TEST_F(SettingsDialogTest, MainPageEnableWriteWarningAndNotifications)
{
    // A value other than 0 counts as a remembered answer and enables the reset button. The click
    // sets it to 0 right away, with no save in between.
    params().setInt(17, 3);
    CMainPageTab page;
    page.load();
    EXPECT_TRUE(page.resetButton()->isEnabled());
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("YOU MUST BE ABSOLUTELY SURE"), QMessageBox::Cancel);
        page.enableWrite()->setChecked(true);
    }
    EXPECT_FALSE(page.enableWrite()->isChecked());
    EXPECT_FALSE(page.isModified());
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("YOU MUST BE ABSOLUTELY SURE"), QMessageBox::Ok);
        page.enableWrite()->setChecked(true);
    }
    EXPECT_TRUE(page.isModified());
    page.save();
    EXPECT_TRUE(params().getBool(181));
    page.resetButton()->click();
    EXPECT_EQ(params().getInt(17), 0);
    EXPECT_FALSE(page.resetButton()->isEnabled());

    CMainPageTab none;  // every remembered answer at 0
    none.load();
    EXPECT_FALSE(none.resetButton()->isEnabled());
}

// The feature word goes 0x2000, 0x107000, 0x100000. Bit 0x2000 alone is enough to show the
// minimize box ticked, and saving with the box ticked completes the group to 0x7000.
TEST_F(SettingsDialogTest, FileSystemsPageFeatureBits)
{
    GetEngineConfig()->fsDisableFeatures.store(0x2000);
    CFileSystemsPageTab page;
    page.load();
    EXPECT_TRUE(page.minimizeAccess()->isChecked());
    EXPECT_FALSE(page.showDeletedEmpty()->isChecked());
    EXPECT_FALSE(page.computeModified());
    page.showDeletedEmpty()->setChecked(true);
    page.disableSorting()->setChecked(true);
    EXPECT_TRUE(page.isModified());
    page.save();
    EXPECT_EQ(GetEngineConfig()->fsDisableFeatures.load(), 0x107000u);
    EXPECT_TRUE(params().getBool(187));
    // Unticking the box clears the whole group 0x7000, including the 0x2000 that was there at the
    // start, and leaves bit 0x100000 alone.
    page.minimizeAccess()->setChecked(false);
    page.save();
    EXPECT_EQ(GetEngineConfig()->fsDisableFeatures.load(), 0x100000u);
}

TEST_F(SettingsDialogTest, BadSectorsPageAttemptsAndPattern)
{
    // A stored count of 0 or below is shown as 2. The page then differs from the parameter without
    // any edit, so computeModified() is true and a plain save writes the 2.
    for (int stored : {0, -1}) {
        params().setInt(176, stored);
        CBadSectorsPageTab page;
        page.load();
        EXPECT_EQ(page.readAttempts()->value(), 2);
        EXPECT_TRUE(page.computeModified());
        page.save();
        EXPECT_EQ(params().getInt(176), 2);
    }
    // Drops the 2 saved by the loop, so that the next page starts from the default parameters.
    params().resetForTest();
    CBadSectorsPageTab page;
    page.load();
    EXPECT_FALSE(page.isModified());
    EXPECT_EQ(page.patternEditor()->patternBytes(), QByteArray("\xe5"));
    // The stored default is "E5 " (upper case, trailing blank): the first
    // change marks the page modified even when undone.
    page.readAttempts()->setValue(5);
    page.readAttempts()->setValue(1);
    EXPECT_TRUE(page.isModified());
    // Saving writes the pattern in the editor's own form, "e5". Stored and shown text now agree,
    // which is why the page no longer counts as modified.
    page.save();
    EXPECT_EQ(params().getString(175), QStringLiteral("e5"));
    EXPECT_FALSE(page.computeModified());
}

TEST_F(SettingsDialogTest, LogPageParameters)
{
    CLogPageTab page;
    page.load();
    EXPECT_FALSE(page.saveToFile()->isChecked());
    EXPECT_FALSE(page.pathEdit()->isEnabled());
    ASSERT_EQ(page.boxes().size(), 10);
    // The boxes start ticked, so this click turns one kind of message off: parameter 46 becomes
    // false while 45, which belongs to a box left alone, stays true.
    page.boxes()[1]->click();  // "File System"
    page.maxMessages()->setValue(50);
    EXPECT_TRUE(page.isModified());
    EXPECT_TRUE(page.validate());  // no log file: the path is not checked
    page.save();
    EXPECT_FALSE(params().getBool(46));
    EXPECT_TRUE(params().getBool(45));
    EXPECT_EQ(params().getInt(42), 50);
    // The save above made the current values the stored ones. Ticking the file box is thus the
    // only difference, and unticking it brings the page back to unmodified.
    page.saveToFile()->click();
    EXPECT_TRUE(page.pathEdit()->isEnabled());
    EXPECT_TRUE(page.isModified());
    page.saveToFile()->click();
    EXPECT_FALSE(page.pathEdit()->isEnabled());
    EXPECT_FALSE(page.isModified());
}

// A log file named on the command line is written whatever parameter 40
// says (the log pane and the run's own log both write it): the box shows
// that, ticked, with the file, and neither can be changed here; saving the
// page's other values leaves the parameter as it was.
TEST_F(SettingsDialogTest, LogPageShowsTheCommandLineLogFile)
{
    // The options belong to the process. A destructor clears them even when an ASSERT leaves the
    // test early, so that no later test runs with a log file named.
    struct OptionsBack {
        ~OptionsBack() { CCommandLineOptions::instance().clearForTest(); }
    } optionsBack;
    const QString file = QDir(QString::fromLocal8Bit(qgetenv("TEST_TMPDIR"))).filePath(QStringLiteral("named.log"));
    ASSERT_EQ(CCommandLineOptions::instance().parse({QStringLiteral("quillmend"), QStringLiteral("-log"), file}), 0);
    // With the setting off, the ticked box seen below can come only from the command line.
    params().setBool(40, false);
    {
        CSettingsDialog dialog(nullptr, kLogPage);
        dialog.resize(560, 460);
        auto* page = pageOf<CLogPageTab>(dialog, kLogPage);
        EXPECT_TRUE(page->saveToFile()->isChecked());
        EXPECT_FALSE(page->saveToFile()->isEnabled());
        EXPECT_FALSE(page->pathEdit()->isEnabled());
        EXPECT_EQ(virtualPathString(page->pathEdit()->currentPath()), file);
        EXPECT_FALSE(dialog.applyButton()->isEnabled()) << "nothing to apply";
        EXPECT_TRUE(page->validate());
        qm_testing::grabWidget(&dialog, QStringLiteral("CSettingsDialog_Log_command_line"));
        // A second, unrelated value makes the page modified, so that Apply really saves it; the
        // check on parameter 40 would mean little if nothing were written.
        page->maxMessages()->setValue(77);
        ASSERT_TRUE(dialog.applyButton()->isEnabled());
        dialog._onApply();
        EXPECT_EQ(params().getInt(42), 77);
        EXPECT_FALSE(params().getBool(40)) << "the command line's file is no setting of the page";
    }
    CCommandLineOptions::instance().clearForTest();
    CSettingsDialog dialog(nullptr, kLogPage);
    auto* page = pageOf<CLogPageTab>(dialog, kLogPage);
    EXPECT_FALSE(page->saveToFile()->isChecked()) << "without -log the box shows the setting again";
    EXPECT_TRUE(page->saveToFile()->isEnabled());
}

// Follows one page through a chain of edits, so the order of the steps matters: the size, the
// memory type and the last saved limit carry over from each part to the next.
TEST_F(SettingsDialogTest, MemoryPageOnAFakeMemoryStatus)
{
    CMemoryUsagePageTab page;
    page.load();
    EXPECT_TRUE(page.automaticButton()->isChecked());
    EXPECT_EQ(page.typeList()->currentIndex(), 1);
    EXPECT_EQ(page.slider()->value(), 50);
    EXPECT_EQ(page.percentLabel()->text(), QStringLiteral("50% of 8 GB"));
    EXPECT_FALSE(page.isModified());

    // The slider sets the size; a typed size moves the slider (truncated).
    page.slider()->setValue(25);
    i64 size = 0;
    ASSERT_TRUE(page.sizeEditor()->number(&size));
    EXPECT_EQ(uint64_t(size), kPhysical / 4);
    page.sizeEditor()->setNumber(qint64(3ull << 30));
    // 3 GiB of 8 GiB is 37.5 percent, shown as 37. The size must stay at 3 GiB: worked out again
    // from the slider it would shrink to 37 percent, about 2.96 GiB.
    page._onValueEdited(qint64(3ull << 30));
    EXPECT_EQ(page.slider()->value(), 37);
    ASSERT_TRUE(page.sizeEditor()->number(&size));
    EXPECT_EQ(uint64_t(size), 3ull << 30);
    EXPECT_TRUE(page.isModified());

    // Virtual memory keeps the size, the slider shows its share of the new
    // total.
    page.typeList()->setCurrentIndex(0);
    ASSERT_TRUE(page.sizeEditor()->number(&size));
    EXPECT_EQ(uint64_t(size), 3ull << 30);
    page.typeList()->setCurrentIndex(1);
    EXPECT_EQ(page.slider()->value(), 37);
    page.typeList()->setCurrentIndex(0);
    // 3 GiB of 128 TiB is about 0.002 percent, so the slider stands at 0 although the size is
    // unchanged.
    EXPECT_EQ(page.slider()->value(), int(double(3ull << 30) * 100.0 / double(kVirtual)));

    // The warning comes at exactly 256 MiB and not one byte above.
    struct Case {
        qint64 size;
        bool asks;
        QMessageBox::StandardButton answer;
        bool valid;
    };
    const Case cases[] = {{268435456, true, QMessageBox::Yes, true},
                          {268435456, true, QMessageBox::No, false},
                          {268435457, false, QMessageBox::NoButton, true}};
    for (const Case& c : cases) {
        // Typed in bytes, so that the editor holds the exact number.
        page.sizeEditor()->unitCombo()->setCurrentIndex(0);
        page.sizeEditor()->lineEdit()->setText(QString::number(c.size));
        ASSERT_TRUE(page.sizeEditor()->number(&size));
        ASSERT_EQ(size, c.size);
        // Made anew for each case, so an answer from one case cannot serve the next. The third
        // case prepares none, as no question is expected there.
        qm_testing::ModalBoxAnswerer answerer;
        if (c.asks) answerer.expect(QStringLiteral("might be too low"), c.answer);
        EXPECT_EQ(page.validate(), c.valid) << c.size;
    }
    // The editor still holds the size of the last case, 268435457, and this is what gets saved.
    page.save();
    EXPECT_EQ(memoryUsageControl().limit(), 268435457u);
    // A size that does not read is refused (the editor says why) and not
    // saved.
    page.sizeEditor()->lineEdit()->setText(QStringLiteral("lots"));
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QString(), QMessageBox::Ok);
        EXPECT_FALSE(page.validate());
    }
    // save() does not rely on validate() having been called: with unreadable text it leaves the
    // old limit in place.
    page.save();
    EXPECT_EQ(memoryUsageControl().limit(), 268435457u);
    // Puts a readable size back, so that the checks on disabling start from a valid page.
    page.sizeEditor()->unitCombo()->setCurrentIndex(0);
    page.sizeEditor()->lineEdit()->setText(QStringLiteral("268435457"));
    EXPECT_EQ(memoryUsageControl().kind(), 0);
    EXPECT_EQ(params().getInt64(param_id::kMucMemAmount), 268435457);

    // Disabled: the controls grey, and saving stores only "enabled".
    page.disableButton()->setChecked(true);
    EXPECT_FALSE(page.sizeEditor()->isEnabled());
    EXPECT_FALSE(page.slider()->isEnabled());
    EXPECT_FALSE(page.typeList()->isEnabled());
    EXPECT_FALSE(page.percentLabel()->isEnabled());
    // A disabled list can still be changed from code. Kind 1 is chosen here and kind 0 is found
    // after the save, which shows that the type was not written.
    page.typeList()->setCurrentIndex(1);
    page.save();
    EXPECT_FALSE(memoryUsageControl().enabled());
    EXPECT_EQ(memoryUsageControl().kind(), 0);
    EXPECT_EQ(memoryUsageControl().limit(), 268435457u);
    EXPECT_FALSE(params().getBool(param_id::kMucEnabled));
}

// SetUp stores kind 1, so index 1 is the choice that matches the control and index 0 the one that
// differs.
TEST_F(SettingsDialogTest, MemoryPageTypeChoiceMarksModifiedUntilChosenBack)
{
    CMemoryUsagePageTab page;
    page.load();
    page.typeList()->setCurrentIndex(0);
    EXPECT_TRUE(page.isModified());
    page.typeList()->setCurrentIndex(1);
    EXPECT_FALSE(page.isModified());
}

TEST_F(SettingsDialogTest, KnownFileTypesPageResetCancelAndApply)
{
    using namespace types_fixture;
    CKnownFileTypesStore& store = CKnownFileTypesStore::instance();
    // The two sets hold departures from the defaults: the first lists types switched on, the
    // second types switched off. Resetting therefore unticks kPlain4 and ticks kPlain3.
    params().setSet(param_id::kFileTypesChecked, IdSet{kPlain4});
    params().setSet(param_id::kFileTypes, IdSet{kPlain3});
    store.loadFromParams();
    const IdSet stored = enabled();
    {
        CSettingsDialog dialog(nullptr, kFileTypesPage);
        auto* page = pageOf<CFileTypesPageTab>(dialog, kFileTypesPage);
        page->_onReset();
        EXPECT_EQ(page->widget()->typeItem(kPlain4)->checkState(), Qt::Unchecked);
        EXPECT_EQ(page->widget()->typeItem(kPlain3)->checkState(), Qt::Checked);
        EXPECT_TRUE(page->isModified());
        EXPECT_FALSE(page->resetButton()->isEnabled());
        // Reset changes only the tree. The store keeps its types until Apply, so rejecting the
        // dialog has nothing to undo.
        EXPECT_EQ(enabled(), stored);
        dialog.reject();
    }
    EXPECT_EQ(enabled(), stored);
    {
        CSettingsDialog dialog(nullptr, kFileTypesPage);
        auto* page = pageOf<CFileTypesPageTab>(dialog, kFileTypesPage);
        page->_onReset();
        dialog._onApply();
    }
    // The parameters are compared next, so the store has to write its present state into them
    // first.
    store.saveToParams();
    // kDep2 is checked with its base when the tree loads.
    EXPECT_EQ(params().getSet(param_id::kFileTypesChecked), IdSet{kDep2});
    EXPECT_TRUE(params().getSet(param_id::kFileTypes).isEmpty());

    CFileTypesPageTab page;
    page.load();
    page._onSelectAll();
    EXPECT_FALSE(page.selectAllButton()->isEnabled());
    EXPECT_TRUE(page.clearAllButton()->isEnabled());
}

// The Known File Types page opens the editor of the user's own types on the
// file parameter 179 names; what the editor saves is registered with the
// engine at once and shows in the page's tree.
TEST_F(SettingsDialogTest, KnownFileTypesPageEditsTheUsersFileTypes)
{
    // The engine knows a user's type by the id from the file with the top bit set: 50001 (0xC351)
    // becomes 0x8000C351. The second id is the one the editor gives to the type created below, the
    // next after 50001.
    constexpr unsigned kFirst = 50001u | 0x80000000u;
    constexpr unsigned kAdded = 50002u | 0x80000000u;
    testsupport::ScratchDir dir("qm-user-types-page");
    const QString path = QString::fromStdString(dir.File("types.xml"));
    {
        // The inner block closes the file, so its whole text is on disk before the registration
        // reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<FileTypeList version="2.0">
 <FileType id="50001" group="Scans" description="Quill scan" extension="qsc" features="">
  <Begin combine="AND"><Signature offset="0">QMUSRSIG</Signature></Begin>
 </FileType>
</FileTypeList>)");
    }
    params().setString(kUserFileTypesFileParam, path);
    ASSERT_TRUE(registerUserFileTypesFromParameters());

    CSettingsDialog dialog(nullptr, kFileTypesPage);
    auto* page = pageOf<CFileTypesPageTab>(dialog, kFileTypesPage);
    ASSERT_NE(page->editUserTypesButton(), nullptr);
    EXPECT_EQ(page->editUserTypesButton()->text(), QStringLiteral("User's File Types..."));
    dialog.show();
    EXPECT_NE(page->widget()->typeItem(kFirst), nullptr);
    EXPECT_EQ(page->widget()->typeItem(kAdded), nullptr);

    QString openedOn;
    int typesShown = -1;
    // Queued before the click, because the click does not return while the editor is open; the
    // timer fires inside the editor's own event loop. If no editor came up, openedOn stays empty
    // and the checks after the click fail.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<CEditFileTypesDlg*>(QApplication::activeModalWidget());
        if (editor == nullptr) return;
        openedOn = virtualPathString(editor->file());
        typesShown = editor->model()->rowCount(QModelIndex());
        editor->_onCreateFileType();
        editor->descriptionField()->setText(QStringLiteral("Added scan"));
        editor->_onDescriptionChanged(QStringLiteral("Added scan"));
        editor->_onSave();
        qm_testing::grabWidget(editor, QStringLiteral("CEditFileTypesDlg_fromSettings"));
        // Ends the modal loop; without it the click below would never return.
        editor->_onClose();
    });
    page->editUserTypesButton()->click();
    EXPECT_EQ(openedOn, path);
    EXPECT_EQ(typesShown, 1);
    EXPECT_EQ(params().getString(kUserFileTypesFileParam), path);
    EXPECT_NE(FindFileType(kFirst), nullptr);
    ASSERT_NE(FindFileType(kAdded), nullptr) << "the saved type reached the engine";
    ASSERT_NE(page->widget()->typeItem(kAdded), nullptr) << "and the page's tree";
    EXPECT_EQ(page->widget()->typeItem(kFirst)->checkState(), Qt::Checked) << "user types count as switched on";
    // The new type was registered through the editor and not through a tick in the tree, so the
    // page has nothing of its own to apply.
    EXPECT_FALSE(page->isModified());
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("CSettingsDialog_KnownFileTypesUser")).isEmpty());

    // Without a file named, the editor opens on none and nothing changes
    // when it closes unsaved.
    params().setString(kUserFileTypesFileParam, QString());
    bool openedOnNone = false;
    // Needed once more, as the first timer fired only once.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<CEditFileTypesDlg*>(QApplication::activeModalWidget());
        if (editor == nullptr) return;
        openedOnNone = editor->file() == nullptr;
        editor->_onClose();
    });
    page->editUserTypesButton()->click();
    EXPECT_TRUE(openedOnNone);
    EXPECT_TRUE(params().getString(kUserFileTypesFileParam).isEmpty());
    dialog.reject();
}

TEST_F(SettingsDialogTest, Screenshots)
{
    CSettingsDialog dialog(nullptr, kMainPage);
    dialog.resize(560, 460);
    // In tab order, one name for each tab. The loop runs over the tabs, so a new page needs a name
    // here too.
    const char* const names[] = {"Main", "FileSystems", "Log", "KnownFileTypes", "BadSectors", "MemoryUsage"};
    for (int i = 0; i < dialog.tabs()->count(); ++i) {
        dialog.tabs()->setCurrentIndex(i);
        // The file types stand in a tree; it is opened out so that the picture shows the types and
        // not just their groups.
        if (i == 3) pageOf<CFileTypesPageTab>(dialog, kFileTypesPage)->widget()->view()->expandAll();
        EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("CSettingsDialog_") + names[i]).isEmpty());
    }
}

}  // namespace
