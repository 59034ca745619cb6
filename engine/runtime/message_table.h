// Built-in message texts: plain arrays of {message number, 8-bit ASCII text},
// sorted by number. The English table holds the engine's own numbers
// 44801..49415; the debug table holds the debug category's single text.
// The lookup over them is in message_texts.cpp (kept out of the data).
#pragma once

#include <cstdint>

struct MessageTableEntry {
    uint32_t number;
    const char* text;
};

extern const MessageTableEntry kEnglishMessageTable[];
extern const uint32_t kEnglishMessageTableCount;

extern const MessageTableEntry kDebugMessageTable[];
extern const uint32_t kDebugMessageTableCount;
