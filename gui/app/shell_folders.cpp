/*
 * Finds special folders and builds the program's own paths on top of them. shellFolderPath asks
 * the entry point that CShellAPI bound from shell32 and turns to the registry when that is missing
 * or fails. folderUnder appends the branding folder and, for the settings file, its name. Results
 * use "/" throughout, whichever source answered.
 */
#include "gui/app/shell_folders.h"

#include "engine/runtime/reg_key.h"
#include "gui/app/branding_texts.h"
#include "platform/win32/module_api.h"
#include "platform/win32/registry_api.h"

namespace stubs {

CShellAPI& CShellAPI::instance()
{
    static CShellAPI api;
    return api;
}

CShellAPI::CShellAPI() { bind(); }

void CShellAPI::bind()
{
    // The pointers are cleared first, so a failed load leaves null pointers and no stale addresses
    // from an earlier binding.
    m_getFolderPathA = nullptr;
    m_getFolderPathW = nullptr;
    m_resolved = 0;
    if (!LoadModule("shell32.dll")) return;
    m_getFolderPathA = reinterpret_cast<PFN_SHGetFolderPathA>(GetProcAddress(Module(), "SHGetFolderPathA"));
    m_getFolderPathW = reinterpret_cast<PFN_SHGetFolderPathW>(GetProcAddress(Module(), "SHGetFolderPathW"));
    // Records only that the library was loaded; either pointer may still be null, so callers test
    // the pointer itself.
    m_resolved = 1;
}

void CShellAPI::reloadForTest()
{
    Unload();
    bind();
}

}  // namespace stubs

namespace {

constexpr int kFolderBufferUnits = 260;
constexpr int kCreateFolder = 0x8000;

// Maps a CSIDL number to its value name under the "Shell Folders" key. Null means the registry
// fallback has no answer for that number.
const char16_t* shellFolderValueName(unsigned csidl)
{
    switch (csidl) {
    case 2:
        return u"Programs";
    case 5:
        return u"Personal";
    case 6:
        return u"Favorites";
    case 7:
        return u"Startup";
    case 8:
        return u"Recent";
    case 9:
        return u"SendTo";
    case 11:
        return u"Start Menu";
    case 16:
        return u"Desktop";
    case 17:
        return u"My Computer";
    case 19:
        return u"NetHood";
    case 20:
        return u"Fonts";
    case 21:
        return u"Templates";
    case 26:
        return u"AppData";
    case 27:
        return u"PrintHood";
    case 32:
        return u"Cache";
    case 33:
        return u"Cookies";
    case 34:
        return u"History";
    default:
        return nullptr;
    }
}

QString folderUnder(unsigned csidl, bool settingsFile)
{
    QString path = shellFolderPath(csidl);
    // A separator is added only when needed: a root such as "D:/" keeps its single slash, while
    // "D:/Docs" gains one before the branding folder.
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('/');
    path += brandingText(5);
    if (settingsFile) path += QStringLiteral("/settings.ini");
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

}  // namespace

QString shellFolderPath(unsigned csidl)
{
    // This system is of the NT family: the wide entry point, then the
    // registry; the narrow branch of the 9x family is not needed.
    char16_t buffer[kFolderBufferUnits] = {};
    QString path;
    stubs::PFN_SHGetFolderPathW getFolderPath = stubs::CShellAPI::instance().getFolderPathW();
    // The create flag is combined with the folder number, so 26 is passed as 0x801A. A result of 0
    // or more is success, as for any HRESULT.
    if (getFolderPath != nullptr &&
        getFolderPath(nullptr, static_cast<int>(csidl) | kCreateFolder, nullptr, 0, buffer) >= 0) {
        // The last unit is forced to NUL because fromUtf16 without a length reads until it finds
        // one; the registry branch does the same, as a stored string need not be terminated.
        buffer[kFolderBufferUnits - 1] = 0;
        path = QString::fromUtf16(buffer);
    } else {
        // This branch only looks the path up and does not create the folder. If the key, the name
        // or the value is missing, path stays empty.
        CARegKey key;
        const char16_t* valueName = shellFolderValueName(csidl);
        if (key.OpenW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      nullptr) &&
            valueName != nullptr) {
            // The size is in bytes, 260 units * 2 = 520, not in units.
            DWORD size = sizeof buffer;
            if (key.QueryValueW(valueName, buffer, &size)) {
                buffer[kFolderBufferUnits - 1] = 0;
                path = QString::fromUtf16(buffer);
            }
        }
        key.Close();
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString settingsFilePath() { return folderUnder(26, true); }

QString settingsFolderPath() { return folderUnder(5, false); }

QString settingsFolderText() { return settingsFolderPath(); }
