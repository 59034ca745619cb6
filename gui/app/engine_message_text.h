// Engine message numbers as texts in the user's language.
//
// engineMessageText translates on every call: the engine's English text of a
// number in 44800..54271 in the context "olib" ("Invalid resource" for a
// number of that window without a text), "Unknown resource" in the context
// "ogui" for any other number. resourceTextW / resourceTextA hand out
// NUL-terminated copies from a process-wide cache: each number's text is
// made once, in the language current at its first request, and its pointer
// stays valid until the process ends. Any thread may call them.
#pragma once

#include <QString>

#include <cstdint>

constexpr uint32_t kEngineMessageFirst = 44800;  // 0xAF00
constexpr uint32_t kEngineMessageLast = 54271;   // 0xD3FF

QString engineMessageText(uint32_t number);

const char16_t* resourceTextW(uint32_t number);
// In the ANSI code page.
const char* resourceTextA(uint32_t number);
