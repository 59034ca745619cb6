// A stand-in for the outside help viewer, for the tests of the help
// launcher: it takes the help file, the event name and the section name
// from its arguments, opens the event and the section, makes its message
// queue, signals the event and appends every thread message it gets to
// <help file>.log ("start <pid> <help file>", "msg <number> <wParam>
// <lParam>") until it is told to close.
//
// The help file's name picks misbehaviour: "silent" never signals (and ends
// after 3 s), "quits" ends at once without signalling.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win32/file_mapping_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/thread_message_api.h"
#include "platform/win32/win_errors.h"

namespace {

void logLine(const std::string& helpFile, const std::string& line)
{
    if (FILE* log = std::fopen((helpFile + ".log").c_str(), "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

std::u16string wide(const char* text)
{
    std::u16string result;
    for (const char* p = text; *p; ++p) result += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::string helpFile = argv[1];
    if (helpFile.find("quits") != std::string::npos) return 3;
    if (helpFile.find("silent") != std::string::npos) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return 4;
    }
    const std::u16string eventName = wide(argv[2]);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
    if (!event || GetLastError() != ERROR_ALREADY_EXISTS) return 5;  // must be the launcher's
    HANDLE section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[3]);
    if (!section) return 6;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    logLine(helpFile, "start " + std::to_string(getpid()) + " " + helpFile);
    SetEvent(event);
    const auto idleLimit = std::chrono::seconds(60);
    auto lastMessage = std::chrono::steady_clock::now();
    for (;;) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            lastMessage = std::chrono::steady_clock::now();
            logLine(helpFile, "msg " + std::to_string(message.message) + " " + std::to_string(message.wParam) + " " +
                                  std::to_string(message.lParam));
            if (message.message == 1026) break;
            continue;
        }
        if (std::chrono::steady_clock::now() - lastMessage > idleLimit) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CloseHandle(section);
    CloseHandle(event);
    return 0;
}
