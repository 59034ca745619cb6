// Engine message texts, looked up by number in the current language.
//
// Texts come from providers, asked newest first: those registered by the
// program, then the built-in English table (44801..49415), then the one-row
// debug table (54273 "Debug"). Each (language, number) text is produced once,
// cached, and stays valid until the process ends; callers keep the pointer
// and never free it. A number no provider knows gives "Unknown resource",
// which is not cached, so a later lookup asks the providers again.
//
// Any thread may look texts up. Providers run under the registry's spin lock:
// a provider must neither register providers nor look texts up itself.
#pragma once

#include <cstdint>

// Kinds of a provider's answer.
constexpr int32_t kEngineTextAnsi = 1;   // 8-bit text in the ANSI code page
constexpr int32_t kEngineTextWide = 2;   // UTF-16 text
constexpr int32_t kEngineTextWide2 = 3;  // UTF-16 text, treated like kind 2

// A provider's answer. "No text" is kind 1, owned 0, text null, length -1;
// the record is set to that before each provider is asked.
struct EngineTextResult {
    int32_t kind = kEngineTextAnsi;
    // 1: the text was allocated with malloc and passes to the taker, who frees
    // it; 0: the text is static and is copied.
    uint8_t owned = 0;
    const void* text = nullptr;  // zero-terminated; null when the number is unknown
    int32_t length = -1;         // characters without the terminator, -1 when not measured
};

// Fills `result` for `number` (or leaves it as "no text") and returns it.
// The language is the engine's current language value.
using EngineTextProvider = EngineTextResult* (*)(EngineTextResult* result, uint32_t language, uint32_t number) noexcept;

// The built-in providers; they ignore the language.
EngineTextResult* EnglishTextProvider(EngineTextResult* result, uint32_t language, uint32_t number) noexcept;
EngineTextResult* DebugTextProvider(EngineTextResult* result, uint32_t language, uint32_t number) noexcept;

// Appends a provider; it is asked before every provider registered earlier.
// Providers are never removed.
void RegisterTextProvider(EngineTextProvider provider) noexcept;

// The process-wide language: language number in the low 16 bits, country in
// the high 16 bits (31 with country 0 is English); 0 until set.
void SetEngineLanguage(uint32_t language) noexcept;
uint32_t GetEngineLanguage() noexcept;

// UTF-16 text of a message number, never null. `outLength` (optional)
// receives the length in characters when a text was found; it is not written
// when "Unknown resource" is returned. GetEngineTextW is the same entry point
// under a second name.
const char16_t* GetEngineText(uint32_t number, int32_t* outLength = nullptr) noexcept;
const char16_t* GetEngineTextW(uint32_t number, int32_t* outLength = nullptr) noexcept;
// The same in the ANSI code page, from a cache of its own.
const char* GetEngineTextA(uint32_t number, int32_t* outLength = nullptr) noexcept;

// Renders a byte count with a unit: "1.50KB", "10.0KB", "100KB", "1023B",
// into a buffer of `size` characters, cut and always terminated; nothing for
// a null buffer or a size of 0. The unit names are the message texts 45376
// ("B") to 45384 ("YB") in the current language, or the fixed English names
// when `untranslated` is set. The A forms write 8-bit ANSI text. The signed
// forms write "-" before the magnitude of a negative value.
void SizeToText(uint64_t value, char16_t* buffer, uint32_t size, bool untranslated) noexcept;
void SizeToTextA(uint64_t value, char* buffer, uint32_t size, bool untranslated) noexcept;
void SignedSizeToText(int64_t value, char16_t* buffer, uint32_t size, bool untranslated) noexcept;
void SignedSizeToTextA(int64_t value, char* buffer, uint32_t size, bool untranslated) noexcept;
