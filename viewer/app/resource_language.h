// The viewer's user-interface language and its language module.
//
// The language is "Language" (REG_DWORD) under "Software\Vellmarch" in
// HKEY_CURRENT_USER, else the system's user-interface language, else 1033.
// A language module is a resource file named after the program with ".rcc"
// (".exe" replaced, other extensions kept; none: ".rcc" appended) in a
// language folder beside the program, named by an LCID ("1031"), a locale
// name ("de-CH") or a language code ("de"). Once loaded it becomes the
// primary resource instance; resources are searched in the program first
// (the list of instances in the order of adding, then the primary one),
// each in the user's language, then 1033, then neutral.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/frame/resource_module_api.h"
#include "platform/win32/win_types.h"

constexpr uint16_t kLanguageEnglishUs = 1033;
constexpr size_t kLanguagePathChars = 260;

// LCID of a language folder's name; 0 when it names none.
uint16_t ParseLanguageFolderName(const char16_t* name) noexcept;

class CResourceLanguage {
public:
    static CResourceLanguage& Instance();

    // The chosen LCID, decided once.
    uint16_t GetUILanguage();

    // 1033 and the LCIDs of the language folders in the program's folder
    // (given with its trailing separator), sorted by primary language, then
    // sub-language; read once.
    size_t ListLanguageFolders(const char16_t* programFolder);
    const std::vector<uint16_t>& Languages() const { return m_languages; }

    // The program folder (with its trailing separator) is the start of path
    // (folderLength units); the candidate replaces what follows it.
    bool TryLanguageFolders(char16_t (&path)[kLanguagePathChars], size_t folderLength, uint16_t lcid,
                            const char16_t* moduleName);
    // The LCID of the module found (path then names it), or 1033 (path then
    // names the module in the program folder).
    uint16_t FindSatellitePath(const char16_t* programPath, uint16_t lcid, const char16_t* moduleName,
                               char16_t (&path)[kLanguagePathChars]);
    // The language module for the program file, or the program module.
    HRESMODULE LoadLanguageModule(const char16_t* programPath, HRESMODULE programModule);

    // Forgets the decisions (tests).
    void ResetForTest();

private:
    CResourceLanguage() = default;

    std::vector<uint16_t> m_languages;
    int16_t m_uiLanguage = -1;
    QString m_moduleName;  // always empty: derived from the program file
};

// The module file name for a program file name.
QString LanguageModuleName(const QString& programFileName);

// Once per process: choose and load the language module, add the program
// module and it to the resource instances, make it the primary instance.
void InitResourceLanguage();
HRESMODULE FindResourceInstance(UINT id, UINT type);
HRESMODULE FindResourceInstanceByName(UINT id, UINT type);
uint16_t GetUILanguage();

// The resource instances in search order (the list, then the primary).
std::vector<HRESMODULE> ResourceInstances();
HRESMODULE PrimaryResourceInstance();

// A string resource through the search above; empty when none holds it.
QString LoadResourceString(UINT id);
// A resource's bytes from the module in the first language it holds of the
// user's, 1033 and neutral; empty when none.
QByteArray LoadResourceFromInstance(HRESMODULE module, UINT type, UINT id);

// Test hooks: the program file the language module is named after and
// searched beside (empty: the running program), and a fresh start.
void SetProgramPathForTest(const QString& programPath);
void ResetResourceLanguageForTest();
