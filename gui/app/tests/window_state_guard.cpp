// Process-wide values the program's windows change as they are used, put
// back after each test to what they were before it:
// - the map background colours, which the scan map and the sector map set
//   to their palette's window colour when they are built;
// - the last Find/Mark run (its owner, scope and criteria), which a file
//   tab's Find or Mark dialog stores and later marking and Find Next read;
// - the keyboard modifiers the application holds as pressed. A key click
//   of QTest with Ctrl leaves Ctrl held there: the event of the modifier's
//   own release reports the modifier toggled, so pressed. A later test's
//   QAbstractItemView::setCurrentIndex then toggles the row's selection
//   off instead of selecting it.
// In the test process every later test would otherwise see the colour or
// the search of whichever window some earlier test used.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSpontaneKeyEvent>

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
        releaseModifiers();
    }

    // The application takes the modifiers of a spontaneous key event as the
    // keyboard's state; the release of a key that is no modifier reports
    // them as they are. The receiver is an object that handles no key.
    static void releaseModifiers()
    {
        if (QGuiApplication::instance() == nullptr || QGuiApplication::keyboardModifiers() == Qt::NoModifier) return;
        QObject receiver;
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&release);
        QCoreApplication::instance()->notify(&receiver, &release);
    }

    QColor m_scanBackground;
    QColor m_fileMapBackground;
    CFindMarkState m_findMark;
};

const bool g_guardInstalled = (testing::UnitTest::GetInstance()->listeners().Append(new WindowStateGuard), true);

}  // namespace
