#include "engine/runtime/console_sink.h"

#include <cstdlib>

#include "engine/runtime/log_file_sink.h"
#include "platform/win32/console_api.h"
#include "platform/win32/file_api.h"

namespace {

bool g_consoleRegistered = false;
int32_t g_consoleIndex = -1;

}  // namespace

void ConsoleLogCallback(uint32_t type, const char16_t* text) noexcept
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
    uint8_t local[4096];
    uint32_t length = 0;
    void* record = FormatLogRecord(kLogFormatOem, type, text, 0, nullptr, local, sizeof local, &length);
    if (record == nullptr) return;
    const uint8_t* p = static_cast<const uint8_t*>(record);
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(out, p, length, &written, nullptr) || written == 0) break;
        p += written;
        length -= written;
    }
    if (record != local) std::free(record);
}

int32_t AddConsoleLogSink(const char* title, const LogSinkFilter* filters) noexcept
{
    if (g_consoleRegistered) return g_consoleIndex;
    if (!AllocConsole()) return -1;
    if (title != nullptr) SetConsoleTitleA(title);
    g_consoleIndex = AddLogSink(&ConsoleLogCallback, filters, 1);
    g_consoleRegistered = true;
    return g_consoleIndex;
}

void ResetConsoleLogSinkForTest() noexcept
{
    if (g_consoleRegistered) FreeConsole();
    g_consoleRegistered = false;
    g_consoleIndex = -1;
}
