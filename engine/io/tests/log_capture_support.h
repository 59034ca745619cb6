// A log sink for tests: collects every engine log line with its type while
// the capture lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/runtime/log_dispatcher.h"
#include "platform/win32/tests/file_api_test_support.h"

namespace log_test {

struct Line {
    uint32_t type;
    std::string text;
};

inline std::mutex& LinesMutex()
{
    static std::mutex mutex;
    return mutex;
}

inline std::vector<Line>& Lines()
{
    static std::vector<Line> lines;
    return lines;
}

// Lines() is shared by the whole process, so a new capture empties what an earlier one gathered;
// keep one alive at a time. The texts stay in the list after the destructor removes the sink.
class LogCapture {
public:
    LogCapture()
    {
        {
            // The lock ends with this block, before AddLogSink, because Collect takes the same
            // mutex, which is not recursive.
            std::lock_guard<std::mutex> lock(LinesMutex());
            Lines().clear();
        }
        m_sink = AddLogSink(&Collect, nullptr, 1);
    }
    ~LogCapture() { RemoveLogSink(m_sink); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy taken under the lock, so matching() can search it without holding up threads
    // that log.
    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(LinesMutex());
        return Lines();
    }
    // Texts of the lines that contain the fragment.
    std::vector<std::string> matching(const std::string& fragment) const
    {
        std::vector<std::string> found;
        for (const Line& line : lines()) {
            if (line.text.find(fragment) != std::string::npos) found.push_back(line.text);
        }
        return found;
    }

private:
    // A null text is kept as an empty line.
    static void Collect(uint32_t type, const char16_t* text) noexcept
    {
        std::lock_guard<std::mutex> lock(LinesMutex());
        Lines().push_back(Line{type, file_test::U8(std::u16string(text != nullptr ? text : u""))});
    }

    int32_t m_sink = -1;
};

}  // namespace log_test
