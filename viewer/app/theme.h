// Visual themes of the viewer's custom-drawn controls: one process-wide
// binder of the visual-styles library's 48 entry points (theming is on only
// when all were found), a theme-handle holder and a window mix-in.
#pragma once

#include <QEvent>

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/frame/frame_types.h"
#include "platform/frame/theme_api.h"

class QRegion;
class QBrush;

namespace Theme {

// One library loaded by name; `available` is set by a derived binder.
class CWin32Api {
public:
    explicit CWin32Api(const char16_t* libraryName) noexcept;
    virtual ~CWin32Api();
    CWin32Api(const CWin32Api&) = delete;
    CWin32Api& operator=(const CWin32Api&) = delete;

    bool available = false;
    ThemeLibrary* module = nullptr;
};

// The binder of "UxTheme.dll".
class CThemeAPI : public CWin32Api {
public:
    static constexpr int kEntryCount = 48;
    static const char* const kEntryNames[kEntryCount];

    CThemeAPI() noexcept;
    ~CThemeAPI() override = default;

    // The entry points in the order of kEntryNames; null until found.
    FARPROC entries[kEntryCount] = {};

    template <class F>
    F Entry(int index) const noexcept
    {
        return reinterpret_cast<F>(entries[index]);
    }
};

// Indexes into the entries of the functions this program calls.
enum ThemeEntry : int {
    kOpenThemeData = 0,
    kCloseThemeData = 1,
    kDrawThemeBackground = 2,
    kGetThemeBackgroundContentRect = 4,
    kGetThemePartSize = 6,
    kIsThemeBackgroundPartiallyTransparent = 14,
    kGetThemeInt = 19,
    kDrawThemeParentBackground = 45,
    kDrawThemeBackgroundEx = 47,
};

// The process-wide binder, built on first use.
CThemeAPI& themeApi();
// Builds it again (tests that mark entries missing).
void ResetThemeApiForTest();

bool IsThemingAvailable();

class CTheme {
public:
    CTheme();
    virtual ~CTheme() = default;

    HTHEME OpenThemeData(HWND window, const char16_t* classList);
    bool CloseThemeData();
    bool DrawThemeBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip);
    bool GetThemeBackgroundContentRect(HDC dc, int part, int state, const RECT* bounds, RECT* content);
    bool GetThemePartSize(HDC dc, int part, int state, const RECT* rect, int kind, SIZE* size);
    bool IsThemeBackgroundPartiallyTransparent(int part, int state);

    HTHEME theme = nullptr;
};

bool DrawThemeParentBackground(HWND window, HDC dc, const RECT* rect);

// Paints a themed border in place of a sunken client edge on the window's
// whole rectangle (dc covers it): the theme's background outside the inner
// rectangle, the gap between the theme's border and the edge filled with the
// brush (the window's background when null). The update region, when given,
// limits the painting.
bool DrawThemedClientEdge(HTHEME theme, HWND window, HDC dc, const QRegion* updateRegion, const QBrush* brush, int part,
                          int state);

// Window mix-in: T is the window class (a QWidget).
template <class T>
class CThemeImpl : public CTheme {
public:
    CThemeImpl() = default;
    ~CThemeImpl() override
    {
        delete[] classList;
        CloseThemeData();
    }

    bool SetThemeClassNames(const char16_t* names)
    {
        delete[] classList;
        classList = nullptr;
        if (names == nullptr) return true;
        size_t length = 0;
        while (names[length] != 0) ++length;
        classList = new (std::nothrow) char16_t[length + 1];
        if (classList == nullptr) return false;
        for (size_t i = 0; i <= length; ++i) classList[i] = names[i];
        return true;
    }

    HTHEME OpenThemeForClass(const char16_t* names)
    {
        if (!SetThemeClassNames(names) || classList == nullptr) return nullptr;
        CloseThemeData();
        return OpenThemeData(static_cast<T*>(this), classList);
    }

    void ReopenTheme()
    {
        if (classList == nullptr) return;
        CloseThemeData();
        OpenThemeData(static_cast<T*>(this), classList);
    }

    // The window's creation and destruction, and a style change (the
    // stand-in of WM_THEMECHANGED); they never take the event from the
    // window's own handling.
    void OnThemeCreate()
    {
        if (classList != nullptr) ReopenTheme();
    }
    void OnThemeDestroy() { CloseThemeData(); }
    void ProcessThemeEvent(const QEvent* event)
    {
        if (event->type() != QEvent::StyleChange) return;
        CloseThemeData();
        if (classList != nullptr) OpenThemeData(static_cast<T*>(this), classList);
    }

    char16_t* classList = nullptr;
    // 1: the client edge drawn the classic way; 2: with the theme.
    uint32_t exStyle = 0;
};

}  // namespace Theme
