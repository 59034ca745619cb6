// Recording sinks shared by the log dispatcher and log format tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/runtime/log_handler.h"

struct LoggedMessage {
    uint32_t type;
    std::u16string text;
};

struct LoggedData {
    uint32_t type;
    uint32_t code;
    uint64_t value;
    int32_t number;
    void* pointer;
};

// What a recording handler saw; outlives the handler, which the dispatcher
// deletes.
struct LogRecord {
    std::mutex lock;  // the dispatcher serialises calls; the test thread reads
    std::vector<LoggedMessage> messages;
    std::vector<LoggedData> data;
    std::vector<const char16_t*> textPointers;
    bool destroyed = false;

    std::vector<std::u16string> Texts()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::u16string> texts;
        for (const LoggedMessage& m : messages) texts.push_back(m.text);
        return texts;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return messages.size();
    }
};

class RecordingHandler final : public CALogHandler {
public:
    explicit RecordingHandler(LogRecord* record) noexcept : m_record(record) {}
    ~RecordingHandler() override
    {
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->destroyed = true;
    }

    void Write(uint32_t type, const char16_t* text) noexcept override
    {
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->messages.push_back({type, text});
        m_record->textPointers.push_back(text);
    }

    void WriteData(uint32_t type, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept override
    {
        std::lock_guard<std::mutex> guard(m_record->lock);
        m_record->data.push_back({type, code, value, number, pointer});
    }

private:
    LogRecord* m_record;
};
