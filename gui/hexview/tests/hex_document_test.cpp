/*
 * Checks how CHexDocument creates, keeps and drops its view sets and the views in them. The root
 * leads to a current stream, stream and mode lead to a view set, and the set gives one data view
 * and its text views; another root starts this chain afresh.
 */
#include "gui/hexview/hex_document.h"

#include <gtest/gtest.h>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/tests/hexview_test_io.h"

using hexview_test::CTestIo;

namespace {

TEST(HexDocument, ViewSetsAreMadeOnFirstUseAndKeptUntilTheRootChanges)
{
    if_ptr<CTestIo> io(CTestIo::make(4096, false));
    CHexDocument document;
    EXPECT_EQ(document.currentViewSet(), nullptr);
    auto* root = new CObjectStreams(io.get(), nullptr, "image");
    // From here on the test leaves root to the document and does not delete it.
    document.setRoot(root);
    EXPECT_EQ(document.currentStream(), root->defaultStream());
    CViewSet* set = document.currentViewSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(document.currentViewSet(), set);
    EXPECT_EQ(document.currentDataBuffer()->size(), 4096);
    EXPECT_EQ(document.currentView(), set->dataView());
    set->setViewKind(1);
    ASSERT_NE(document.currentView(), nullptr);
    EXPECT_EQ(document.currentView(), set->view(1)) << "a text view is made once";
    EXPECT_NE(set->view(2), set->view(3));
    EXPECT_EQ(set->view(4), nullptr);
    set->setViewKind(0);
    // 77 serves as a mark: the set found again after the mode switch still has it, while the set
    // of a new root starts at 0.
    set->setScrollValue(77);
    // Mode 1 has no data source here: no view set; back to mode 0 finds the
    // one already made.
    EXPECT_TRUE(document.setCurrentMode(1));
    EXPECT_EQ(document.currentViewSet(), nullptr);
    EXPECT_FALSE(document.setCurrentMode(0));
    EXPECT_EQ(document.currentViewSet()->scrollValue(), 77);
    document.setRoot(root);  // the root it holds: everything stays
    EXPECT_EQ(document.currentViewSet(), set);
    document.retranslate();
    EXPECT_EQ(QString(document.dataFile()->name()), "Std");
    document.setRoot(new CObjectStreams(io.get(), nullptr, "again"));
    EXPECT_EQ(document.streamEntry()->label(), "again");
    EXPECT_EQ(document.currentViewSet()->scrollValue(), 0);
}

}  // namespace
