/*
 * Checks the registry of viewer windows: when showHexView reuses a window, when it opens another,
 * and when windows are deleted. The registry is a single instance shared by the tests, so the
 * fixture empties it after each one. A normal close goes through a posted event and needs
 * drainEvents() before its effect shows, while closeAllHexViews() has deleted the registered
 * windows when it returns.
 */
#include "gui/hexview/hex_view_registrar.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <chrono>
#include <thread>

#include "gui/hexview/search_task.h"
#include "gui/hexview/tests/hex_view_fixture.h"
#include "gui/tasks/drive_task_launcher.h"

using namespace HEXView;
using HEXView::_private::CHexViewRegistar;
using hexview_test::CTestIo;
using hexview_test::drainEvents;
using hexview_test::memoryObject;
using hexview_test::patternBytes;

namespace {

class HexViewRegistry : public ::testing::Test {
protected:
    void TearDown() override
    {
        closeAllHexViews();
        drainEvents();
    }
    CHexViewRegistar& registry() { return CHexViewRegistar::instance(); }
};

TEST_F(HexViewRegistry, OneWindowPerObjectUnlessANewOneIsForced)
{
    if_ptr<CTestIo> io = memoryObject(patternBytes(8192));
    if_ptr<CTestIo> other = memoryObject(patternBytes(100));
    // A null object gives no window.
    EXPECT_EQ(showHexView(0, nullptr, 0, "none", false, false, nullptr), nullptr);
    CHexView* first = showHexView(0, io.get(), 0x100, "first", false, false, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->currentPosition(), 0x100);
    CHexView* again = showHexView(0, io.get(), 0x1A00, "again", false, false, nullptr);
    EXPECT_EQ(again, first) << "the second call finds the window";
    EXPECT_EQ(first->currentPosition(), 0x1A00) << "and moves it to the new offset";
    CHexView* forced = showHexView(0, io.get(), 0x20, "forced", false, true, nullptr);
    EXPECT_NE(forced, first);
    EXPECT_EQ(forced->currentPosition(), 0x20);
    CHexView* elsewhere = showHexView(0, other.get(), 0, "other", false, false, nullptr);
    EXPECT_EQ(registry().viewers().size(), 3);
    // Without force the first of the object's set (by address) answers.
    EXPECT_EQ(registry().findViewer(io.get()), std::min(first, forced));
    EXPECT_EQ(showHexView(0, io.get(), 0, "x", false, false, nullptr), std::min(first, forced));

    // Closing hands the window to the registry, which deletes it later.
    QPointer<CHexView> closed(forced);
    forced->close();
    EXPECT_FALSE(closed.isNull());
    drainEvents();
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(registry().viewers().size(), 2);
    closeAllHexViews();
    EXPECT_TRUE(registry().viewers().isEmpty());
    Q_UNUSED(elsewhere);
}

TEST_F(HexViewRegistry, NavigationWindowsAreDeletedOnCloseAndOutliveCloseAll)
{
    if_ptr<CTestIo> io = memoryObject(patternBytes(4096));
    CHexView* registered = showHexView(0, io.get(), 0x30, "registered", false, false, nullptr);
    // The slot is called by name, so renaming it shows up at run time, not at compile time. The
    // window it opens takes over the offset, starts in text kind 1 and stays out of the registry.
    QMetaObject::invokeMethod(registered, "onOpenInNewWindowText");
    QPointer<CHexView> navigation(CHexView::lastOpenedWindow());
    ASSERT_FALSE(navigation.isNull());
    EXPECT_NE(navigation.data(), registered);
    EXPECT_EQ(navigation->textViewKind(), 1);
    EXPECT_EQ(navigation->currentPosition(), 0x30);
    EXPECT_EQ(registry().viewers(), QList<CHexView*>{registered});
    closeAllHexViews();
    EXPECT_FALSE(navigation.isNull()) << "closeAll deletes only registered windows";
    navigation->close();
    drainEvents();
    EXPECT_TRUE(navigation.isNull()) << "a window the registry never held is deleted all the same";
}

TEST_F(HexViewRegistry, CloseAllEndsARunningSearchBeforeItDeletesItsWindow)
{
    if_ptr<CTestIo> io = memoryObject(patternBytes(1 << 20));
    CHexView* window = showHexView(0, io.get(), 0, "busy", false, false, nullptr);
    CSearchParameters parameters;
    parameters.set = true;
    parameters.from = 0;
    parameters.to = (1 << 20) - 1;
    parameters.scope = 1;
    // Neighbouring bytes of the pattern data differ by 7 or 8, so this sequence does not occur and
    // no early hit can end the search.
    parameters.pattern = QByteArray("\xDE\xAD\xBE\xEF\x01", 5);
    window->setSearchParameters(parameters);
    // Reads hang like a failing disk until their request is cancelled.
    io->blockReads = true;
    const int64_t before = io->readCalls.load();
    window->startSearch(kSearchFindAll);
    ASSERT_TRUE(CDriveTaskLauncher::instance().isBusy());
    // Waiting for one more read makes sure the search has reached a blocked read before its window
    // is closed.
    QTRY_VERIFY_WITH_TIMEOUT(io->readCalls.load() > before, 5000);
    EXPECT_FALSE(window->isIdle());
    QPointer<CHexView> guard(window);
    closeAllHexViews();
    // No events are processed before this check, so the deletion cannot have been left to the
    // event loop.
    EXPECT_TRUE(guard.isNull());
    EXPECT_GT(io->cancelledReads.load(), 0) << "the read was cancelled, not abandoned";
    io->blockReads = false;
    QTRY_VERIFY_WITH_TIMEOUT(!CDriveTaskLauncher::instance().isBusy(), 5000);
    drainEvents();
}

TEST_F(HexViewRegistry, ACloseEventWithoutAWindowRemovesNothing)
{
    if_ptr<CTestIo> io = memoryObject(patternBytes(100));
    CHexView* window = showHexView(0, io.get(), 0, "kept", false, false, nullptr);
    // The event names no window; the registry has to take it and keep the one it holds.
    QCoreApplication::postEvent(&registry(), new _private::CCloseHexViewEvent(nullptr));
    drainEvents();
    EXPECT_EQ(registry().viewers(), QList<CHexView*>{window});
}

}  // namespace
