// Resource modules: the program's own resources and language modules, over
// Qt resource files. A module is a resource tree under a root of its own;
// inside it a resource is the file "<type>/<id>/<language>" (decimal
// numbers; the language an LCID, 0 for neutral). A string-table entry is
// type 6 with the string's own id and holds UTF-8 text; a dialog template
// is type 5.
//
// The program module is the tree compiled into the program under ":/program".
// A language module is a binary resource file (rcc --binary) loaded with
// LoadResourceModuleW, which registers it under a root of its own; it stays
// loaded until FreeResourceModule.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

#include "platform/win32/win_types.h"

struct ResourceModule;
using HRESMODULE = ResourceModule*;

constexpr UINT RT_CURSOR = 1;
constexpr UINT RT_ICON = 3;
constexpr UINT RT_MENU = 4;
constexpr UINT RT_DIALOG = 5;
constexpr UINT RT_STRING = 6;
constexpr UINT RT_ACCELERATOR = 9;
constexpr UINT RT_GROUP_CURSOR = 12;
constexpr UINT RT_GROUP_ICON = 14;

HRESMODULE GetProgramResourceModule() noexcept;

// Loads the file as a resource module; null with ERROR_FILE_NOT_FOUND when
// it is missing, ERROR_BAD_EXE_FORMAT when it is not a resource file.
HRESMODULE LoadResourceModuleW(LPCWSTR path) noexcept;
// Unregisters a module LoadResourceModuleW gave (not the program module).
BOOL FreeResourceModule(HRESMODULE module) noexcept;

// Whether the module holds the resource in exactly that language.
bool FindResourceExW(HRESMODULE module, UINT type, UINT id, uint16_t language) noexcept;
// The resource's bytes; empty when the module does not hold it.
QByteArray LoadResourceBytes(HRESMODULE module, UINT type, UINT id, uint16_t language);

// The languages the module holds the resource in, ascending.
std::vector<uint16_t> ResourceLanguagesOf(HRESMODULE module, UINT type, UINT id);

// The resource-tree root of the module (":/program", ":/qm-module-<n>").
QByteArray ResourceModuleRoot(HRESMODULE module);
