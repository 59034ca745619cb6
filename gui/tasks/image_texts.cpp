/*
 * Turns failure codes into display text, with a numeric fallback for operating system errors and
 * an empty string for engine codes that have no text.
 */
#include "gui/tasks/image_texts.h"

#include <QCoreApplication>

#include <vector>

#include "engine/runtime/status_codes.h"
#include "platform/win32/error_text_api.h"

namespace image_texts {

QString osErrorText(uint32_t code)
{
    char16_t buffer[260] = {};
    // Inserts are ignored because no arguments are passed for the placeholders a system message
    // may contain.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, 260, nullptr);
    buffer[259] = 0;
    if (length == 0 || buffer[0] == 0) return QCoreApplication::translate("ogui", "Error code: %1").arg(code);
    return QString::fromUtf16(buffer).trimmed();
}

QString statusText(uint32_t code, uint32_t capacity)
{
    if (capacity == 0) return QString();
    std::vector<char16_t> buffer(capacity, 0);
    if (!GetErrorText(code, buffer.data(), capacity, false)) return QString();
    buffer[capacity - 1] = 0;
    return QString::fromUtf16(buffer.data());
}

}  // namespace image_texts
