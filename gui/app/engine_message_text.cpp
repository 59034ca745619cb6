#include "gui/app/engine_message_text.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/text_conversion.h"
#include "gui/app/rstring.h"

namespace {

// A heap block of length + 1 characters ending in NUL; copies are deep. An
// empty buffer has no block.
template <typename Char>
class CTextBuffer {
public:
    CTextBuffer() = default;
    ~CTextBuffer() { clear(); }
    CTextBuffer(const CTextBuffer& other) { copyFrom(other); }
    CTextBuffer& operator=(const CTextBuffer& other)
    {
        if (this != &other) copyFrom(other);
        return *this;
    }

    const Char* data() const { return m_data; }
    Char* block() { return m_data; }
    int32_t length() const { return m_length; }
    bool valid() const { return m_valid; }

    void clear()
    {
        std::free(m_data);
        m_data = nullptr;
        m_length = 0;
    }

    // Room for `length` characters and the NUL; the whole block zeroed, or
    // only the NUL. False (length 0) when the block cannot be had.
    bool setLength(int32_t length, bool zeroFill)
    {
        m_length = 0;
        if (length < 0) return false;
        void* block = std::realloc(m_data, (static_cast<size_t>(length) + 1) * sizeof(Char));
        if (block == nullptr) return false;
        m_data = static_cast<Char*>(block);
        m_length = length;
        if (zeroFill)
            std::memset(m_data, 0, (static_cast<size_t>(length) + 1) * sizeof(Char));
        else
            m_data[length] = 0;
        return true;
    }

    // Takes over a block of the engine's allocating conversions (length
    // with the terminator, as they report it).
    void adopt(Char* block, int32_t lengthWithNul)
    {
        clear();
        m_data = block;
        m_length = lengthWithNul > 0 ? lengthWithNul - 1 : 0;
    }

private:
    void copyFrom(const CTextBuffer& other)
    {
        clear();
        m_valid = true;
        if (other.m_data == nullptr) return;
        if (!setLength(other.m_length, false)) {
            m_valid = false;
            return;
        }
        std::memcpy(m_data, other.m_data, static_cast<size_t>(other.m_length) * sizeof(Char));
    }

    Char* m_data = nullptr;
    int32_t m_length = 0;
    bool m_valid = true;  // false after a copy that could not get its block
};

using CWideTextBuffer = CTextBuffer<char16_t>;
using CNarrowTextBuffer = CTextBuffer<char>;

// Conversions between the two kinds through the ANSI code page. An empty
// source gives an empty buffer and true.
bool NarrowFromWide(CNarrowTextBuffer& target, const CWideTextBuffer& source)
{
    target.clear();
    if (source.length() == 0) return true;
    int32_t length = 0;
    char* block = WideToNewNarrow(source.data(), -1, kCodePageAnsi, &length);
    if (block == nullptr) return false;
    target.adopt(block, length);
    return true;
}

class CResourceTextCache {
public:
    static CResourceTextCache& instance()
    {
        // Made on first use; the compiler guards a first call from two
        // threads at once.
        static CResourceTextCache cache;
        return cache;
    }

    const char16_t* wide(uint32_t number)
    {
        std::lock_guard<CriticalSection> hold(m_lock);
        auto found = m_wide.find(number);
        if (found != m_wide.end()) return found->second.data();
        CWideTextBuffer text;
        if (!MakeWide(number, text)) return u"";
        auto inserted = m_wide.emplace(number, text);
        if (!inserted.first->second.valid()) {
            m_wide.erase(inserted.first);
            return u"";
        }
        return inserted.first->second.data();
    }

    const char* narrow(uint32_t number)
    {
        std::lock_guard<CriticalSection> hold(m_lock);
        auto found = m_narrow.find(number);
        if (found != m_narrow.end()) return found->second.data() != nullptr ? found->second.data() : "";
        CWideTextBuffer wideText;
        CNarrowTextBuffer text;
        if (!MakeWide(number, wideText) || !NarrowFromWide(text, wideText)) return "";
        auto inserted = m_narrow.emplace(number, text);
        if (!inserted.first->second.valid()) {
            m_narrow.erase(inserted.first);
            return "";
        }
        return inserted.first->second.data() != nullptr ? inserted.first->second.data() : "";
    }

private:
    CResourceTextCache() = default;
    ~CResourceTextCache() = default;

    static bool MakeWide(uint32_t number, CWideTextBuffer& out)
    {
        const common::RString text(engineMessageText(number));
        if (!out.setLength(text.length() + 1, true)) return false;
        std::memcpy(out.block(), text.wstr(), (static_cast<size_t>(text.length()) + 1) * sizeof(char16_t));
        return true;
    }

    // Members are destroyed in reverse: the wide map, the narrow map, then
    // the section.
    CriticalSection m_lock;
    std::map<uint32_t, CNarrowTextBuffer> m_narrow;
    std::map<uint32_t, CWideTextBuffer> m_wide;
};

}  // namespace

QString engineMessageText(uint32_t number)
{
    if (number < kEngineMessageFirst || number > kEngineMessageLast)
        return QCoreApplication::translate("ogui", "Unknown resource");
    // The engine's own English table is the translation source, so engine
    // and user-interface texts of one number agree. Qt serialises
    // translations against changes of the installed translators.
    EngineTextResult record;
    const EngineTextResult* english = EnglishTextProvider(&record, 0, number);
    if (english == nullptr || english->text == nullptr || english->kind != kEngineTextAnsi)
        return QCoreApplication::translate("olib", "Invalid resource");
    return QCoreApplication::translate("olib", static_cast<const char*>(english->text));
}

const char16_t* resourceTextW(uint32_t number) { return CResourceTextCache::instance().wide(number); }

const char* resourceTextA(uint32_t number) { return CResourceTextCache::instance().narrow(number); }
