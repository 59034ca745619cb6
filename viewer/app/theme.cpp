/*
 * Binds the visual-styles library at run time and wraps the calls the viewer makes through it. One
 * process-wide CThemeAPI is built on first use and holds the entry points; theming counts as
 * available only when the whole list was found. CTheme keeps one theme handle, and its drawing and
 * query methods return false while that handle is null, so callers can fall back to unthemed
 * painting. The free functions at the end work without a CTheme and check availability themselves.
 */
#include "viewer/app/theme.h"

#include <QBrush>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QWidget>

#include <memory>

#include "platform/win32/module_api.h"

namespace Theme {

namespace {

// The one slot behind themeApi and ResetThemeApiForTest. Being a function-local static, it is
// constructed at its first use, whatever the initialization order of other files.
std::unique_ptr<CThemeAPI>& ApiSlot()
{
    static std::unique_ptr<CThemeAPI> api;
    return api;
}

}  // namespace

// The order is a contract: the ThemeEntry constants index this list, for example 19 for
// GetThemeInt and 45 for DrawThemeParentBackground. A name inserted or moved here would make Entry
// cast the wrong function.
const char* const CThemeAPI::kEntryNames[kEntryCount] = {
    "OpenThemeData",
    "CloseThemeData",
    "DrawThemeBackground",
    "DrawThemeText",
    "GetThemeBackgroundContentRect",
    "GetThemeBackgroundExtent",
    "GetThemePartSize",
    "GetThemeTextExtent",
    "GetThemeTextMetrics",
    "GetThemeBackgroundRegion",
    "HitTestThemeBackground",
    "DrawThemeEdge",
    "DrawThemeIcon",
    "IsThemePartDefined",
    "IsThemeBackgroundPartiallyTransparent",
    "GetThemeColor",
    "GetThemeMetric",
    "GetThemeString",
    "GetThemeBool",
    "GetThemeInt",
    "GetThemeEnumValue",
    "GetThemePosition",
    "GetThemeFont",
    "GetThemeRect",
    "GetThemeMargins",
    "GetThemeIntList",
    "GetThemePropertyOrigin",
    "SetWindowTheme",
    "GetThemeFilename",
    "GetThemeSysColor",
    "GetThemeSysColorBrush",
    "GetThemeSysBool",
    "GetThemeSysSize",
    "GetThemeSysFont",
    "GetThemeSysString",
    "GetThemeSysInt",
    "IsThemeActive",
    "IsAppThemed",
    "GetWindowTheme",
    "EnableThemeDialogTexture",
    "IsThemeDialogTextureEnabled",
    "GetThemeAppProperties",
    "SetThemeAppProperties",
    "GetCurrentThemeName",
    "GetThemeDocumentationProperty",
    "DrawThemeParentBackground",
    "EnableTheming",
    "DrawThemeBackgroundEx",
};

CWin32Api::CWin32Api(const char16_t* libraryName) noexcept
{
    // The error mode is shared by the process, so it is changed just for the load and then put
    // back.
    const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    module = LoadThemeLibraryW(libraryName);
    SetErrorMode(previous);
}

CWin32Api::~CWin32Api()
{
    if (module != nullptr) FreeThemeLibrary(module);
}

CThemeAPI::CThemeAPI() noexcept : CWin32Api(u"UxTheme.dll")
{
    // Without the library, the entries stay null and available stays false.
    if (module == nullptr) return;
    for (int i = 0; i < kEntryCount; ++i) {
        entries[i] = GetThemeProcAddress(module, kEntryNames[i]);
        // Stopping at the first gap leaves all later entries null, so the last entry alone tells
        // whether the list is complete: if number 19 is missing, 19 to 47 stay null.
        if (entries[i] == nullptr) break;
    }
    available = entries[kEntryCount - 1] != nullptr;
}

// The reference holds until ResetThemeApiForTest empties the slot; fetch it anew for each use
// rather than keeping it.
CThemeAPI& themeApi()
{
    std::unique_ptr<CThemeAPI>& api = ApiSlot();
    if (!api) api = std::make_unique<CThemeAPI>();
    return *api;
}

void ResetThemeApiForTest() { ApiSlot().reset(); }

bool IsThemingAvailable() { return themeApi().available; }

// Binds the library when the first holder is constructed, not at its first drawing call.
CTheme::CTheme() { themeApi(); }

// Overwrites the held handle without closing it, so call CloseThemeData first, as CThemeImpl does.
// A null result leaves the drawing methods returning false.
HTHEME CTheme::OpenThemeData(HWND window, const char16_t* classList)
{
    if (!IsThemingAvailable()) return nullptr;
    theme = themeApi().Entry<OpenThemeDataFn>(kOpenThemeData)(window, classList);
    return theme;
}

// Having nothing open counts as success. When the library reports failure the handle is kept, so
// the close can be tried again.
bool CTheme::CloseThemeData()
{
    if (theme == nullptr) return true;
    if (themeApi().Entry<CloseThemeDataFn>(kCloseThemeData)(theme) < 0) return false;
    theme = nullptr;
    return true;
}

bool CTheme::DrawThemeBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip)
{
    // OpenThemeData sets the handle only after its availability check, so a non-null handle stands
    // for bound entries here. Results of 0 or more are success codes.
    return theme != nullptr &&
           themeApi().Entry<DrawThemeBackgroundFn>(kDrawThemeBackground)(theme, dc, part, state, rect, clip) >= 0;
}

bool CTheme::GetThemeBackgroundContentRect(HDC dc, int part, int state, const RECT* bounds, RECT* content)
{
    return theme != nullptr && themeApi().Entry<GetThemeBackgroundContentRectFn>(kGetThemeBackgroundContentRect)(
                                   theme, dc, part, state, bounds, content) >= 0;
}

bool CTheme::GetThemePartSize(HDC dc, int part, int state, const RECT* rect, int kind, SIZE* size)
{
    return theme != nullptr &&
           themeApi().Entry<GetThemePartSizeFn>(kGetThemePartSize)(theme, dc, part, state, rect, kind, size) >= 0;
}

bool CTheme::IsThemeBackgroundPartiallyTransparent(int part, int state)
{
    // This entry answers with a truth value, not a result code, so it is compared with 0 rather
    // than tested for being negative.
    return theme != nullptr && themeApi().Entry<IsThemeBackgroundPartiallyTransparentFn>(
                                   kIsThemeBackgroundPartiallyTransparent)(theme, part, state) != 0;
}

bool DrawThemeParentBackground(HWND window, HDC dc, const RECT* rect)
{
    if (!IsThemingAvailable()) return false;
    return themeApi().Entry<DrawThemeParentBackgroundFn>(kDrawThemeParentBackground)(window, dc, rect) >= 0;
}

bool DrawThemedClientEdge(HTHEME theme, HWND window, HDC dc, const QRegion* updateRegion, const QBrush* brush, int part,
                          int state)
{
    if (window == nullptr || dc == nullptr || theme == nullptr || !IsThemingAvailable()) return false;
    const int edge = window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window);
    // Used when the theme does not state a sizing border width.
    int border = 1;
    int fromTheme = 0;
    if (themeApi().Entry<GetThemeIntFn>(kGetThemeInt)(theme, part, state, TMT_SIZINGBORDERWIDTH, &fromTheme) >= 0) {
        border = fromTheme;
    }
    const QRect whole = window->rect();
    const QRect inner = whole.adjusted(edge, edge, -edge, -edge);
    QRegion paint(whole);
    if (updateRegion != nullptr) paint &= *updateRegion;
    dc->save();
    // Clipping to the ring between the whole and the inner rectangle keeps the full-size
    // background drawn below off the window's content.
    dc->setClipRegion(paint.subtracted(QRegion(inner)));
    // The right and bottom of a RECT are exclusive, while QRect::right() is left + width - 1, so
    // both are computed from the size.
    const RECT r{whole.left(), whole.top(), whole.left() + whole.width(), whole.top() + whole.height()};
    themeApi().Entry<DrawThemeBackgroundFn>(kDrawThemeBackground)(theme, dc, part, state, &r, nullptr);
    // The theme's border is thinner than the edge, so the rest is filled. With an edge of 3 and a
    // border of 1 the gap is 2: the area starts 2 pixels in, and the clip leaves the one-pixel
    // ring around the inner rectangle.
    if (border < edge) {
        const QBrush fill = brush != nullptr ? *brush : window->palette().brush(window->backgroundRole());
        const int gap = edge - border;
        const QRect between = whole.adjusted(gap, gap, -gap, -gap);
        dc->setClipRegion(paint & QRegion(between).subtracted(QRegion(inner)));
        dc->fillRect(between, fill);
    }
    dc->restore();
    return true;
}

}  // namespace Theme
