#include "platform/frame/window_api.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <thread>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(WindowApi, TheTaskbarIsTheBandTheAvailableAreaLeavesOut)
{
    const RECT screen{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        RECT available;
        bool found;
        RECT taskbar;
    };
    const Case cases[] = {
        {"bottom", {0, 0, 1920, 1040}, true, {0, 1040, 1920, 1080}},
        {"top", {0, 30, 1920, 1080}, true, {0, 0, 1920, 30}},
        {"left", {60, 0, 1920, 1080}, true, {0, 0, 60, 1080}},
        {"right", {0, 0, 1870, 1080}, true, {1870, 0, 1920, 1080}},
        {"none", {0, 0, 1920, 1080}, false, {}},
    };
    for (const Case& c : cases) {
        SetScreenGeometryForTest(&screen, &c.available);
        RECT taskbar{};
        EXPECT_EQ(GetTaskbarRect(&taskbar), c.found) << c.what;
        if (c.found) {
            EXPECT_TRUE(SameRect(taskbar, c.taskbar)) << c.what;
        }
        RECT work{};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) << c.what;
        EXPECT_TRUE(SameRect(work, c.available)) << c.what;
        RECT desktop{};
        ASSERT_TRUE(GetDesktopWindowRect(&desktop));
        EXPECT_TRUE(SameRect(desktop, screen));
    }
    SetScreenGeometryForTest(nullptr, nullptr);
    RECT work{};
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(0x0031, 0, &work, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
}

TEST(WindowApi, PlacementsMapToTheNormalGeometryAndState)
{
    QWidget window;
    WINDOWPLACEMENT placement{};
    placement.length = 44;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{30, 40, 430, 340};
    ASSERT_TRUE(SetWindowPlacement(&window, &placement));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), QRect(30, 40, 400, 300));

    WINDOWPLACEMENT read{};
    ASSERT_TRUE(GetWindowPlacement(&window, &read));
    EXPECT_EQ(read.length, 44u);
    EXPECT_EQ(read.showCmd, unsigned(SW_SHOWNORMAL));
    EXPECT_TRUE(SameRect(read.rcNormalPosition, placement.rcNormalPosition));

    placement.showCmd = SW_SHOWMAXIMIZED;
    ASSERT_TRUE(SetWindowPlacement(&window, &placement));
    EXPECT_TRUE(window.isMaximized());
    ASSERT_TRUE(GetWindowPlacement(&window, &read));
    EXPECT_EQ(read.showCmd, unsigned(SW_SHOWMAXIMIZED));

    // A wrong length is refused and changes nothing; an empty rectangle
    // keeps the geometry.
    placement.length = 43;
    SetLastError(0);
    EXPECT_FALSE(SetWindowPlacement(&window, &placement));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    placement.length = 44;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{500, 500, 400, 400};
    ASSERT_TRUE(SetWindowPlacement(&window, &placement));
    EXPECT_EQ(window.geometry(), QRect(30, 40, 400, 300));
    EXPECT_FALSE(ShowWindow(nullptr, SW_SHOW));
    EXPECT_TRUE(ShowWindow(&window, SW_HIDE));
    EXPECT_FALSE(window.isVisible());
}

// Eats every queued call to the object it filters.
class DropCalls final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MetaCall; }
};

TEST(WindowApi, SentMessagesRunOnTheWindowsThread)
{
    QWidget window;
    std::atomic<QThread*> ranOn{nullptr};
    SetWindowMessageHandler(&window, [&ranOn](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        ranOn = QThread::currentThread();
        return LRESULT(message + wParam + WPARAM(lParam));
    });
    EXPECT_EQ(SendMessageW(&window, 100, 20, 3), 123);
    EXPECT_EQ(ranOn.load(), window.thread());

    // From a worker: blocks until the window's thread has run the handler
    // inside a nested loop, as a modal dialog's would.
    std::atomic<LRESULT> answer{0};
    QEventLoop loop;
    std::thread worker([&] {
        answer = SendMessageW(&window, 200, 1, 1);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(answer.load(), 202);
    EXPECT_EQ(ranOn.load(), window.thread());

    // A call the window's thread drops unrun (here eaten by a filter, as a
    // window deleted first drops it) still releases the sender, with 0.
    ranOn = nullptr;
    answer = -1;
    DropCalls dropper;
    window.installEventFilter(&dropper);
    std::thread dropped([&] {
        answer = SendMessageW(&window, 200, 1, 1);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    dropped.join();
    window.removeEventFilter(&dropper);
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(ranOn.load(), nullptr);

    SetWindowMessageHandler(&window, WindowMessageHandler());
    EXPECT_EQ(SendMessageW(&window, 100, 0, 0), 0) << "no handler";
    EXPECT_EQ(SendMessageW(nullptr, 100, 0, 0), 0);
    {
        QWidget gone;
        SetWindowMessageHandler(&gone, [](UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
        EXPECT_EQ(SendMessageW(&gone, 1, 0, 0), 5);
    }
    QWidget reused;  // may take the address of the destroyed window
    EXPECT_EQ(SendMessageW(&reused, 1, 0, 0), 0) << "the handler went with its window";
}

}  // namespace
