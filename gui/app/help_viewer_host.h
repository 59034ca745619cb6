// CHelpViewerHost: shows the compiled HTML help through the outside help
// viewer "quillhv.exe" beside the program. The viewer is started once per
// help file with the file, the name of a start-up event and the name of a
// 4096-byte shared section on its command line (an argument list, never a
// shell); it signals the event when it is ready, and afterwards gets its
// commands as thread messages. When it cannot be started, the requests go
// to the HTML Help library inside the program, which this platform does not
// have, so they then do nothing.
//
// The wait for the viewer's signal is bounded by 10 s so that a viewer that
// hangs cannot freeze the user-interface thread, and the object names come
// from the system's random source: a name that exists already (another
// start's, or one planted to be opened) is never used.
//
// User-interface thread only.
#pragma once

#include <QString>

#include <cstdint>

#include "platform/win32/handle.h"
#include "platform/win32/thread_message_api.h"

// Thread messages to the viewer.
constexpr UINT kHelpViewerCommand = 1025;  // wParam: HTML Help command, lParam: its data
constexpr UINT kHelpViewerClose = 1026;
constexpr UINT kHelpViewerOwner = 1027;  // wParam: the owner window
constexpr UINT kHelpViewerHost = 1028;   // wParam: the main program's process id

// How long a start waits for the viewer's signal.
constexpr DWORD kHelpViewerStartTimeoutMs = 10000;

// "O-VZ_" + kind + "_" + 36 characters in the 8-4-4-4-12 pattern drawn from
// "0123456789abcdefghijklmnopqrstuvwxyz" by the system's random source.
QString helpKernelObjectName(const QString& kind);

class CHelpViewerHost {
public:
    // Made on first use with the program's own folder; destroyed at exit.
    static CHelpViewerHost& instance();

    // programFolder: where "quillhv.exe" is (a trailing separator is
    // added); empty: the name is looked up on the search path and the
    // current folder stays as it is.
    explicit CHelpViewerHost(const QString& programFolder, DWORD startTimeoutMs = kHelpViewerStartTimeoutMs);
    virtual ~CHelpViewerHost();
    CHelpViewerHost(const CHelpViewerHost&) = delete;
    CHelpViewerHost& operator=(const CHelpViewerHost&) = delete;

    // True when the viewer or the in-process library took the request.
    bool showHelp(HWND owner, const QString& helpFile, int command, intptr_t data);

    const QString& programFolder() const { return m_programFolder; }
    const QString& sectionName() const { return m_sectionName; }
    bool hasSection() const { return m_view != nullptr; }
    // The viewer's main thread id (0 before a start succeeded).
    DWORD viewerThreadId() const { return m_viewerThreadId; }

protected:
    // The in-process fallback: HtmlHelpW of the HTML Help library, bound on
    // first use; false (nothing shown) when the library is not there.
    virtual bool htmlHelp(HWND owner, const QString& helpFile, int command, intptr_t data);

private:
    bool ensureViewer(const QString& helpFile);
    HANDLE startViewer(const QString& helpFile);
    void stopViewer();
    bool createSection();

    QString m_helpFile;
    QString m_programFolder;
    DWORD m_startTimeoutMs;
    HWND m_owner = nullptr;
    HANDLE m_viewerThread = INVALID_HANDLE_VALUE;  // never started; null: a start failed
    DWORD m_viewerThreadId = 0;

    HANDLE m_mapping = nullptr;
    HANDLE m_mutex = nullptr;
    void* m_view = nullptr;
    QString m_sectionName;

    bool m_htmlHelpBound = false;
    void* m_htmlHelp = nullptr;
};

// The launcher's entry: CHelpViewerHost::instance().showHelp(...).
bool showHelp(HWND owner, const QString& helpFile, int command, intptr_t data);
