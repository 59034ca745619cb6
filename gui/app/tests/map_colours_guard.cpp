// The scan map and the sector map set the process-wide map background
// colours to their palette's window colour when they are built, as the
// program wants. In the test process every later test would then see the
// colour of whichever widget some earlier test built: after each test the
// colours are put back to what they were before it.
#include <gtest/gtest.h>

#include <QColor>

#include "gui/app/gui_constants.h"
#include "gui/filemanager/file_map_painting.h"

namespace {

class MapColoursGuard : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        m_scanBackground = gui_constants::scanBackground();
        m_fileMapBackground = fileMapBackground();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        gui_constants::scanBackground() = m_scanBackground;
        setFileMapBackground(m_fileMapBackground);
    }

    QColor m_scanBackground;
    QColor m_fileMapBackground;
};

const bool g_guardInstalled = (testing::UnitTest::GetInstance()->listeners().Append(new MapColoursGuard), true);

}  // namespace
