// Process-wide values the program's windows change as they are used, put
// back after each test to what they were before it:
// - the map background colours, which the scan map and the sector map set
//   to their palette's window colour when they are built;
// - the last Find/Mark run (its owner, scope and criteria), which a file
//   tab's Find or Mark dialog stores and later marking and Find Next read.
// In the test process every later test would otherwise see the colour or
// the search of whichever window some earlier test used.
#include <gtest/gtest.h>

#include <QColor>

#include "gui/app/file_filter_criteria.h"
#include "gui/app/gui_constants.h"
#include "gui/filemanager/file_map_painting.h"

namespace {

class WindowStateGuard : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        m_scanBackground = gui_constants::scanBackground();
        m_fileMapBackground = fileMapBackground();
        m_findMark = activeFileMask();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        gui_constants::scanBackground() = m_scanBackground;
        setFileMapBackground(m_fileMapBackground);
        activeFileMask() = m_findMark;
    }

    QColor m_scanBackground;
    QColor m_fileMapBackground;
    CFindMarkState m_findMark;
};

const bool g_guardInstalled = (testing::UnitTest::GetInstance()->listeners().Append(new WindowStateGuard), true);

}  // namespace
