/*
 * Chooses the module that resources are read from, according to the user's interface language.
 * InitResourceLanguage determines the language, searches the folders beside the program for a
 * matching resource module and records it next to the program's own; the two FindResourceInstance
 * functions run it first, so the choice is made on demand. Lookups then try the user's language,
 * US English and the neutral language over the recorded instances. The instance list is shared
 * under one mutex, while CResourceLanguage caches the language and the folder list.
 */
#include "viewer/app/resource_language.h"

#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/runtime/reg_key.h"
#include "engine/runtime/text_conversion.h"
#include "platform/frame/locale_table.h"
#include "platform/frame/ui_language_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/find_file_api.h"
#include "platform/win32/module_api.h"

// The program's resources live in this static library; their registration
// must be called for the linker to keep it.
static void RegisterProgramResources()
{
    // A static local runs its initializer once, even with several threads calling. The function
    // stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used within one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(viewer_resources);
        return true;
    }();
    (void)registered;
}

namespace {

constexpr char16_t kLanguageKey[] = u"Software\\Vellmarch";
constexpr char16_t kLanguageValue[] = u"Language";

// What InitResourceLanguage decided, guarded by lock. Until then primary is null, and readers use
// the program's module in its place.
struct ResourceState {
    std::mutex lock;
    bool initialized = false;
    // Equals the program's module when no separate language module was loaded; the reset relies on
    // this to know what to free.
    HRESMODULE languageModule = nullptr;
    std::vector<HRESMODULE> instances;
    HRESMODULE primary = nullptr;
    QString programPathOverride;
};

ResourceState& State()
{
    static ResourceState state;
    return state;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

size_t Length16(const char16_t* text)
{
    size_t n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    return n;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Puts text at path[at..], cut to the buffer; answers the new length.
size_t PutText(char16_t (&path)[kLanguagePathChars], size_t at, const char16_t* text)
{
    // The bound keeps one place for the terminator, so text that is too long is cut and the
    // returned length still indexes the final zero.
    for (; text != nullptr && *text != 0 && at + 1 < kLanguagePathChars; ++text) path[at++] = *text;
    path[at < kLanguagePathChars ? at : kLanguagePathChars - 1] = 0;
    return at;
}

size_t PutAscii(char16_t (&path)[kLanguagePathChars], size_t at, const char* text)
{
    for (; text != nullptr && *text != 0 && at + 1 < kLanguagePathChars; ++text) path[at++] = char16_t(*text);
    path[at < kLanguagePathChars ? at : kLanguagePathChars - 1] = 0;
    return at;
}

bool FileExists(const char16_t* path)
{
    // Keeps the system from showing an error box for a drive that is not ready. The mode belongs
    // to the process, so the former one is put back. A directory of that name counts as existing,
    // too.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    const DWORD attributes = GetFileAttributesW(path);
    SetErrorMode(previous);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const char16_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

QString ProgramPath()
{
    {
        std::lock_guard<std::mutex> guard(State().lock);
        if (!State().programPathOverride.isEmpty()) return State().programPathOverride;
    }
    char16_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    // A length that fills the buffer means the path was cut. The empty result makes
    // InitResourceLanguage stay with the program's module.
    if (length == 0 || length >= 4096) return QString();
    return QString::fromUtf16(buffer, length);
}

// The first instance holding the resource in that language.
HRESMODULE FindForLanguage(UINT id, UINT type, uint16_t language)
{
    // An icon or cursor id names the group; the single images in it have ids of their own.
    if (type == RT_CURSOR) type = RT_GROUP_CURSOR;
    if (type == RT_ICON) type = RT_GROUP_ICON;
    for (HRESMODULE module : ResourceInstances()) {
        if (FindResourceExW(module, type, id, language)) return module;
    }
    return nullptr;
}

}  // namespace

uint16_t ParseLanguageFolderName(const char16_t* name) noexcept
{
    const size_t length = Length16(name);
    if (length == 0) return 0;
    if (IsDigit(name[0])) {
        // A name starting with a digit is taken as a decimal language id, as in 1031, and must
        // consist of 4 or 5 digits; anything else gives 0, meaning no language.
        if (length != 4 && length != 5) return 0;
        uint32_t value = 0;
        for (size_t i = 0; i < length; ++i) {
            if (!IsDigit(name[i])) return 0;
            value = value * 10 + uint32_t(name[i] - u'0');
        }
        return uint16_t(value & 0xFFFF);
    }
    char narrow[12];
    // One byte is held back for the terminator written below. A name that cannot be converted
    // gives 0.
    const int32_t converted = WideToNarrow(name, int32_t(length), narrow, int32_t(sizeof narrow - 1), kCodePageAnsi);
    if (converted <= 0) return 0;
    narrow[converted] = '\0';
    const size_t folderLength = size_t(converted);
    for (const LocaleTableRow& row : LocaleTable) {
        // Over the folder name's length: a name that is the beginning of a
        // locale name matches it.
        bool same = true;
        for (size_t i = 0; i < folderLength && same; ++i) {
            // The test for the terminator ends the comparison when the folder name is longer than
            // the locale name, before it would read past it.
            same = row.name[i] != '\0' && AsciiLower(row.name[i]) == AsciiLower(narrow[i]);
        }
        if (same) return row.lcid;
    }
    return 0;
}

CResourceLanguage& CResourceLanguage::Instance()
{
    static CResourceLanguage instance;
    return instance;
}

uint16_t CResourceLanguage::GetUILanguage()
{
    // The value -1 stands for not yet determined; after the first call the answer comes from this
    // cache.
    if (m_uiLanguage != -1) return uint16_t(m_uiLanguage);
    CARegKey key;
    if (key.OpenExistingW(HKEY_CURRENT_USER, kLanguageKey, false)) {
        uint32_t value = 0;
        DWORD size = sizeof value;
        if (key.QueryValueW(kLanguageValue, &value, &size, REG_DWORD) && size == sizeof value) {
            // Only the low 16 bits count. If they are 0xFFFF the member stays -1, and the system's
            // language is used as if nothing were stored.
            m_uiLanguage = int16_t(uint16_t(value & 0xFFFF));
        }
    }
    if (m_uiLanguage == -1) {
        const GetUserDefaultUILanguageFn system = GetUserUILanguageEntry();
        m_uiLanguage = system != nullptr ? int16_t(system()) : int16_t(kLanguageEnglishUs);
    }
    return uint16_t(m_uiLanguage);
}

size_t CResourceLanguage::ListLanguageFolders(const char16_t* programFolder)
{
    // The scan happens once: the list always gets US English first, so it is not empty afterwards
    // even if no folder was found. Later calls ignore their argument until ResetForTest.
    if (!m_languages.empty()) return m_languages.size();
    m_languages.push_back(kLanguageEnglishUs);
    char16_t pattern[kLanguagePathChars];
    const size_t folderLength = PutText(pattern, 0, programFolder);
    PutText(pattern, folderLength, u"??????????");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // In a do-while loop, continue goes to the condition, so FindNextFileW still advances
            // the search.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
            const uint16_t lcid = ParseLanguageFolderName(found.cFileName);
            if (lcid == 0) continue;
            char16_t full[kLanguagePathChars];
            PutText(full, PutText(full, 0, programFolder), found.cFileName);
            if (!IsDirectory(full)) continue;
            // Two folders may stand for one language, one by number and one by name; it is listed
            // once.
            if (std::find(m_languages.begin(), m_languages.end(), lcid) == m_languages.end()) {
                m_languages.push_back(lcid);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Orders by primary language, the low 10 bits, and then by sublanguage. 1031 is 0x407, 2055 is
    // 0x807 and 1033 is 0x409, so the order is 1031, 2055, 1033 and relatives stand together.
    std::sort(m_languages.begin(), m_languages.end(), [](uint16_t a, uint16_t b) {
        if ((a & 0x3FF) != (b & 0x3FF)) return (a & 0x3FF) < (b & 0x3FF);
        return (a >> 10) < (b >> 10);
    });
    return m_languages.size();
}

bool CResourceLanguage::TryLanguageFolders(char16_t (&path)[kLanguagePathChars], size_t folderLength, uint16_t lcid,
                                           const char16_t* moduleName)
{
    // Each attempt overwrites what follows the program folder. Success leaves the full file name
    // in path; after a failure path holds the last attempt, and the caller has to cut it back.
    const auto tryFolder = [&](const char* folder) {
        size_t at = PutAscii(path, folderLength, folder);
        at = PutText(path, at, u"/");
        PutText(path, at, moduleName);
        return FileExists(path);
    };
    char number[8];
    // Folder names are tried from the decimal id to the table's locale name and then its bare
    // language code; an id without a table row has only the number.
    std::snprintf(number, sizeof number, "%d", int(lcid));
    if (tryFolder(number)) return true;
    const LocaleTableRow* row = FindLocaleRowByLcid(lcid);
    if (row == nullptr) return false;
    if (tryFolder(row->name)) return true;
    char code[16];
    return LocaleRowLanguageCode(*row, code, sizeof code) && tryFolder(code);
}

uint16_t CResourceLanguage::FindSatellitePath(const char16_t* programPath, uint16_t lcid, const char16_t* moduleName,
                                              char16_t (&path)[kLanguagePathChars])
{
    // The program's folder with its trailing separator.
    size_t folderLength = PutText(path, 0, programPath);
    while (folderLength > 0 && path[folderLength - 1] != u'/') --folderLength;
    // Everything after the last slash is dropped; without a slash the folder is empty and the
    // names tried are relative.
    path[folderLength] = 0;
    if (folderLength + 1 >= kLanguagePathChars) return kLanguageEnglishUs;
    if (lcid != kLanguageEnglishUs) {
        if (TryLanguageFolders(path, folderLength, lcid, moduleName)) return lcid;
        // Removes the failed attempt, because ListLanguageFolders needs the bare folder.
        path[folderLength] = 0;
        ListLanguageFolders(path);
        for (uint16_t candidate : m_languages) {
            // With no exact match, a folder of the same primary language will do: a user with 2055
            // (0x807) gets 1031 (0x407), since both have 7 in the low 10 bits. The id returned is
            // that of the folder found.
            if ((candidate & 0x3FF) != (lcid & 0x3FF)) continue;
            if (TryLanguageFolders(path, folderLength, candidate, moduleName)) return candidate;
        }
    }
    PutText(path, folderLength, moduleName);
    return kLanguageEnglishUs;
}

QString LanguageModuleName(const QString& programFileName)
{
    const QString name = QFileInfo(programFileName).fileName();
    // "viewer.exe" and plain "viewer" both become "viewer.rcc", while a name with another
    // extension, such as "viewer.bin", is kept.
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) return name.left(name.size() - 4) + ".rcc";
    if (!name.contains(QLatin1Char('.'))) return name + ".rcc";
    return name;
}

HRESMODULE CResourceLanguage::LoadLanguageModule(const char16_t* programPath, HRESMODULE programModule)
{
    const uint16_t lcid = GetUILanguage();
    if (lcid == kLanguageEnglishUs || programPath == nullptr) return programModule;
    const QString moduleName = LanguageModuleName(QString::fromUtf16(programPath));
    char16_t path[kLanguagePathChars];
    // A result of US English means there is no separate module to load. A module that was found
    // but fails to load also ends in the program's own.
    if (FindSatellitePath(programPath, lcid, reinterpret_cast<const char16_t*>(moduleName.utf16()), path) !=
        kLanguageEnglishUs) {
        if (HRESMODULE module = LoadResourceModuleW(path)) return module;
    }
    return programModule;
}

void CResourceLanguage::ResetForTest()
{
    m_languages.clear();
    m_uiLanguage = -1;
}

void InitResourceLanguage()
{
    RegisterProgramResources();
    ResourceState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // The lock is released again before the search because ProgramPath takes the same mutex,
        // which is not recursive; holding it here would block forever.
        if (state.initialized) return;
    }
    const QString program = ProgramPath();
    HRESMODULE module = CResourceLanguage::Instance().LoadLanguageModule(
        program.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(program.utf16()), GetProgramResourceModule());
    std::lock_guard<std::mutex> guard(state.lock);
    // Another thread may have finished during the search; the state it stored is kept.
    if (state.initialized) return;
    state.languageModule = module;
    // The program module is the primary instance until now.
    state.instances.push_back(GetProgramResourceModule());
    // Without a language module this is the program's module again. The repetition does not matter
    // to the lookups, which stop at the first match.
    state.instances.push_back(module);
    state.primary = module;
    state.initialized = true;
}

std::vector<HRESMODULE> ResourceInstances()
{
    ResourceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Callers get a copy and walk it without the lock. Before initialization it holds just the
    // program's module.
    std::vector<HRESMODULE> order = state.instances;
    order.push_back(state.primary != nullptr ? state.primary : GetProgramResourceModule());
    return order;
}

HRESMODULE PrimaryResourceInstance()
{
    ResourceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.primary != nullptr ? state.primary : GetProgramResourceModule();
}

uint16_t GetUILanguage() { return CResourceLanguage::Instance().GetUILanguage(); }

HRESMODULE FindResourceInstanceByName(UINT id, UINT type)
{
    InitResourceLanguage();
    if (type == RT_STRING) return nullptr;
    // Language is the outer loop, so a text in the user's language from any instance wins over an
    // English one from an earlier instance. The zero is cast because the braced list needs a
    // single element type.
    for (uint16_t language : {GetUILanguage(), kLanguageEnglishUs, uint16_t(0)}) {
        if (HRESMODULE module = FindForLanguage(id, type, language)) return module;
    }
    return nullptr;
}

HRESMODULE FindResourceInstance(UINT id, UINT type)
{
    InitResourceLanguage();
    if (type != RT_STRING) return FindResourceInstanceByName(id, type);
    for (uint16_t language : {GetUILanguage(), kLanguageEnglishUs, uint16_t(0)}) {
        for (HRESMODULE module : ResourceInstances()) {
            // An empty string counts as missing, so the search goes on to the next instance or
            // language instead of giving a blank text.
            if (FindResourceExW(module, RT_STRING, id, language) &&
                !LoadResourceBytes(module, RT_STRING, id, language).isEmpty()) {
                return module;
            }
        }
    }
    return nullptr;
}

QByteArray LoadResourceFromInstance(HRESMODULE module, UINT type, UINT id)
{
    for (uint16_t language : {GetUILanguage(), kLanguageEnglishUs, uint16_t(0)}) {
        if (FindResourceExW(module, type, id, language)) return LoadResourceBytes(module, type, id, language);
    }
    // A language module holds its own language, which may be a sibling of
    // the user's (1031 for 2055): take the first it has.
    const std::vector<uint16_t> held = ResourceLanguagesOf(module, type, id);
    // With no language held for this id the result is an empty array.
    return held.empty() ? QByteArray() : LoadResourceBytes(module, type, id, held.front());
}

QString LoadResourceString(UINT id)
{
    HRESMODULE module = FindResourceInstance(id, RT_STRING);
    if (module == nullptr) return QString();
    // Strings are short texts; a resource is read only up to a bound.
    const QByteArray bytes = LoadResourceFromInstance(module, RT_STRING, id).left(4096);
    return QString::fromUtf8(bytes);
}

void SetProgramPathForTest(const QString& programPath)
{
    // Read only during initialization, so it has to be set before the first lookup or be followed
    // by ResetResourceLanguageForTest. An empty path restores the real one.
    std::lock_guard<std::mutex> guard(State().lock);
    State().programPathOverride = programPath;
}

void ResetResourceLanguageForTest()
{
    ResourceState& state = State();
    HRESMODULE loaded = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // The program's module is never freed here; only a separately loaded one is.
        if (state.languageModule != GetProgramResourceModule()) loaded = state.languageModule;
        state.languageModule = nullptr;
        state.instances.clear();
        state.primary = nullptr;
        state.initialized = false;
    }
    // Freed once the shared state no longer names it, so later lookups cannot be handed this
    // module. Handles obtained earlier must not be used any more.
    if (loaded != nullptr) FreeResourceModule(loaded);
    CResourceLanguage::Instance().ResetForTest();
}
