// Collects the engine log's lines while it lives, for tests that check
// what an operation logged.
#pragma once

#include <string>
#include <vector>

#include "engine/runtime/log_dispatcher.h"

namespace drive_test {

class LogCapture {
public:
    LogCapture() : m_index((Lines().clear(), AddLogSink(&Sink, nullptr, 1))) {}
    ~LogCapture() { RemoveLogSink(m_index); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The first line holding the text, or null.
    const std::u16string* Find(const std::u16string& needle) const
    {
        for (const std::u16string& line : Lines())
            if (line.find(needle) != std::u16string::npos) return &line;
        return nullptr;
    }

private:
    static std::vector<std::u16string>& Lines()
    {
        static std::vector<std::u16string> lines;
        return lines;
    }
    static void Sink(uint32_t, const char16_t* text) noexcept { Lines().emplace_back(text); }

    int32_t m_index;
};

}  // namespace drive_test
