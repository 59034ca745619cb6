// Collects the engine log's texts while it lives, for tests that check
// what was logged.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/runtime/log_dispatcher.h"

namespace ntfs_tests {

// Registers a static callback as a log sink for the object's lifetime and keeps each text it
// receives. The texts sit in one store shared by all instances, so constructing another LogCapture
// clears what an earlier one gathered. The callback and the queries lock the store's mutex, so
// texts may arrive from another thread during a check.
class LogCapture {
public:
    LogCapture()
    {
        Store().texts.clear();
        m_sink = AddLogSink(&Capture, nullptr, 1);
    }
    ~LogCapture() { RemoveLogSink(m_sink); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged so far that contain the part.
    size_t Count(const std::u16string& part) const
    {
        std::lock_guard<std::mutex> lock(Store().mutex);
        return size_t(std::count_if(Store().texts.begin(), Store().texts.end(),
                                    [&](const std::u16string& t) { return t.find(part) != std::u16string::npos; }));
    }
    // Count locks the mutex, which is not recursive, so it must not be held here.
    bool Has(const std::u16string& part) const { return Count(part) > 0; }
    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(Store().mutex);
        return Store().texts.empty();
    }

private:
    struct Texts {
        std::mutex mutex;
        std::vector<std::u16string> texts;
    };
    static Texts& Store()
    {
        static Texts texts;
        return texts;
    }
    static void Capture(uint32_t, const char16_t* text) noexcept
    {
        std::lock_guard<std::mutex> lock(Store().mutex);
        // A null text is kept as an empty string, so Empty still turns false.
        Store().texts.emplace_back(text != nullptr ? text : u"");
    }

    int32_t m_sink;
};

}  // namespace ntfs_tests
