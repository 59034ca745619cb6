/*
 * Checks the program-wide set of menu and tool bar actions against a table written by hand. The
 * fixture clears the global state, gives each test a fresh owner object and finds actions and
 * groups by name. A test first calls createMainActions() with that owner and only then uses the
 * accessors, which return null before. From there the tests compare properties with the table,
 * trigger the members of the exclusive groups, compare shortcuts with key codes, and switch the
 * language to German and back. Actions are children of their shared group and the groups are
 * children of the owner, so deleting the owner removes them all.
 */
#include "gui/widgets/main_actions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSet>
#include <QTranslator>
#include <QWidget>

#include <memory>

#include "gui/app/file_icon_provider.h"
#include "gui/app/product_texts.h"

namespace {

// The table as the program's users know it, written out apart from the
// code's own table: identifier, shared group, text, status tip, shortcut
// (portable text), icon name, checkable, menu role.
struct Expected {
    // Serves as the key, because texts repeat: "&Refresh" belongs to both actRefreshAll and
    // actRefreshCurrent. It must equal the name that rowName() makes from the QM_MAIN_ACTIONS
    // list.
    const char* id;
    // One of kGroupNames. It names the group that must be the action's parent, which stays so even
    // when an exclusive group lists the action instead.
    const char* group;
    // Compared with its & mnemonic marks. The "%1" of actAbout is filled with the product name
    // before the comparison.
    const char* text;
    // Empty means that the action must have an empty status tip, as with the "View as" actions.
    const char* tip;
    // Empty means no shortcut at all. The same keys may stand in more than one row: Ctrl+R belongs
    // to actRefreshSelected, actRefreshCurrent and actReopenDriveFiles.
    const char* shortcut;
    // The name handed to CFileIconProvider::actionIcon() for comparison. Empty means that the
    // action's icon must be null, and several rows may share one name, as "refresh" shows.
    const char* icon;
    // Tells whether the action can hold a check mark, not whether it starts with one: after
    // creation even the checkable actions must be unchecked.
    bool checkable;
    // TextHeuristicRole is the QAction default. The rows actSettings, actAbout and actExit differ,
    // since on macOS Qt uses these roles to place items in the application menu.
    QAction::MenuRole role;
};
// Rows are looked up by identifier, so their order here is not compared with the order in the
// code. An action added to the code is checked only once it has a row here, and then the counts 91
// and 98 in the first test must grow with it.
const Expected kExpected[] = {
    {"actRefreshAll", "driveActions", "&Refresh", "Refresh information on all drives", "", "refresh", false,
     QAction::TextHeuristicRole},
    {"actRefreshSelected", "driveActions", "Refresh Se&lected", "Refresh information on current drive", "Ctrl+R",
     "refresh", false, QAction::TextHeuristicRole},
    {"actRefreshCurrent", "driveActions", "&Refresh", "Refresh information on current drive", "Ctrl+R", "refresh",
     false, QAction::TextHeuristicRole},
    {"actOpenDriveFiles", "driveActions", "Open Drive &Files", "Open drive files", "F5", "opendrivefiles", false,
     QAction::TextHeuristicRole},
    {"actOpenByExtensions", "driveActions", "Extensions", "Open drive files sorted by Extensions", "", "", false,
     QAction::TextHeuristicRole},
    {"actOpenByCreationTime", "driveActions", "Creation Time", "Open drive files sorted by Creation time", "", "",
     false, QAction::TextHeuristicRole},
    {"actOpenByModificationTime", "driveActions", "Modification Time", "Open drive files sorted by Modification time",
     "", "", false, QAction::TextHeuristicRole},
    {"actOpenByAccessTime", "driveActions", "Access Time", "Open drive files sorted by Accessed time", "", "", false,
     QAction::TextHeuristicRole},
    {"actRecoverAll", "driveActions", "Recover &All Files...", "Recover All Files from Selected Drive", "", "recover",
     false, QAction::TextHeuristicRole},
    {"actScan", "driveActions", "&Scan...", "Scan drive for partitions", "", "scan", false, QAction::TextHeuristicRole},
    {"actSaveScanInfo", "driveActions", "Save Scan &Information...", "Save scan information", "", "savescaninfo", false,
     QAction::TextHeuristicRole},
    {"actOpenScanInfo", "driveActions", "Open Scan I&nformation...", "Open scan information", "", "openscaninfo", false,
     QAction::TextHeuristicRole},
    {"actRemoveScanInfo", "driveActions", "&Remove Scan Information",
     "Remove all recognized partitions and clean scan information", "", "deletescaninfo", false,
     QAction::TextHeuristicRole},
    {"actCreateImage", "driveActions", "Cr&eate Image...", "Create image from selected disk", "", "createimage", false,
     QAction::TextHeuristicRole},
    {"actOpenImage", "driveActions", "&Open Image...", "Open image file", "", "openimage", false,
     QAction::TextHeuristicRole},
    {"actCreateFsSnapshot", "driveActions", "Create FS Snap Shot...", "Create FS Snap Shot", "", "", false,
     QAction::TextHeuristicRole},
    {"actBackSelectDrive", "driveActions", "&Back (Select Drive)...", "Back (Select Drive)", "Ctrl+S", "", false,
     QAction::TextHeuristicRole},
    {"actCreateRegion", "regionActions", "Create &Region...", "Create a region on drive", "F4", "createregion", false,
     QAction::TextHeuristicRole},
    {"actCreateExclusiveRegion", "regionActions", "Create &Exclusive Region...", "Create an exclusive region on drive",
     "", "createregion", false, QAction::TextHeuristicRole},
    {"actAddEmptySpace", "regionActions", "&Add Empty Space...", "Add Empty Space", "", "", false,
     QAction::TextHeuristicRole},
    {"actReopenDriveFiles", "fileActions", "&Reopen Drive Files", "Reopen drive files", "Ctrl+R", "refresh", false,
     QAction::TextHeuristicRole},
    {"actOpenNextFiles", "fileActions", "&Open next files", "Open next portion of files", "", "forward", false,
     QAction::TextHeuristicRole},
    {"actMapOfFile", "fileActions", "&Map of file...", "Map of file", "", "", false, QAction::TextHeuristicRole},
    {"actRescanFolder", "fileActions", "Rescan Folder", "Rescan Folder", "", "rescanfloder", false,
     QAction::TextHeuristicRole},
    {"actSetAsDefaultTarget", "fileActions", "Set As Default Target", "Set folder as default container", "",
     "setasdefaulttarget", false, QAction::TextHeuristicRole},
    {"actGotoTarget", "fileActions", "Goto Target", "Goto to target container", "", "gototarget", false,
     QAction::TextHeuristicRole},
    {"actPreview", "fileActions", "&Preview...", "Open file in preview window", "Ctrl+Q", "preview", false,
     QAction::TextHeuristicRole},
    {"actHexView", "fileActions", "&Hex View...", "Open file to view", "Ctrl+E", "viewedit", false,
     QAction::TextHeuristicRole},
    {"actCloseAllPreviews", "fileActions", "&Close All Previews", "Close all preview windows", "", "closepreview",
     false, QAction::TextHeuristicRole},
    {"actMark", "fileActions", "&Mark", "Marks selected files and folders in the current folder", "", "mark", false,
     QAction::TextHeuristicRole},
    {"actMarkAll", "fileActions", "Mark &All",
     "Marks selected files and folders in the current folder and all subfolders", "", "markall", false,
     QAction::TextHeuristicRole},
    {"actUnmark", "fileActions", "&Unmark", "Unmarks selected files and folders in the current folder", "", "unmark",
     false, QAction::TextHeuristicRole},
    {"actUnmarkAll", "fileActions", "Unmark &All",
     "Unmarks selected files and folders in the current folder and all subfolders", "", "unmarkall", false,
     QAction::TextHeuristicRole},
    {"actFind", "fileActions", "&Find/Mark...", "Find/Mark file or folder", "Ctrl+F", "find", false,
     QAction::TextHeuristicRole},
    {"actFindNext", "fileActions", "Find &Next", "Find next file or folder", "F3", "findnext", false,
     QAction::TextHeuristicRole},
    {"actFindPrevious", "fileActions", "Find &Previous", "Find previous file or folder", "Shift+F3", "findprev", false,
     QAction::TextHeuristicRole},
    {"actFindAll", "fileActions", "Find &All...", "Find files or folders", "", "findall", false,
     QAction::TextHeuristicRole},
    {"actFileMask", "fileActions", "File &Mask...", "Set File Mask", "Ctrl+M", "mask", false,
     QAction::TextHeuristicRole},
    {"actToolsHexView", "toolActions", "&Hex View...", "Open file to view", "Ctrl+E", "viewedit", false,
     QAction::TextHeuristicRole},
    {"actToolsCloseAllPreviews", "toolActions", "&Close All Previews", "Close all preview windows", "", "closepreview",
     false, QAction::TextHeuristicRole},
    {"actSaveSystemInfo", "toolActions", "Save System &Info...", "Save computer configurations", "", "savesysteminfo",
     false, QAction::TextHeuristicRole},
    {"actRemove", "toolActions", "&Remove", "Remove recognized data, region or image file", "F8", "delete", false,
     QAction::TextHeuristicRole},
    {"actEdit", "toolActions", "&Edit...", "Edit a drive object", "F2", "edit", false, QAction::TextHeuristicRole},
    {"actSettings", "toolActions", "Settings...", "Show settings dialog", "", "settings", false,
     QAction::PreferencesRole},
    {"actMemoryUsage", "toolActions", "Memory usage...", "Memory usage", "", "memoryusage", false,
     QAction::TextHeuristicRole},
    {"actViewToolbar", "viewActions", "&Toolbar", "Show or hide the toolbar", "", "", true, QAction::TextHeuristicRole},
    {"actViewToolButtonText", "viewActions", "Toolbar &Button Text", "Show or hide the tool button text", "", "", true,
     QAction::TextHeuristicRole},
    {"actViewStatusBar", "viewActions", "&Status Bar", "Show or hide the status bar", "", "", true,
     QAction::TextHeuristicRole},
    {"actViewDevicePane", "viewActions", "&Device View", "Show or hide the device pane", "", "", true,
     QAction::TextHeuristicRole},
    {"actViewPropertiesPane", "viewActions", "&Properties View", "Show or hide the properties pane", "", "", true,
     QAction::TextHeuristicRole},
    {"actViewFolderPane", "viewActions", "&Folder View", "Show or hide the folders pane", "", "", true,
     QAction::TextHeuristicRole},
    {"actViewContentsPane", "viewActions", "&Contents View", "Show or hide the contents pane", "", "", true,
     QAction::TextHeuristicRole},
    {"actViewEventLog", "viewActions", "&Event Log", "Show or hide the log pane", "", "", true,
     QAction::TextHeuristicRole},
    {"actViewFindResults", "viewActions", "&Find Results", "Show or hide the find results pane", "", "", true,
     QAction::TextHeuristicRole},
    {"actPropertiesTab", "viewActions", "P&roperties Tab", "Select Properties Tab", "", "propertytab", false,
     QAction::TextHeuristicRole},
    {"actScanInfoTab", "viewActions", "Scan &Information Tab", "Select Scan Information Tab", "", "scaninformationtab",
     false, QAction::TextHeuristicRole},
    {"actParentsTab", "viewActions", "P&arents Tab", "Select Parents Tab", "", "parentstab", false,
     QAction::TextHeuristicRole},
    {"actViewAsBytesA", "viewActions", "View as &Bytes", "", "", "viewsasbytes", true, QAction::TextHeuristicRole},
    {"actViewAsSectorsA", "viewActions", "View as &Sectors", "", "", "viewsassectors", true,
     QAction::TextHeuristicRole},
    {"actViewAsBytesAndSectorsA", "viewActions", "&View as Bytes and Sectors", "", "", "viewsassectorsandbytes", true,
     QAction::TextHeuristicRole},
    {"actViewAsBytesB", "viewActions", "View as &Bytes", "", "", "viewsasbytes", true, QAction::TextHeuristicRole},
    {"actViewAsSectorsB", "viewActions", "View as &Sectors", "", "", "viewsassectors", true,
     QAction::TextHeuristicRole},
    {"actViewAsBytesAndSectorsB", "viewActions", "&View as Bytes and Sectors", "", "", "viewsassectorsandbytes", true,
     QAction::TextHeuristicRole},
    {"actShowPhysicalDriveIndexes", "viewActions", "Show Physical Drives Indexes", "", "", "", true,
     QAction::TextHeuristicRole},
    {"actShowObjectIndexes", "viewActions", "Show All Objects Indexes", "", "", "", true, QAction::TextHeuristicRole},
    {"actUp", "viewActions", "&Up", "Goes up one level", "", "up", false, QAction::TextHeuristicRole},
    {"actSortByName", "viewActions", "by &Name", "Arrange items by name", "", "", true, QAction::TextHeuristicRole},
    {"actSortByPath", "viewActions", "by &Path", "Arrange items by file path", "", "", true,
     QAction::TextHeuristicRole},
    {"actSortBySize", "viewActions", "by &Size", "Arrange items by size", "", "", true, QAction::TextHeuristicRole},
    {"actSortByCreated", "viewActions", "by &Creating Date", "Arrange items by creating date", "", "", true,
     QAction::TextHeuristicRole},
    {"actSortByModified", "viewActions", "by &Modifying Date", "Arrange items by modifying date", "", "", true,
     QAction::TextHeuristicRole},
    {"actSortByAccessed", "viewActions", "by &Date of Access", "Arrange items by date of access", "", "", true,
     QAction::TextHeuristicRole},
    {"actSortByFileId", "viewActions", "by &File Id", "Arrange files and folders by Id", "", "", true,
     QAction::TextHeuristicRole},
    {"actSortByParentId", "viewActions", "by &Parent Id", "Arrange files and folders by parent Id", "", "", true,
     QAction::TextHeuristicRole},
    {"actColumnPath", "viewActions", "Pa&th", "Show/hide Path column", "", "", true, QAction::TextHeuristicRole},
    {"actColumnSize", "viewActions", "&Size", "Show/hide Size column", "", "", true, QAction::TextHeuristicRole},
    {"actColumnCreated", "viewActions", "&Created", "Show/hide Created column", "", "", true,
     QAction::TextHeuristicRole},
    {"actColumnModified", "viewActions", "&Modified", "Show/hide Modified column", "", "", true,
     QAction::TextHeuristicRole},
    {"actColumnAccessed", "viewActions", "&Accessed", "Show/hide Accessed column", "", "", true,
     QAction::TextHeuristicRole},
    {"actColumnFileId", "viewActions", "&File Id", "Show/hide File Id column", "", "", true,
     QAction::TextHeuristicRole},
    {"actColumnParentId", "viewActions", "&Parent Id", "Show/hide Parent Id column", "", "", true,
     QAction::TextHeuristicRole},
    {"actAbout", "helpActions", "&About %1...", "Display program information, version number and copyright", "",
     "about", false, QAction::AboutRole},
    {"actHelpContext", "helpActions", "&Context...", "Display program help", "", "helpcontext", false,
     QAction::TextHeuristicRole},
    {"actHelpIndex", "helpActions", "&Index...", "Display program help", "", "helpindex", false,
     QAction::TextHeuristicRole},
    {"actHelpSearch", "helpActions", "&Search...", "Display program help", "", "helpsearch", false,
     QAction::TextHeuristicRole},
    {"actCloseTab", "windowActions", "Close", "Close current tab", "", "", false, QAction::TextHeuristicRole},
    {"actCloseAllTabs", "windowActions", "Close All", "Close all tabs", "", "", false, QAction::TextHeuristicRole},
    {"actCloseOtherTabs", "windowActions", "Close Other", "Close other tabs", "", "", false,
     QAction::TextHeuristicRole},
    {"actRefresh", "windowActions", "Refresh", "Refresh information on current drive", "", "refresh", false,
     QAction::TextHeuristicRole},
    {"actExit", "windowActions", "E&xit", "Close application", "Alt+X", "", false, QAction::QuitRole},
    {"actStop", "windowActions", "&Stop...", "Stop current process(Esc)", "Esc", "stop", false,
     QAction::TextHeuristicRole},
};

// Indexed by the numeric value of MainActionGroup, so the names must keep the order of that enum
// and there must be one for each of the kMainActionGroupCount groups. With two names swapped,
// groupByName() would return the wrong parent and the table test would fail.
const char* const kGroupNames[] = {"driveActions", "regionActions", "fileActions",  "toolActions",
                                   "viewActions",  "helpActions",   "windowActions"};

// The actions live in global state that outlasts a single test, so the fixture resets it on both
// sides of each test. The helpers translate between the names in the expected table and the
// objects behind the accessors.
class MainActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears whatever an earlier user of the actions in this process left, so that the
        // accessors return null until the test calls createMainActions().
        resetMainActionsForTest();
        owner = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        // Deleting the owner destroys the groups, which are its children, and with them the
        // actions. The reset follows, so that the global state is cleared after the objects it
        // refers to are gone.
        owner.reset();
        resetMainActionsForTest();
    }
    // Walks the rows until the generated name matches and then asks mainAction() for that row's
    // id. An unknown name gives null, which the table test reports as a failure; the other tests
    // use the result directly and so need names that exist.
    CDoubleAction* byName(const char* id)
    {
        for (int i = 0; i < kMainActionRowCount; ++i)
            if (rowName(i) == QLatin1String(id)) return mainAction(kMainActionRows[i].id);
        return nullptr;
    }
    // Turns a row index into the action's identifier as text. The list macro applies QM_NAME to
    // its entries, and # makes a string of each, so the names follow the list without being typed
    // again.
    static QString rowName(int i)
    {
        static const char* const names[] = {
#define QM_NAME(name) #name,
            QM_MAIN_ACTIONS(QM_NAME)
#undef QM_NAME
        };
        // The index is the row's id and not i, so the rows may stand in another order than the
        // list. What must agree is the numbering of the ids and the order of QM_MAIN_ACTIONS.
        return QLatin1String(names[int(kMainActionRows[i].id)]);
    }
    // Finds the position of the name in kGroupNames and uses it as the enum value, so
    // "regionActions" at position 1 asks for MainActionGroup(1). A name not in the array gives
    // null.
    QActionGroup* groupByName(const char* name)
    {
        for (int g = 0; g < kMainActionGroupCount; ++g)
            if (QLatin1String(kGroupNames[g]) == QLatin1String(name)) return mainActionGroup(MainActionGroup(g));
        return nullptr;
    }
    // The exclusive group an action is in (not its shared group), or null.
    QActionGroup* exclusiveGroupOf(QAction* action)
    {
        // An action belongs to at most one QActionGroup, while its parent remains the shared group
        // that created it. If both are the same, it is in no exclusive group. An action in no
        // group at all also gives null, because its actionGroup() is null already.
        return action->actionGroup() != action->parent() ? action->actionGroup() : nullptr;
    }

    // Parent of the shared and the exclusive groups. It is made anew for each test, so no object
    // passes from one test to the next.
    std::unique_ptr<QObject> owner;
};

// Pins down the state before creation, then one property after another of the 91 actions and the
// shared groups.
TEST_F(MainActions, NothingBeforeCreationThenTheWholeTable)
{
    // SetUp() has just reset the state, so the accessors must answer with null rather than create
    // anything on demand.
    EXPECT_EQ(actRefreshAll(), nullptr);
    EXPECT_EQ(actStop(), nullptr);
    EXPECT_EQ(driveActions(), nullptr);
    createMainActions(owner.get());

    // Guards the expected table itself: a row lost or added by mistake stops the test before the
    // comparisons start.
    ASSERT_EQ(int(std::size(kExpected)), 91);
    // Collects groups and actions by address. Two names leading to the same object would leave the
    // set smaller than the number of names, which the size check after the loops finds.
    QSet<QObject*> distinct;
    for (int g = 0; g < kMainActionGroupCount; ++g) {
        QActionGroup* group = mainActionGroup(MainActionGroup(g));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->parent(), owner.get());
        // A QActionGroup is exclusive by default, so this has to be switched off for the shared
        // groups. Otherwise checking "&Toolbar" would uncheck "&Status Bar", as both are in
        // viewActions.
        EXPECT_FALSE(group->isExclusive());
        distinct.insert(group);
    }
    for (const Expected& e : kExpected) {
        // Adds the identifier to the failure messages of this round, as the checks below do not
        // name the action themselves.
        SCOPED_TRACE(e.id);
        CDoubleAction* action = byName(e.id);
        ASSERT_NE(action, nullptr);
        distinct.insert(action);
        // Going through QObject* makes the cast depend on the object's own meta-object and not on
        // the static type that byName() returns.
        EXPECT_NE(qobject_cast<CDoubleAction*>(static_cast<QObject*>(action)), nullptr);
        EXPECT_EQ(action->parent(), groupByName(e.group));
        QString text = QLatin1String(e.text);
        // The product name comes from the same call that line-by-line comparison needs, so a new
        // name does not break this row.
        if (QLatin1String(e.id) == QLatin1String("actAbout")) text = text.arg(productNameWithVersion(0, false));
        EXPECT_EQ(action->text(), text);
        EXPECT_EQ(action->statusTip(), QLatin1String(e.tip));
        // PortableText reads key names such as "Ctrl" the same way in any interface language. An
        // empty string gives an empty sequence, equal to that of an action without a shortcut.
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(e.shortcut), QKeySequence::PortableText));
        // shortcut() returns just the first entry of the list, so the size is needed to notice a
        // second, unexpected one. The first character tells an empty text from a filled one: "F5"
        // expects 1, "" expects 0.
        EXPECT_EQ(action->shortcuts().size(), *e.shortcut ? 1 : 0);
        EXPECT_EQ(action->isCheckable(), e.checkable);
        EXPECT_EQ(action->menuRole(), e.role);
        // The state right after creation: nothing is checked, disabled or hidden until a window
        // changes it.
        EXPECT_FALSE(action->isChecked());
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(action->isVisible());
        // An icon exactly where the table names a picture that exists.
        const bool hasPicture = *e.icon && QLatin1String(e.icon) != QLatin1String("rescanfloder");
        EXPECT_EQ(!action->icon().isNull(), hasPicture);
        if (hasPicture) {
            // Compares the pictures rendered at size 32 and not the icon objects, since two QIcon
            // objects can show the same picture without being the same icon.
            EXPECT_EQ(action->icon().pixmap(32).toImage(),
                      CFileIconProvider::instance().actionIcon(QLatin1String(e.icon)).pixmap(32).toImage());
        }
    }
    // 7 shared groups and 91 actions make 98 different objects. The exclusive groups are not
    // counted here.
    EXPECT_EQ(distinct.size(), 98);
    EXPECT_TRUE(actRescanFolder()->icon().isNull());
    // The expected text above is built by the same product name function, so that comparison alone
    // would not notice a version number in the result.
    EXPECT_FALSE(actAbout()->text().contains(QLatin1String("2.0")));
}

// Covers the four sets in which at most one action is checked: their members and order, their
// ownership, and what triggering does.
TEST_F(MainActions, ExclusiveGroups)
{
    createMainActions(owner.get());
    struct Group {
        // In the order in which the exclusive group must list them, since the test compares
        // position by position.
        std::vector<const char*> members;
        // False for the tab actions: they share an exclusive group, yet triggering one must not
        // leave a check mark.
        bool checkable;
    };
    const Group groups[] = {
        {{"actPropertiesTab", "actScanInfoTab", "actParentsTab"}, false},
        {{"actViewAsBytesA", "actViewAsSectorsA", "actViewAsBytesAndSectorsA"}, true},
        {{"actViewAsBytesB", "actViewAsSectorsB", "actViewAsBytesAndSectorsB"}, true},
        {{"actSortByName", "actSortByPath", "actSortBySize", "actSortByCreated", "actSortByModified",
          "actSortByAccessed", "actSortByFileId", "actSortByParentId"},
         true},
    };
    QSet<QActionGroup*> exclusive;
    for (const Group& g : groups) {
        // Reached through the first member, because the exclusive groups have no accessor used
        // here. The other members are then checked against the list of this same group.
        QActionGroup* group = exclusiveGroupOf(byName(g.members.front()));
        ASSERT_NE(group, nullptr) << g.members.front();
        exclusive.insert(group);
        EXPECT_TRUE(group->isExclusive());
        EXPECT_EQ(group->parent(), owner.get());
        // Must stop the test on a mismatch, as the loop below indexes group->actions() by the
        // member's position.
        ASSERT_EQ(group->actions().size(), qsizetype(g.members.size()));
        for (size_t i = 0; i < g.members.size(); ++i) {
            QAction* action = byName(g.members[i]);
            EXPECT_EQ(group->actions()[qsizetype(i)], action) << g.members[i];
            // Listed by the exclusive group, no longer by the shared group
            // that created it and still owns it.
            EXPECT_FALSE(viewActions()->actions().contains(action));
            EXPECT_EQ(action->parent(), viewActions());
        }
        for (const char* member : g.members) {
            // Triggers the members in turn and looks at all of them each time. After
            // "actSortBySize" it alone of the eight sort actions is checked; in the tab group none
            // ever is. Comparing the two char pointers is enough, since both come from the same
            // vector.
            byName(member)->trigger();
            for (const char* other : g.members)
                EXPECT_EQ(byName(other)->isChecked(), g.checkable && other == member) << member << " " << other;
        }
        // The checked member stays checked when triggered again.
        byName(g.members.back())->trigger();
        EXPECT_EQ(byName(g.members.back())->isChecked(), g.checkable);
    }
    // Four different groups in all. The A and B sets of "View as" actions carry the same texts,
    // and only separate groups let each set keep its own choice.
    EXPECT_EQ(exclusive.size(), 4);
    // The index actions are checkable but in no exclusive group.
    EXPECT_EQ(exclusiveGroupOf(actShowPhysicalDriveIndexes()), nullptr);
    // An action outside the exclusive groups is still listed by its shared group, unlike the sort
    // actions above.
    EXPECT_TRUE(viewActions()->actions().contains(actShowObjectIndexes()));
}

// Compares shortcuts with sequences built from key codes, which does not depend on the text
// parsing used for the table. The actions are put on a widget first; no key press is sent.
TEST_F(MainActions, ShortcutsAnswerOnceAddedToAWidget)
{
    createMainActions(owner.get());
    // Adding an action does not make the widget its owner. The window is a local object and goes
    // away before TearDown() deletes the actions.
    QWidget window;
    struct Key {
        CDoubleAction* action;
        QKeySequence key;
    };
    const Key keys[] = {{actRemove(), QKeySequence(Qt::Key_F8)},
                        {actEdit(), QKeySequence(Qt::Key_F2)},
                        {actExit(), QKeySequence(Qt::ALT | Qt::Key_X)},
                        {actStop(), QKeySequence(Qt::Key_Escape)},
                        {actFind(), QKeySequence(Qt::CTRL | Qt::Key_F)},
                        {actFindNext(), QKeySequence(Qt::Key_F3)},
                        {actFindPrevious(), QKeySequence(Qt::SHIFT | Qt::Key_F3)}};
    for (const Key& k : keys) {
        window.addAction(k.action);
        EXPECT_EQ(k.action->shortcut(), k.key) << k.action->text().toStdString();
    }
}

// Takes a snapshot of everything that a language change must leave alone, retranslates, and
// compares row by row.
TEST_F(MainActions, RetranslationChangesTextsAndTipsOnly)
{
    createMainActions(owner.get());
    struct State {
        QKeySequence shortcut;
        // The cache key of the icon: an equal key afterwards means that the action still holds the
        // same icon and that it was not loaded again.
        qint64 icon;
        bool checked, enabled, visible;
    };
    // Moves some actions away from their initial state, covering all three flags. With only the
    // defaults in the snapshot, a retranslation that reset the flags would go unnoticed.
    actSortByName()->setChecked(true);
    actColumnSize()->setChecked(true);
    actRemove()->setEnabled(false);
    actExit()->setVisible(false);
    std::vector<State> before;
    // Position i of the vector belongs to row i of kMainActionRows, and the comparison below
    // relies on the same order.
    for (int i = 0; i < kMainActionRowCount; ++i) {
        CDoubleAction* a = mainAction(kMainActionRows[i].id);
        before.push_back({a->shortcut(), a->icon().cacheKey(), a->isChecked(), a->isEnabled(), a->isVisible()});
    }

    QTranslator german;
    // The directory macro is joined to the file name at compile time and so must be a string
    // literal. Without the file the test stops here, before any German text is expected.
    ASSERT_TRUE(german.load(QStringLiteral(QM_TEST_TRANSLATIONS_DIR "/de.qm")));
    // Must come before retranslateMainActions(), which looks the texts up through the installed
    // translators.
    QCoreApplication::installTranslator(&german);
    retranslateMainActions();
    EXPECT_EQ(actRefreshAll()->text(), QStringLiteral("&Aktualisieren"));
    EXPECT_EQ(actRefreshAll()->statusTip(), QStringLiteral("Informationen aller Laufwerke aktualisieren"));
    EXPECT_EQ(actRemove()->text(), QStringLiteral("&Entfernen"));
    EXPECT_EQ(actSortByName()->statusTip(), QStringLiteral("Elemente nach Namen ordnen"));
    // The placeholder has to be filled again after translation, or the menu would show a bare
    // "%1".
    EXPECT_EQ(actAbout()->text(), QStringLiteral("Ü&ber %1...").arg(productNameWithVersion(0, false)));
    // An empty tip must stay empty with a translator installed.
    EXPECT_EQ(actViewAsBytesA()->statusTip(), QString());
    // A text without a German entry stays English; a text a window set is
    // overwritten.
    EXPECT_EQ(actScan()->text(), QStringLiteral("&Scan..."));
    for (int i = 0; i < kMainActionRowCount; ++i) {
        CDoubleAction* a = mainAction(kMainActionRows[i].id);
        // A failure here means that the retranslation touched more than texts and tips.
        const State& b = before[size_t(i)];
        EXPECT_EQ(a->shortcut(), b.shortcut);
        EXPECT_EQ(a->icon().cacheKey(), b.icon);
        EXPECT_EQ(a->isChecked(), b.checked);
        EXPECT_EQ(a->isEnabled(), b.enabled);
        EXPECT_EQ(a->isVisible(), b.visible);
    }
    // With the translator gone, a second retranslation must bring back English. This shows that
    // the lookup starts from the source texts and not from the German ones now on the actions.
    QCoreApplication::removeTranslator(&german);
    actScan()->setText(QStringLiteral("Rescan"));
    retranslateMainActions();
    EXPECT_EQ(actRefreshAll()->text(), QStringLiteral("&Refresh"));
    EXPECT_EQ(actScan()->text(), QStringLiteral("&Scan..."));
}

}  // namespace
