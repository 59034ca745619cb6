#include "gui/app/help_viewer_host.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstring>
#include <string>

#include "engine/runtime/reg_key.h"
#include "platform/win32/file_mapping_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module_api.h"
#include "platform/win32/process_api.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr DWORD kSectionSize = 4096;
constexpr int kFullTextSearch = 3;

// The record HtmlHelpW takes for a full-text search.
struct HH_FTS_QUERY {
    int cbStruct;
    BOOL fUniCodeStrings;
    LPCWSTR pszSearchQuery;
    LONG iProximity;
    BOOL fStemmedSearch;
    BOOL fTitleOnly;
    BOOL fExecute;
    LPCWSTR pszWindow;
};
using HtmlHelpWFunction = HWND (*)(HWND, LPCWSTR, UINT, uintptr_t);

std::u16string wide(const QString& text) { return text.toStdU16String(); }

// One quoted argument of a command line split by the Windows rules: the
// backslashes before the closing quote are doubled so that they stay
// backslashes. Texts with a quote of their own cannot be written so and are
// refused by the caller.
QString quoted(const QString& text)
{
    int trailing = 0;
    while (trailing < text.size() && text.at(text.size() - 1 - trailing) == QLatin1Char('\\')) ++trailing;
    return QLatin1Char('"') + text + QString(trailing, QLatin1Char('\\')) + QLatin1Char('"');
}

}  // namespace

QString helpKernelObjectName(const QString& kind)
{
    static const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString random;
    for (int group : {8, 4, 4, 4, 12}) {
        if (!random.isEmpty()) random += QLatin1Char('-');
        for (int i = 0; i < group; ++i) random += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(36)]);
    }
    return QStringLiteral("O-VZ_") + kind + QLatin1Char('_') + random;
}

CHelpViewerHost& CHelpViewerHost::instance()
{
    static CHelpViewerHost host(QCoreApplication::applicationDirPath());
    return host;
}

CHelpViewerHost::CHelpViewerHost(const QString& programFolder, DWORD startTimeoutMs)
    : m_programFolder(programFolder), m_startTimeoutMs(startTimeoutMs)
{
    if (!m_programFolder.isEmpty() && !m_programFolder.endsWith(QLatin1Char('/')) &&
        !m_programFolder.endsWith(QLatin1Char('\\')))
        m_programFolder += QLatin1Char('/');
    createSection();
}

CHelpViewerHost::~CHelpViewerHost()
{
    stopViewer();
    if (m_view) UnmapViewOfFile(m_view);
    if (m_mapping) CloseHandle(m_mapping);
    if (m_mutex) CloseHandle(m_mutex);
    if (m_htmlHelp) FreeLibrary(static_cast<HMODULE>(m_htmlHelp));
}

// The section the viewer may use: zeroed, with its mutex, under a fresh
// name; a name that exists is not opened.
bool CHelpViewerHost::createSection()
{
    const QString name = helpKernelObjectName(QStringLiteral("FM"));
    const std::u16string wideName = wide(name);
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize, wideName.c_str());
    if (!mapping) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping);
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        return false;
    }
    std::memset(view, 0, kSectionSize);
    const std::u16string mutexName = wide(name + QLatin1Char('M'));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        mutex = nullptr;
    }
    if (!mutex) {
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return false;
    }
    m_mapping = mapping;
    m_view = view;
    m_mutex = mutex;
    m_sectionName = name;
    return true;
}

bool CHelpViewerHost::showHelp(HWND owner, const QString& helpFile, int command, intptr_t data)
{
    if (ensureViewer(helpFile)) {
        if (owner != m_owner) {
            m_owner = owner;
            PostThreadMessageW(m_viewerThreadId, kHelpViewerOwner, reinterpret_cast<WPARAM>(owner), 0);
        }
        PostThreadMessageW(m_viewerThreadId, kHelpViewerCommand, static_cast<WPARAM>(command),
                           static_cast<LPARAM>(data));
        return true;
    }
    return htmlHelp(m_owner, helpFile, command, data);
}

bool CHelpViewerHost::ensureViewer(const QString& helpFile)
{
    if (!m_viewerThread) return false;  // a start failed: not tried again in this run
    if (helpFile == m_helpFile && m_viewerThread != INVALID_HANDLE_VALUE &&
        WaitForSingleObject(m_viewerThread, 0) == WAIT_TIMEOUT)
        return true;
    stopViewer();
    m_helpFile = helpFile;
    m_viewerThread = startViewer(helpFile);
    return m_viewerThread != nullptr;
}

void CHelpViewerHost::stopViewer()
{
    if (m_viewerThread == INVALID_HANDLE_VALUE || !m_viewerThread) return;
    PostThreadMessageW(m_viewerThreadId, kHelpViewerClose, 0, 0);
    CloseHandle(m_viewerThread);
    m_viewerThread = INVALID_HANDLE_VALUE;
    m_viewerThreadId = 0;
}

HANDLE CHelpViewerHost::startViewer(const QString& helpFile)
{
    if (helpFile.isNull() || !m_view) return nullptr;
    // A quote inside a path would end its argument early and let the rest of
    // the path become arguments of its own.
    if (helpFile.contains(QLatin1Char('"')) || m_programFolder.contains(QLatin1Char('"'))) return nullptr;
    const QString eventName = helpKernelObjectName(QStringLiteral("Event"));
    const std::u16string wideEvent = wide(eventName);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, wideEvent.c_str());
    if (!event) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        return nullptr;
    }
    std::u16string commandLine =
        wide(quoted(m_programFolder + QStringLiteral("quillhv.exe")) + QLatin1Char(' ') + quoted(helpFile) +
             QLatin1Char(' ') + eventName + QLatin1Char(' ') + m_sectionName);
    const std::u16string folder = wide(m_programFolder);
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    HANDLE result = nullptr;
    if (CreateProcessW(nullptr, commandLine.data(), &attributes, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        const HANDLE objects[] = {event, process.hProcess};
        if (WaitForMultipleObjects(2, objects, FALSE, m_startTimeoutMs) == WAIT_OBJECT_0) {
            m_viewerThreadId = process.dwThreadId;
            // No handle can cross into another process here: the viewer gets
            // the main program's process id.
            PostThreadMessageW(m_viewerThreadId, kHelpViewerHost, static_cast<WPARAM>(GetCurrentProcessId()), 0);
            result = process.hThread;
        } else {
            CloseHandle(process.hThread);
        }
        CloseHandle(process.hProcess);
    }
    CloseHandle(event);
    return result;
}

bool CHelpViewerHost::htmlHelp(HWND owner, const QString& helpFile, int command, intptr_t data)
{
    if (!m_htmlHelpBound) {
        m_htmlHelpBound = true;
        // The library registered as the in-process server of the HTML Help
        // control, else its usual file name.
        QByteArray library;
        CARegKey key;
        if (key.OpenA(HKEY_CLASSES_ROOT, "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", 0, nullptr)) {
            char path[1024] = {};
            DWORD size = sizeof path - 1;
            if (key.QueryValueA("", path, &size, REG_SZ)) library = QByteArray(path);
        }
        HMODULE module = library.isEmpty() ? nullptr : LoadLibraryA(library.constData());
        if (!module) module = LoadLibraryA("hhctrl.ocx");
        if (module && GetProcAddress(module, "HtmlHelpW"))
            m_htmlHelp = module;
        else if (module)
            FreeLibrary(module);
    }
    if (!m_htmlHelp) return false;
    auto function = reinterpret_cast<HtmlHelpWFunction>(GetProcAddress(static_cast<HMODULE>(m_htmlHelp), "HtmlHelpW"));
    if (!function) return false;
    const std::u16string file = wide(helpFile);
    HH_FTS_QUERY query{sizeof(HH_FTS_QUERY), FALSE, nullptr, -1, FALSE, FALSE, FALSE, nullptr};
    const uintptr_t argument =
        command == kFullTextSearch ? reinterpret_cast<uintptr_t>(&query) : static_cast<uintptr_t>(data);
    return function(owner, file.c_str(), static_cast<UINT>(command), argument) != nullptr;
}

bool showHelp(HWND owner, const QString& helpFile, int command, intptr_t data)
{
    return CHelpViewerHost::instance().showHelp(owner, helpFile, command, data);
}
