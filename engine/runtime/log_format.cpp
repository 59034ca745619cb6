#include "engine/runtime/log_format.h"

#include <cstdlib>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/text_conversion.h"

namespace {

int Vsnprintf(char* buffer, size_t capacity, const char* format, va_list args) noexcept
{
    return VsnprintfA(buffer, capacity, format, args);
}

int Vsnprintf(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) noexcept
{
    return VsnprintfW(buffer, capacity, format, args);
}

// A printf text in a stack buffer, or in heap buffers that double while the
// text does not fit. The bounded printf answers -1 (or the capacity) for a
// text that was cut; only a result below capacity - 1 is taken as whole.
template <typename Ch>
class PrintfBuffer {
public:
    PrintfBuffer() noexcept = default;
    ~PrintfBuffer() { std::free(m_heap); }

    PrintfBuffer(const PrintfBuffer&) = delete;
    PrintfBuffer& operator=(const PrintfBuffer&) = delete;

    // The whole text, or an empty one when it needs a buffer of
    // kLogFormatLimitChars or more or memory runs out; never null.
    const Ch* Format(const Ch* format, va_list* args, int32_t* outLength) noexcept
    {
        Ch* buffer = m_stack;
        size_t size = kLogFormatStackChars;
        for (;;) {
            va_list pass;
            va_copy(pass, *args);
            const int result = Vsnprintf(buffer, size, format, pass);
            va_end(pass);
            buffer[size - 1] = 0;
            if (result >= 0 && static_cast<size_t>(result) < size - 1) {
                *outLength = result;
                return buffer;
            }
            size *= 2;
            if (size >= kLogFormatLimitChars) break;
            std::free(m_heap);
            m_heap = static_cast<Ch*>(std::malloc(size * sizeof(Ch)));
            if (m_heap == nullptr) break;
            m_heap[0] = 0;
            buffer = m_heap;
        }
        std::free(m_heap);
        m_heap = nullptr;
        m_stack[0] = 0;
        *outLength = 0;
        return m_stack;
    }

private:
    Ch* m_heap = nullptr;
    Ch m_stack[kLogFormatStackChars];
};

class PrintfSourceW final : public LogTextSource {
public:
    PrintfSourceW(const char16_t* format, va_list* args) noexcept : m_format(format), m_args(args) {}

    const char16_t* Text() noexcept override
    {
        int32_t length = 0;
        return m_buffer.Format(m_format, m_args, &length);
    }

private:
    const char16_t* m_format;
    va_list* m_args;
    PrintfBuffer<char16_t> m_buffer;
};

// Narrow template and narrow arguments: formatted by the narrow printf, then
// the result is converted from the ANSI code page.
class PrintfSourceA final : public LogTextSource {
public:
    PrintfSourceA(const char* format, va_list* args) noexcept : m_format(format), m_args(args) {}
    ~PrintfSourceA() { std::free(m_heap); }

    PrintfSourceA(const PrintfSourceA&) = delete;
    PrintfSourceA& operator=(const PrintfSourceA&) = delete;

    const char16_t* Text() noexcept override
    {
        int32_t length = 0;
        const char* narrow = m_buffer.Format(m_format, m_args, &length);
        m_stack[0] = 0;
        if (length == 0) return m_stack;
        // The system code pages convert one byte to one unit, so a text with
        // its terminator fits the stack array exactly when it is that short.
        if (length < static_cast<int32_t>(kLogFormatStackChars) &&
            NarrowToWide(narrow, length + 1, m_stack, static_cast<int32_t>(kLogFormatStackChars), kCodePageAnsi) > 0)
            return m_stack;
        m_heap = NarrowToNewWide(narrow, length, kCodePageAnsi);
        if (m_heap != nullptr) return m_heap;
        m_stack[0] = 0;
        return m_stack;
    }

private:
    const char* m_format;
    va_list* m_args;
    PrintfBuffer<char> m_buffer;
    char16_t* m_heap = nullptr;
    char16_t m_stack[kLogFormatStackChars];
};

// A positional template filled into a formatter string that starts on a
// stack array (may grow, not owned) and moves to the heap when it outgrows it.
// A narrow template is converted from the ANSI code page first.
class PositionalSource final : public LogTextSource {
public:
    PositionalSource(const char16_t* templ, const char* narrowTempl, const CAFmtArg* const* args,
                     int32_t count) noexcept
        : m_templ(templ), m_narrowTempl(narrowTempl), m_args(args), m_count(count)
    {
        m_stack[0] = 0;
        m_string.text = m_stack;
        m_string.capacity = static_cast<int32_t>(kLogFormatStackChars);
        m_string.length = 0;
        m_string.flags = kFmtStrMayGrow | kFmtStrNotOwned;
    }
    ~PositionalSource() { std::free(m_converted); }

    PositionalSource(const PositionalSource&) = delete;
    PositionalSource& operator=(const PositionalSource&) = delete;

    const char16_t* Text() noexcept override
    {
        const char16_t* templ = m_templ;
        if (m_narrowTempl != nullptr) {
            m_converted = NarrowToNewWide(m_narrowTempl, -1, kCodePageAnsi);
            templ = m_converted != nullptr ? m_converted : u"";
        }
        m_string.FormatV(templ, m_args, m_count);
        return m_string.GetText();
    }

private:
    const char16_t* m_templ;
    const char* m_narrowTempl;
    const CAFmtArg* const* m_args;
    int32_t m_count;
    char16_t* m_converted = nullptr;
    CAFmtString m_string;
    char16_t m_stack[kLogFormatStackChars];
};

void DeliverPositional(CALogDispatcher* log, uint32_t type, const char16_t* templ, const char* narrowTempl,
                       const CAFmtArg* const* args, int32_t count) noexcept
{
    if (log == nullptr || (templ == nullptr && narrowTempl == nullptr) || args == nullptr || count <= 0 ||
        log->IsClosed())
        return;
    PositionalSource source(templ, narrowTempl, args, count);
    log->Deliver(LogMessageInfo{type}, source);
}

}  // namespace

void LogFormatV(CALogDispatcher* log, uint32_t type, const char16_t* format, va_list args) noexcept
{
    if (log == nullptr || format == nullptr || log->IsClosed()) return;
    va_list own;
    va_copy(own, args);
    {
        PrintfSourceW source(format, &own);
        log->Deliver(LogMessageInfo{type}, source);
    }
    va_end(own);
}

void LogFormatVA(CALogDispatcher* log, uint32_t type, const char* format, va_list args) noexcept
{
    if (log == nullptr || format == nullptr || log->IsClosed()) return;
    va_list own;
    va_copy(own, args);
    {
        PrintfSourceA source(format, &own);
        log->Deliver(LogMessageInfo{type}, source);
    }
    va_end(own);
}

void LogFormatArgsTo(CALogDispatcher* log, uint32_t type, const char16_t* templ, const CAFmtArg* const* args,
                     int32_t count) noexcept
{
    if (templ != nullptr) DeliverPositional(log, type, templ, nullptr, args, count);
}

void LogFormatArgsToA(CALogDispatcher* log, uint32_t type, const char* templ, const CAFmtArg* const* args,
                      int32_t count) noexcept
{
    if (templ != nullptr) DeliverPositional(log, type, nullptr, templ, args, count);
}

void LogFormat(uint32_t type, const char16_t* format, ...) noexcept
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    LogFormatV(GetEngineLog(), type, format, args);
    va_end(args);
}

void LogFormatA(uint32_t type, const char* format, ...) noexcept
{
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    LogFormatVA(GetEngineLog(), type, format, args);
    va_end(args);
}

void LogFormatArgs(uint32_t type, const char16_t* templ, const CAFmtArg* const* args, int32_t count) noexcept
{
    LogFormatArgsTo(GetEngineLog(), type, templ, args, count);
}

void LogFormatArgsA(uint32_t type, const char* templ, const CAFmtArg* const* args, int32_t count) noexcept
{
    LogFormatArgsToA(GetEngineLog(), type, templ, args, count);
}

void LogMessageArg1(uint32_t type, const char16_t* templ, const CAFmtArg& a1) noexcept
{
    const CAFmtArg* args[] = {&a1};
    LogFormatArgs(type, templ, args, 1);
}

void TraceW2(uint32_t type, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2) noexcept
{
    const CAFmtArg* args[] = {&a1, &a2};
    LogFormatArgs(type, templ, args, 2);
}

void TraceW3(uint32_t type, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3) noexcept
{
    const CAFmtArg* args[] = {&a1, &a2, &a3};
    LogFormatArgs(type, templ, args, 3);
}

void TraceW4(uint32_t type, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3,
             const CAFmtArg& a4) noexcept
{
    const CAFmtArg* args[] = {&a1, &a2, &a3, &a4};
    LogFormatArgs(type, templ, args, 4);
}

void TraceA2(uint32_t type, const char* templ, const CAFmtArg& a1, const CAFmtArg& a2) noexcept
{
    const CAFmtArg* args[] = {&a1, &a2};
    LogFormatArgsA(type, templ, args, 2);
}
