// Catches the engine log messages a test's code writes.
#pragma once

#include <string>
#include <vector>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/memory_log_store.h"

namespace fat_tests {

struct LoggedMessage {
    uint32_t kind;
    std::u16string text;
};

class LogCapture {
public:
    // The dispatcher owns the store once added and deletes it on removal.
    LogCapture() : m_store(new CRStoringLogHandlerImp(4096)) { m_index = AddLogHandler(m_store, nullptr, 1); }
    ~LogCapture() { RemoveLogSink(m_index); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedMessage> Messages()
    {
        std::vector<LoggedMessage> out;
        uint32_t first = 0, count = 0;
        m_store->GetRange(&first, &count);
        for (uint32_t i = first; i < first + count; ++i) {
            SStoredLogEntry entry{};
            if (!m_store->GetEntry(i, &entry)) continue;
            out.push_back({entry.type, entry.text != nullptr ? std::u16string(entry.text) : std::u16string()});
            ReleaseStoredLogEntry(&entry);
        }
        return out;
    }
    void Clear() { m_store->Clear(); }

private:
    CRStoringLogHandlerImp* m_store;
    int32_t m_index;
};

}  // namespace fat_tests
