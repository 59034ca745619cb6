// Waiting for the first of a list of events.
#include "engine/runtime/event.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/tasks/wait_for_any_event.h"
#include "platform/win32/sync_api.h"

namespace {

TEST(WaitForAnyEvent, AnswersTheLowestSignalledPositionOrWhyNot)
{
    struct Case {
        const char* what;
        int events;
        std::vector<int> signalled;
        uint32_t timeout;
        uint32_t result;
        int index;  // -1: left alone
    };
    const Case cases[] = {
        {"one already signalled", 3, {1}, INFINITE, 0, 1},
        {"two signalled: the first in the list wins", 4, {3, 2}, INFINITE, 0, 2},
        {"the first of all", 2, {0, 1}, 0, 0, 0},
        {"time-out 0 with none signalled", 3, {}, 0, 1, -1},
        {"a short time-out", 1, {}, 20, 1, -1},
        {"an empty list", 0, {}, 0, 3, -1},
        {"32 events, the last signalled", 32, {31}, 0, 0, 31},
        {"33 events overflow the handle array", 33, {0}, 0, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<CAEvent>> events;
        QList<CAEvent*> list;
        for (int i = 0; i < c.events; ++i) {
            events.push_back(std::make_unique<CAEvent>());
            ASSERT_TRUE(events.back()->Create(true, false));
            list.append(events.back().get());
        }
        for (int i : c.signalled) events[static_cast<size_t>(i)]->Set();
        int index = -1;
        EXPECT_EQ(waitForAnyEvent(list, index, c.timeout), c.result);
        EXPECT_EQ(index, c.index);
    }
}

}  // namespace
