// The folders of the program: special folders from the shell (or, failing
// that, from the registry's "Shell Folders" key), the settings file in the
// application-data folder and the program's own folder in the documents.
#pragma once

#include <QString>

#include "engine/runtime/win32_api.h"

namespace stubs {

using PFN_SHGetFolderPathW = int32_t (*)(HANDLE, int, HANDLE, DWORD, LPWSTR) noexcept;
using PFN_SHGetFolderPathA = int32_t (*)(HANDLE, int, HANDLE, DWORD, LPSTR) noexcept;

// shell32's folder entry points, each null when the library or the entry
// point is missing. One instance per process, created on first use.
class CShellAPI : public CWin32Api {
public:
    static CShellAPI& instance();

    PFN_SHGetFolderPathW getFolderPathW() const { return m_getFolderPathW; }
    PFN_SHGetFolderPathA getFolderPathA() const { return m_getFolderPathA; }
    bool isResolved() const { return m_resolved != 0; }

    // Test hook: binds again, so that entry point overrides take effect.
    void reloadForTest();

private:
    CShellAPI();
    void bind();

    PFN_SHGetFolderPathW m_getFolderPathW = nullptr;
    PFN_SHGetFolderPathA m_getFolderPathA = nullptr;
    uint8_t m_resolved = 0;
};

}  // namespace stubs

// The special folder of the CSIDL number with "/" separators, created when
// missing; empty when neither the shell nor the registry knows it.
QString shellFolderPath(unsigned csidl);
// <application data>/Vellmarch/Quillery/settings.ini
QString settingsFilePath();
// <documents>/Vellmarch/Quillery: the default folder of the program's files.
QString settingsFolderPath();
QString settingsFolderText();
