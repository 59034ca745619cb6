#include "engine/runtime/bounded_printf.h"

#include "engine/runtime/printf_engine.h"

int VsnprintfA(char* buffer, size_t capacity, const char* format, va_list args) noexcept
{
    return FormatBounded(buffer, capacity, format, args);
}

int VsnprintfW(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) noexcept
{
    return FormatBounded(buffer, capacity, format, args);
}

int SnprintfA(char* buffer, size_t capacity, const char* format, ...) noexcept
{
    if (buffer == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const int result = FormatBounded(buffer, capacity, format, args);
    va_end(args);
    return result;
}

int SnprintfW(char16_t* buffer, size_t capacity, const char16_t* format, ...) noexcept
{
    if (buffer == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const int result = FormatBounded(buffer, capacity, format, args);
    va_end(args);
    return result;
}

int SnprintfRawA(char* buffer, size_t capacity, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int result = FormatBounded(buffer, capacity, format, args);
    va_end(args);
    return result;
}

int SnprintfRawW(char16_t* buffer, size_t capacity, const char16_t* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int result = FormatBounded(buffer, capacity, format, args);
    va_end(args);
    return result;
}
