#include "engine/runtime/message_texts.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/message_table.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"

namespace {

// ---- Built-in tables ----------------------------------------------------------------

const char* FindTableText(const MessageTableEntry* table, uint32_t count, uint32_t number) noexcept
{
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (table[mid].number < number)
            low = mid + 1;
        else
            high = mid;
    }
    return (low < count && table[low].number == number) ? table[low].text : nullptr;
}

EngineTextResult* AnswerFromTable(EngineTextResult* result, const MessageTableEntry* table, uint32_t count,
                                  uint32_t number) noexcept
{
    if (!result) return result;
    *result = EngineTextResult{};
    if (const char* text = FindTableText(table, count, number)) {
        result->kind = kEngineTextAnsi;
        result->owned = 0;
        result->text = text;
        result->length = -1;
    }
    return result;
}

// ---- Provider registry --------------------------------------------------------------

// The process-wide list of providers. The spin lock is held while providers
// run, so their answers are never mixed with a registration in progress.
class CATextRegistry {
public:
    CATextRegistry() noexcept
    {
        m_providers.Append(&DebugTextProvider);
        m_providers.Append(&EnglishTextProvider);
    }

    void Add(EngineTextProvider provider) noexcept
    {
        ScopedSpinLock guard(&m_lock);
        m_providers.Append(provider);
    }

    // The first answer with a text, asking the newest provider first; "no
    // text" when none knows the number.
    EngineTextResult Ask(uint32_t language, uint32_t number) noexcept
    {
        ScopedSpinLock guard(&m_lock);
        for (uint32_t i = m_providers.Count(); i-- > 0;) {
            EngineTextResult record;
            const EngineTextResult* answer = m_providers[i](&record, language, number);
            if (answer && answer->text) return *answer;
        }
        return EngineTextResult{};
    }

private:
    SpinLockWord m_lock{0};
    CADynArray<EngineTextProvider> m_providers;
};

CATextRegistry& TextRegistry() noexcept
{
    static CATextRegistry registry;
    return registry;
}

std::atomic<uint32_t> g_language{0};

// ---- Text caches -----------------------------------------------------------------

struct TextKey {
    uint32_t language;
    uint32_t number;
};

struct TextKeyRule {
    static uint32_t Hash(const TextKey& key) noexcept { return key.language ^ key.number; }
    static bool Equal(const TextKey& a, const TextKey& b) noexcept
    {
        return a.language == b.language && a.number == b.number;
    }
};

template <typename Ch>
struct CachedText {
    Ch* text;
    int32_t length;
};

constexpr uint32_t kCacheCapacityHint = 1097;
constexpr uint32_t kCacheNodesPerBlock = 10;

// One cache per text width. Entries are never removed, so a text handed out
// stays valid; the cache frees its texts when the process exits.
template <typename Ch>
class EngineTextCache {
public:
    EngineTextCache() noexcept : m_map(kCacheCapacityHint, kCacheNodesPerBlock) {}

    ~EngineTextCache()
    {
        ScopedCriticalSectionLock guard(m_section);
        s_gone.store(true);
        HashMapPos position = m_map.Count() != 0 ? kHashMapStart : kHashMapEnd;
        while (CachedText<Ch>* entry = m_map.Next(position, nullptr)) std::free(entry->text);
        m_map.Destroy();
    }

    bool Find(const TextKey& key, CachedText<Ch>* out) noexcept
    {
        ScopedCriticalSectionLock guard(m_section);
        const CachedText<Ch>* entry = m_map.Find(key);
        if (!entry) return false;
        *out = *entry;
        return true;
    }

    // Stores a text the caller allocated and answers the entry to hand out;
    // false (the caller keeps its text) when no entry could be made. When
    // another thread cached the key meanwhile, its text was already handed
    // out: that entry stays and the new copy is freed, so nothing is orphaned.
    bool Insert(const TextKey& key, Ch* text, int32_t length, CachedText<Ch>* out) noexcept
    {
        ScopedCriticalSectionLock guard(m_section);
        bool isNew = false;
        auto* node = m_map.FindOrInsert(key, &isNew);
        if (!node) return false;
        if (isNew)
            node->Value() = CachedText<Ch>{text, length};
        else
            std::free(text);
        *out = node->Value();
        return true;
    }

    // True once the process's exit handlers have destroyed the caches.
    static bool Gone() noexcept { return s_gone.load(); }

private:
    CriticalSection m_section;
    CTHashMap<TextKey, CachedText<Ch>, TextKeyRule> m_map;
    static inline std::atomic<bool> s_gone{false};
};

template <typename Ch>
EngineTextCache<Ch>& TextCache() noexcept
{
    static EngineTextCache<Ch> cache;
    return cache;
}

// ---- Fallback texts ---------------------------------------------------------------

const char kUnknownResourceA[] = "Unknown resource";

const char16_t* UnknownResourceW() noexcept
{
    struct Converted {
        char16_t text[sizeof kUnknownResourceA];
        Converted() noexcept
        {
            const int32_t n = NarrowToWide(kUnknownResourceA, -1, text, static_cast<int32_t>(sizeof kUnknownResourceA),
                                           kCodePageAnsi);
            if (n <= 0) {
                // The text is plain ASCII, so widening it byte by byte is the same conversion.
                for (size_t i = 0; i < sizeof kUnknownResourceA; ++i)
                    text[i] = static_cast<unsigned char>(kUnknownResourceA[i]);
            }
        }
    };
    static const Converted converted;
    return converted.text;
}

template <typename Ch>
const Ch* UnknownResource() noexcept
{
    if constexpr (std::is_same_v<Ch, char>)
        return kUnknownResourceA;
    else
        return UnknownResourceW();
}

// ---- Turning an answer into the wanted width ----------------------------------------

int32_t MeasuredLength(const char* text) noexcept { return static_cast<int32_t>(SafeStrLen(text)); }
int32_t MeasuredLength(const char16_t* text) noexcept { return static_cast<int32_t>(SafeWideLength(text)); }

char16_t* ConvertOtherWidth(const char* text, int32_t length, char16_t*) noexcept
{
    return NarrowToNewWide(text, length, kCodePageAnsi);
}
char* ConvertOtherWidth(const char16_t* text, int32_t length, char*) noexcept
{
    // Unmappable characters become blanks (default character 0).
    return WideToNewNarrow(text, length, kCodePageAnsi);
}

// A malloc'd text of width Ch and its length from a provider's answer, or
// false. An owned answer is taken over or freed in every case.
template <typename Ch>
bool TakeAnswer(const EngineTextResult& answer, Ch** outText, int32_t* outLength) noexcept
{
    using Other = std::conditional_t<std::is_same_v<Ch, char>, char16_t, char>;
    const bool wide = answer.kind == kEngineTextWide || answer.kind == kEngineTextWide2;
    const bool narrow = answer.kind == kEngineTextAnsi;
    void* const ownedBlock = answer.owned ? const_cast<void*>(answer.text) : nullptr;
    if (!answer.text || (!wide && !narrow)) {
        std::free(ownedBlock);
        return false;
    }
    const bool sameWidth = std::is_same_v<Ch, char> ? narrow : wide;
    if (sameWidth) {
        const Ch* given = static_cast<const Ch*>(answer.text);
        const int32_t length = answer.length >= 0 ? answer.length : MeasuredLength(given);
        if (answer.owned) {
            *outText = static_cast<Ch*>(ownedBlock);
            *outLength = length;
            return true;
        }
        Ch* copy = static_cast<Ch*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(Ch)));
        if (!copy) return false;
        std::memcpy(copy, given, static_cast<size_t>(length) * sizeof(Ch));
        copy[length] = 0;
        *outText = copy;
        *outLength = length;
        return true;
    }
    const Other* given = static_cast<const Other*>(answer.text);
    Ch* converted = ConvertOtherWidth(given, answer.length >= 0 ? answer.length : -1, static_cast<Ch*>(nullptr));
    std::free(ownedBlock);
    if (!converted) return false;
    *outText = converted;
    *outLength = MeasuredLength(converted);
    return true;
}

template <typename Ch>
const Ch* LookUpText(uint32_t number, int32_t* outLength) noexcept
{
    if (EngineTextCache<Ch>::Gone()) return UnknownResource<Ch>();
    // The registry is made before the cache so that it is destroyed after it.
    CATextRegistry& registry = TextRegistry();
    EngineTextCache<Ch>& cache = TextCache<Ch>();
    const TextKey key{g_language.load(), number};

    CachedText<Ch> entry;
    if (!cache.Find(key, &entry)) {
        // Providers run outside the cache's lock; two threads that miss the
        // same key both ask them.
        const EngineTextResult answer = registry.Ask(key.language, number);
        Ch* text = nullptr;
        int32_t length = 0;
        if (!TakeAnswer(answer, &text, &length)) return UnknownResource<Ch>();
        if (!cache.Insert(key, text, length, &entry)) {
            std::free(text);
            return UnknownResource<Ch>();
        }
    }
    if (outLength) *outLength = entry.length;
    return entry.text;
}

// ---- Size texts ---------------------------------------------------------------------

const char* const kEnglishUnitsA[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
const char16_t* const kEnglishUnitsW[] = {u"B", u"KB", u"MB", u"GB", u"TB", u"PB", u"EB", u"ZB", u"YB"};
constexpr uint32_t kMsgFirstUnit = 45376;  // "B"; 45377 "KB" ... 45384 "YB"

int Print(char* buffer, size_t size, const char* format, int value) noexcept
{
    return SnprintfRawA(buffer, size, format, value);
}
int Print(char16_t* buffer, size_t size, const char16_t* format, int value) noexcept
{
    return SnprintfRawW(buffer, size, format, value);
}
int Print(char* buffer, size_t size, int value, const char* fraction, const char* unit) noexcept
{
    return SnprintfRawA(buffer, size, "%d%s%s", value, fraction, unit);
}
int Print(char16_t* buffer, size_t size, int value, const char16_t* fraction, const char16_t* unit) noexcept
{
    return SnprintfRawW(buffer, size, u"%d%s%s", value, fraction, unit);
}

template <typename Ch>
void SizeToTextT(uint64_t value, Ch* buffer, uint32_t size, bool untranslated) noexcept
{
    if (!buffer || size == 0) return;
    uint32_t unit = 0;
    uint64_t remainder = 0;
    while (value >= 1024 && unit < 8) {
        remainder = value % 1024;
        value /= 1024;
        ++unit;
    }
    constexpr bool kNarrow = std::is_same_v<Ch, char>;
    Ch fraction[8] = {0};
    if (value < 10) {
        if constexpr (kNarrow)
            Print(fraction, 8, ".%.2d", static_cast<int>(remainder * 100 / 1024));
        else
            Print(fraction, 8, u".%.2d", static_cast<int>(remainder * 100 / 1024));
    } else if (value < 100) {
        if constexpr (kNarrow)
            Print(fraction, 8, ".%.1d", static_cast<int>(remainder * 10 / 1024));
        else
            Print(fraction, 8, u".%.1d", static_cast<int>(remainder * 10 / 1024));
    }
    const Ch* unitName;
    if (untranslated) {
        if constexpr (kNarrow)
            unitName = kEnglishUnitsA[unit];
        else
            unitName = kEnglishUnitsW[unit];
    } else {
        unitName = LookUpText<Ch>(kMsgFirstUnit + unit, nullptr);
    }
    // value is below 1024 here, so it fits an int.
    const int written = Print(buffer, size, static_cast<int>(value), fraction, unitName);
    if (written < 0 || static_cast<uint32_t>(written) >= size) buffer[size - 1] = 0;
}

template <typename Ch>
void SignedSizeToTextT(int64_t value, Ch* buffer, uint32_t size, bool untranslated) noexcept
{
    if (!buffer || size == 0) return;
    if (value >= 0) {
        SizeToTextT<Ch>(static_cast<uint64_t>(value), buffer, size, untranslated);
        return;
    }
    if (size < 2) {
        // No room for more than the terminator; a lone "-" would stay unterminated.
        buffer[0] = 0;
        return;
    }
    buffer[0] = Ch('-');
    SizeToTextT<Ch>(0 - static_cast<uint64_t>(value), buffer + 1, size - 1, untranslated);
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------

EngineTextResult* EnglishTextProvider(EngineTextResult* result, uint32_t, uint32_t number) noexcept
{
    return AnswerFromTable(result, kEnglishMessageTable, kEnglishMessageTableCount, number);
}

EngineTextResult* DebugTextProvider(EngineTextResult* result, uint32_t, uint32_t number) noexcept
{
    return AnswerFromTable(result, kDebugMessageTable, kDebugMessageTableCount, number);
}

void RegisterTextProvider(EngineTextProvider provider) noexcept
{
    if (provider) TextRegistry().Add(provider);
}

void SetEngineLanguage(uint32_t language) noexcept { g_language.store(language); }

uint32_t GetEngineLanguage() noexcept { return g_language.load(); }

const char16_t* GetEngineText(uint32_t number, int32_t* outLength) noexcept
{
    return LookUpText<char16_t>(number, outLength);
}

const char16_t* GetEngineTextW(uint32_t number, int32_t* outLength) noexcept
{
    return LookUpText<char16_t>(number, outLength);
}

const char* GetEngineTextA(uint32_t number, int32_t* outLength) noexcept { return LookUpText<char>(number, outLength); }

void SizeToText(uint64_t value, char16_t* buffer, uint32_t size, bool untranslated) noexcept
{
    SizeToTextT<char16_t>(value, buffer, size, untranslated);
}

void SizeToTextA(uint64_t value, char* buffer, uint32_t size, bool untranslated) noexcept
{
    SizeToTextT<char>(value, buffer, size, untranslated);
}

void SignedSizeToText(int64_t value, char16_t* buffer, uint32_t size, bool untranslated) noexcept
{
    SignedSizeToTextT<char16_t>(value, buffer, size, untranslated);
}

void SignedSizeToTextA(int64_t value, char* buffer, uint32_t size, bool untranslated) noexcept
{
    SignedSizeToTextT<char>(value, buffer, size, untranslated);
}
