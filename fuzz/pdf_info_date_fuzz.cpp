// Any text as a date of a PDF's information dictionary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/converters/pdf_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string date = FormatInfoDate(text);
    if (date.size() > text.size() + 64) __builtin_trap();
    return 0;
}
