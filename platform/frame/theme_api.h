// The visual-styles library "UxTheme.dll" over QStyle. Its 48 entry points
// are bound by name like any run-time library: LoadThemeLibraryW gives the
// library for that name (no other), GetThemeProcAddress its entries. A test
// can mark an entry or the whole library missing.
//
// A theme handle is opened for a window and a class list ("PROGRESS",
// "EDIT", "BUTTON", "WINDOW", separated by ';'); it draws with the window's
// style (the application's when the window has none). Parts of "PROGRESS":
// 1 bar, 2 vertical bar, 3 chunk, 4 vertical chunk; other classes draw a
// panel frame. A window learns of a style change through QEvent::StyleChange
// (the stand-in of WM_THEMECHANGED).
//
// The entries the layer has nothing to answer with (text metrics, fonts,
// strings, regions, file names, documentation properties) answer
// E_PROP_ID_UNSUPPORTED, as the library does for a property a style lacks.
#pragma once

#include "platform/frame/frame_types.h"
#include "platform/win32/com_api.h"

struct ThemeData;
using HTHEME = ThemeData*;
struct ThemeLibrary;

constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490);
constexpr HRESULT E_THEME_HANDLE = static_cast<HRESULT>(0x80070006);  // invalid handle

// Progress bar parts.
constexpr int PP_BAR = 1;
constexpr int PP_BARVERT = 2;
constexpr int PP_CHUNK = 3;
constexpr int PP_CHUNKVERT = 4;

// GetThemePartSize kinds.
constexpr int TS_MIN = 0;
constexpr int TS_TRUE = 1;
constexpr int TS_DRAW = 2;

// GetThemeInt property: sizing border width.
constexpr int TMT_SIZINGBORDERWIDTH = 1201;

// The library for "UxTheme.dll" (compared without regard to case); null for
// any other name or while the library is marked missing.
ThemeLibrary* LoadThemeLibraryW(LPCWSTR name) noexcept;
void FreeThemeLibrary(ThemeLibrary* library) noexcept;
FARPROC GetThemeProcAddress(ThemeLibrary* library, LPCSTR name) noexcept;

bool SetThemeEntryMissingForTest(LPCSTR name, bool missing) noexcept;
void SetThemeLibraryMissingForTest(bool missing) noexcept;
void ResetThemeOverridesForTest() noexcept;

// Signatures of the entries (Windows order of arguments).
using OpenThemeDataFn = HTHEME (*)(HWND, LPCWSTR);
using CloseThemeDataFn = HRESULT (*)(HTHEME);
using DrawThemeBackgroundFn = HRESULT (*)(HTHEME, HDC, int, int, const RECT*, const RECT*);
using DrawThemeBackgroundExFn = HRESULT (*)(HTHEME, HDC, int, int, const RECT*, const void*);
using GetThemeBackgroundContentRectFn = HRESULT (*)(HTHEME, HDC, int, int, const RECT*, RECT*);
using GetThemeBackgroundExtentFn = HRESULT (*)(HTHEME, HDC, int, int, const RECT*, RECT*);
using GetThemePartSizeFn = HRESULT (*)(HTHEME, HDC, int, int, const RECT*, int, SIZE*);
using IsThemeBackgroundPartiallyTransparentFn = BOOL (*)(HTHEME, int, int);
using IsThemePartDefinedFn = BOOL (*)(HTHEME, int, int);
using DrawThemeParentBackgroundFn = HRESULT (*)(HWND, HDC, const RECT*);
using GetThemeIntFn = HRESULT (*)(HTHEME, int, int, int, int*);
using GetThemeColorFn = HRESULT (*)(HTHEME, int, int, int, COLORREF*);
using GetThemeSysColorFn = COLORREF (*)(HTHEME, int);
using IsThemeActiveFn = BOOL (*)();
using GetWindowThemeFn = HTHEME (*)(HWND);
