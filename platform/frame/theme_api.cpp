#include "platform/frame/theme_api.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionProgressBar>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/frame/qt_rect.h"

struct ThemeData {
    QPointer<QWidget> window;
    bool progress = false;
};

struct ThemeLibrary {
    int unused = 0;
};

namespace {

std::mutex g_lock;
std::set<std::string>& MissingEntries()
{
    static std::set<std::string> names;
    return names;
}
std::atomic<bool> g_libraryMissing{false};
// The theme last opened for each window (GetWindowTheme).
std::map<const QWidget*, HTHEME>& WindowThemes()
{
    static std::map<const QWidget*, HTHEME> themes;
    return themes;
}

const QStringList& DrawnClasses()
{
    static const QStringList classes{QStringLiteral("PROGRESS"), QStringLiteral("EDIT"), QStringLiteral("BUTTON"),
                                     QStringLiteral("WINDOW")};
    return classes;
}

QStyle* StyleOf(const ThemeData* theme)
{
    if (theme != nullptr && theme->window != nullptr) return theme->window->style();
    return QApplication::style();
}

bool IsVerticalPart(int part) { return part == PP_BARVERT || part == PP_CHUNKVERT; }

QStyleOptionProgressBar ProgressOption(const ThemeData* theme, const QRect& rect, int part)
{
    QStyleOptionProgressBar option;
    if (theme->window != nullptr) option.initFrom(theme->window);
    option.rect = rect;
    option.minimum = 0;
    option.maximum = 100;
    option.progress = 0;
    option.textVisible = false;
    if (!IsVerticalPart(part)) option.state |= QStyle::State_Horizontal;
    return option;
}

int FrameWidth(const ThemeData* theme)
{
    return StyleOf(theme)->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, theme->window);
}

int ChunkLength(const ThemeData* theme)
{
    return StyleOf(theme)->pixelMetric(QStyle::PM_ProgressBarChunkWidth, nullptr, theme->window);
}

// --- the entries ---

HTHEME OpenThemeDataImpl(HWND window, LPCWSTR classList)
{
    if (classList == nullptr) return nullptr;
    const QStringList requested = QString::fromUtf16(classList).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& name : requested) {
        const QString wanted = name.trimmed().toUpper();
        if (!DrawnClasses().contains(wanted)) continue;
        auto* theme = new ThemeData{window, wanted == QStringLiteral("PROGRESS")};
        std::lock_guard<std::mutex> guard(g_lock);
        if (window != nullptr) WindowThemes()[window] = theme;
        return theme;
    }
    return nullptr;
}

HRESULT CloseThemeDataImpl(HTHEME theme)
{
    if (theme == nullptr) return E_THEME_HANDLE;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto it = WindowThemes().begin(); it != WindowThemes().end();) {
            it = it->second == theme ? WindowThemes().erase(it) : std::next(it);
        }
    }
    delete theme;
    return S_OK;
}

HRESULT DrawThemeBackgroundImpl(HTHEME theme, HDC dc, int part, int, const RECT* rect, const RECT* clip)
{
    if (theme == nullptr || dc == nullptr || rect == nullptr) return E_INVALIDARG;
    dc->save();
    if (clip != nullptr) dc->setClipRect(ToQRect(*clip), Qt::IntersectClip);
    const QRect area = ToQRect(*rect);
    QStyle* style = StyleOf(theme);
    if (theme->progress && (part == PP_BAR || part == PP_BARVERT)) {
        const QStyleOptionProgressBar option = ProgressOption(theme, area, part);
        style->drawControl(QStyle::CE_ProgressBarGroove, &option, dc, theme->window);
    } else if (theme->progress && (part == PP_CHUNK || part == PP_CHUNKVERT)) {
        const QStyleOptionProgressBar option = ProgressOption(theme, area, part);
        style->drawPrimitive(QStyle::PE_IndicatorProgressChunk, &option, dc, theme->window);
    } else {
        QStyleOptionFrame option;
        if (theme->window != nullptr) option.initFrom(theme->window);
        option.rect = area;
        option.lineWidth = FrameWidth(theme);
        style->drawPrimitive(QStyle::PE_Frame, &option, dc, theme->window);
    }
    dc->restore();
    return S_OK;
}

HRESULT DrawThemeBackgroundExImpl(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const void*)
{
    return DrawThemeBackgroundImpl(theme, dc, part, state, rect, nullptr);
}

HRESULT DrawThemeTextImpl(HTHEME theme, HDC dc, int, int, LPCWSTR text, int count, DWORD, DWORD, const RECT* rect)
{
    if (theme == nullptr || dc == nullptr || text == nullptr || rect == nullptr) return E_INVALIDARG;
    const QString value = count < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, count);
    dc->drawText(ToQRect(*rect), Qt::AlignLeft | Qt::AlignVCenter, value);
    return S_OK;
}

HRESULT GetThemeBackgroundContentRectImpl(HTHEME theme, HDC, int, int, const RECT* bounds, RECT* content)
{
    if (theme == nullptr || bounds == nullptr || content == nullptr) return E_INVALIDARG;
    const int frame = FrameWidth(theme);
    *content = FromQRect(ToQRect(*bounds).adjusted(frame, frame, -frame, -frame));
    return S_OK;
}

HRESULT GetThemeBackgroundExtentImpl(HTHEME theme, HDC, int, int, const RECT* content, RECT* extent)
{
    if (theme == nullptr || content == nullptr || extent == nullptr) return E_INVALIDARG;
    const int frame = FrameWidth(theme);
    *extent = FromQRect(ToQRect(*content).adjusted(-frame, -frame, frame, frame));
    return S_OK;
}

HRESULT GetThemePartSizeImpl(HTHEME theme, HDC, int part, int, const RECT* rect, int kind, SIZE* size)
{
    if (theme == nullptr || size == nullptr) return E_INVALIDARG;
    const int chunk = ChunkLength(theme);
    if (theme->progress && (part == PP_CHUNK || part == PP_CHUNKVERT)) {
        if (kind == TS_MIN || rect == nullptr) {
            *size = SIZE{chunk, chunk};
        } else {
            const int frame = FrameWidth(theme);
            const QRect inner = ToQRect(*rect).adjusted(frame, frame, -frame, -frame);
            *size = part == PP_CHUNK ? SIZE{chunk, inner.height()} : SIZE{inner.width(), chunk};
        }
        return S_OK;
    }
    const int frame = FrameWidth(theme);
    *size = rect != nullptr && kind != TS_MIN ? SIZE{rect->right - rect->left, rect->bottom - rect->top}
                                              : SIZE{2 * frame + 1, 2 * frame + 1};
    return S_OK;
}

HRESULT GetThemeTextExtentImpl(HTHEME theme, HDC dc, int, int, LPCWSTR text, int count, DWORD, const RECT*, RECT* out)
{
    if (theme == nullptr || text == nullptr || out == nullptr) return E_INVALIDARG;
    const QString value = count < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, count);
    const QFontMetrics metrics = dc != nullptr ? dc->fontMetrics() : QFontMetrics(QApplication::font());
    const QRect box = metrics.boundingRect(value);
    *out = RECT{0, 0, box.width(), box.height()};
    return S_OK;
}

HRESULT UnsupportedProperty(HTHEME theme) { return theme == nullptr ? E_THEME_HANDLE : E_PROP_ID_UNSUPPORTED; }

HRESULT GetThemeTextMetricsImpl(HTHEME theme, HDC, int, int, void*) { return UnsupportedProperty(theme); }
HRESULT GetThemeBackgroundRegionImpl(HTHEME theme, HDC, int, int, const RECT*, void*)
{
    return UnsupportedProperty(theme);
}
HRESULT HitTestThemeBackgroundImpl(HTHEME theme, HDC, int, int, DWORD, const RECT* rect, void*, POINT point, WORD* hit)
{
    if (theme == nullptr || rect == nullptr || hit == nullptr) return E_INVALIDARG;
    // HTNOWHERE 0, HTCLIENT 1
    *hit = ToQRect(*rect).contains(point.x, point.y) ? 1 : 0;
    return S_OK;
}
HRESULT DrawThemeEdgeImpl(HTHEME theme, HDC dc, int part, int state, const RECT* rect, UINT, UINT, RECT* content)
{
    const HRESULT result = DrawThemeBackgroundImpl(theme, dc, part, state, rect, nullptr);
    if (result >= 0 && content != nullptr) GetThemeBackgroundContentRectImpl(theme, dc, part, state, rect, content);
    return result;
}
HRESULT DrawThemeIconImpl(HTHEME theme, HDC, int, int, const RECT*, void*, int) { return UnsupportedProperty(theme); }
BOOL IsThemePartDefinedImpl(HTHEME theme, int part, int)
{
    if (theme == nullptr) return FALSE;
    return theme->progress ? (part >= PP_BAR && part <= PP_CHUNKVERT) : part == 0;
}
BOOL IsThemeBackgroundPartiallyTransparentImpl(HTHEME theme, int part, int)
{
    // The styles round the bar's corners; its chunks are opaque.
    return theme != nullptr && theme->progress && (part == PP_BAR || part == PP_BARVERT);
}
HRESULT GetThemeColorImpl(HTHEME theme, int, int, int property, COLORREF* color)
{
    if (theme == nullptr || color == nullptr) return E_INVALIDARG;
    const QPalette palette = theme->window != nullptr ? theme->window->palette() : QApplication::palette();
    QColor value;
    switch (property) {
    case 3803:  // TMT_FILLCOLOR
        value = palette.color(QPalette::Highlight);
        break;
    case 3802:  // TMT_BORDERCOLOR
        value = palette.color(QPalette::Mid);
        break;
    case 3805:  // TMT_TEXTCOLOR
        value = palette.color(QPalette::WindowText);
        break;
    default:
        return E_PROP_ID_UNSUPPORTED;
    }
    *color = RGB(unsigned(value.red()), unsigned(value.green()), unsigned(value.blue()));
    return S_OK;
}
HRESULT GetThemeMetricImpl(HTHEME theme, HDC, int, int, int property, int* value)
{
    if (theme == nullptr || value == nullptr) return E_INVALIDARG;
    if (property != TMT_SIZINGBORDERWIDTH) return E_PROP_ID_UNSUPPORTED;
    *value = FrameWidth(theme);
    return S_OK;
}
HRESULT GetThemeStringImpl(HTHEME theme, int, int, int, LPWSTR, int) { return UnsupportedProperty(theme); }
HRESULT GetThemeBoolImpl(HTHEME theme, int, int, int, BOOL*) { return UnsupportedProperty(theme); }
HRESULT GetThemeIntImpl(HTHEME theme, int, int, int property, int* value)
{
    if (theme == nullptr || value == nullptr) return E_INVALIDARG;
    switch (property) {
    case TMT_SIZINGBORDERWIDTH:
        *value = FrameWidth(theme);
        return S_OK;
    case 2411:  // TMT_PROGRESSCHUNKSIZE
        *value = ChunkLength(theme);
        return S_OK;
    case 2412:  // TMT_PROGRESSSPACESIZE
        *value = 0;
        return S_OK;
    default:
        return E_PROP_ID_UNSUPPORTED;
    }
}
HRESULT GetThemeEnumValueImpl(HTHEME theme, int, int, int, int*) { return UnsupportedProperty(theme); }
HRESULT GetThemePositionImpl(HTHEME theme, int, int, int, POINT*) { return UnsupportedProperty(theme); }
HRESULT GetThemeFontImpl(HTHEME theme, HDC, int, int, int, void*) { return UnsupportedProperty(theme); }
HRESULT GetThemeRectImpl(HTHEME theme, int, int, int, RECT*) { return UnsupportedProperty(theme); }
HRESULT GetThemeMarginsImpl(HTHEME theme, HDC, int, int, int property, const RECT*, int* margins)
{
    if (theme == nullptr || margins == nullptr) return E_INVALIDARG;
    if (property != 3602 && property != 3601) return E_PROP_ID_UNSUPPORTED;  // TMT_CONTENTMARGINS, TMT_SIZINGMARGINS
    const int frame = FrameWidth(theme);
    for (int i = 0; i < 4; ++i) margins[i] = frame;
    return S_OK;
}
HRESULT GetThemeIntListImpl(HTHEME theme, int, int, int, void*) { return UnsupportedProperty(theme); }
HRESULT GetThemePropertyOriginImpl(HTHEME theme, int, int, int, int*) { return UnsupportedProperty(theme); }
HRESULT SetWindowThemeImpl(HWND window, LPCWSTR, LPCWSTR) { return window == nullptr ? E_INVALIDARG : S_OK; }
HRESULT GetThemeFilenameImpl(HTHEME theme, int, int, int, LPWSTR, int) { return UnsupportedProperty(theme); }
COLORREF GetThemeSysColorImpl(HTHEME, int index)
{
    const QPalette palette = QApplication::palette();
    const QColor value = index == 13 ? palette.color(QPalette::Highlight) : palette.color(QPalette::Window);
    return RGB(unsigned(value.red()), unsigned(value.green()), unsigned(value.blue()));
}
void* GetThemeSysColorBrushImpl(HTHEME, int) { return nullptr; }
BOOL GetThemeSysBoolImpl(HTHEME, int) { return FALSE; }
int GetThemeSysSizeImpl(HTHEME theme, int)
{
    return StyleOf(theme)->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, nullptr);
}
HRESULT GetThemeSysFontImpl(HTHEME theme, int, void*) { return UnsupportedProperty(theme); }
HRESULT GetThemeSysStringImpl(HTHEME theme, int, LPWSTR, int) { return UnsupportedProperty(theme); }
HRESULT GetThemeSysIntImpl(HTHEME theme, int, int*) { return UnsupportedProperty(theme); }
BOOL IsThemeActiveImpl() { return QApplication::instance() != nullptr ? TRUE : FALSE; }
BOOL IsAppThemedImpl() { return IsThemeActiveImpl(); }
HTHEME GetWindowThemeImpl(HWND window)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const auto found = WindowThemes().find(window);
    return found == WindowThemes().end() ? nullptr : found->second;
}
HRESULT EnableThemeDialogTextureImpl(HWND window, DWORD) { return window == nullptr ? E_INVALIDARG : S_OK; }
BOOL IsThemeDialogTextureEnabledImpl(HWND) { return FALSE; }
std::atomic<DWORD> g_appProperties{3};  // STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS
DWORD GetThemeAppPropertiesImpl() { return g_appProperties.load(); }
void SetThemeAppPropertiesImpl(DWORD flags) { g_appProperties.store(flags); }
HRESULT GetCurrentThemeNameImpl(LPWSTR name, int nameChars, LPWSTR color, int colorChars, LPWSTR size, int sizeChars)
{
    const QString styleName = QApplication::style() != nullptr ? QApplication::style()->name() : QString();
    const auto copy = [](const QString& text, LPWSTR out, int chars) {
        if (out == nullptr || chars <= 0) return;
        const int n = std::min<int>(int(text.size()), chars - 1);
        std::memcpy(out, text.utf16(), size_t(n) * sizeof(char16_t));
        out[n] = 0;
    };
    copy(styleName, name, nameChars);
    copy(QString(), color, colorChars);
    copy(QString(), size, sizeChars);
    return S_OK;
}
HRESULT GetThemeDocumentationPropertyImpl(LPCWSTR, LPCWSTR, LPWSTR, int) { return E_PROP_ID_UNSUPPORTED; }
HRESULT DrawThemeParentBackgroundImpl(HWND window, HDC dc, const RECT* rect)
{
    if (window == nullptr || dc == nullptr) return E_INVALIDARG;
    const QWidget* parent = window->parentWidget() != nullptr ? window->parentWidget() : window;
    const QRect area = rect != nullptr ? ToQRect(*rect) : window->rect();
    dc->fillRect(area, parent->palette().color(parent->backgroundRole()));
    return S_OK;
}
HRESULT EnableThemingImpl(BOOL) { return S_OK; }

template <class F>
FARPROC Entry(F function)
{
    return reinterpret_cast<FARPROC>(function);
}

struct EntryRow {
    const char* name;
    FARPROC address;
};

const EntryRow kEntries[48] = {
    {"OpenThemeData", Entry(&OpenThemeDataImpl)},
    {"CloseThemeData", Entry(&CloseThemeDataImpl)},
    {"DrawThemeBackground", Entry(&DrawThemeBackgroundImpl)},
    {"DrawThemeText", Entry(&DrawThemeTextImpl)},
    {"GetThemeBackgroundContentRect", Entry(&GetThemeBackgroundContentRectImpl)},
    {"GetThemeBackgroundExtent", Entry(&GetThemeBackgroundExtentImpl)},
    {"GetThemePartSize", Entry(&GetThemePartSizeImpl)},
    {"GetThemeTextExtent", Entry(&GetThemeTextExtentImpl)},
    {"GetThemeTextMetrics", Entry(&GetThemeTextMetricsImpl)},
    {"GetThemeBackgroundRegion", Entry(&GetThemeBackgroundRegionImpl)},
    {"HitTestThemeBackground", Entry(&HitTestThemeBackgroundImpl)},
    {"DrawThemeEdge", Entry(&DrawThemeEdgeImpl)},
    {"DrawThemeIcon", Entry(&DrawThemeIconImpl)},
    {"IsThemePartDefined", Entry(&IsThemePartDefinedImpl)},
    {"IsThemeBackgroundPartiallyTransparent", Entry(&IsThemeBackgroundPartiallyTransparentImpl)},
    {"GetThemeColor", Entry(&GetThemeColorImpl)},
    {"GetThemeMetric", Entry(&GetThemeMetricImpl)},
    {"GetThemeString", Entry(&GetThemeStringImpl)},
    {"GetThemeBool", Entry(&GetThemeBoolImpl)},
    {"GetThemeInt", Entry(&GetThemeIntImpl)},
    {"GetThemeEnumValue", Entry(&GetThemeEnumValueImpl)},
    {"GetThemePosition", Entry(&GetThemePositionImpl)},
    {"GetThemeFont", Entry(&GetThemeFontImpl)},
    {"GetThemeRect", Entry(&GetThemeRectImpl)},
    {"GetThemeMargins", Entry(&GetThemeMarginsImpl)},
    {"GetThemeIntList", Entry(&GetThemeIntListImpl)},
    {"GetThemePropertyOrigin", Entry(&GetThemePropertyOriginImpl)},
    {"SetWindowTheme", Entry(&SetWindowThemeImpl)},
    {"GetThemeFilename", Entry(&GetThemeFilenameImpl)},
    {"GetThemeSysColor", Entry(&GetThemeSysColorImpl)},
    {"GetThemeSysColorBrush", Entry(&GetThemeSysColorBrushImpl)},
    {"GetThemeSysBool", Entry(&GetThemeSysBoolImpl)},
    {"GetThemeSysSize", Entry(&GetThemeSysSizeImpl)},
    {"GetThemeSysFont", Entry(&GetThemeSysFontImpl)},
    {"GetThemeSysString", Entry(&GetThemeSysStringImpl)},
    {"GetThemeSysInt", Entry(&GetThemeSysIntImpl)},
    {"IsThemeActive", Entry(&IsThemeActiveImpl)},
    {"IsAppThemed", Entry(&IsAppThemedImpl)},
    {"GetWindowTheme", Entry(&GetWindowThemeImpl)},
    {"EnableThemeDialogTexture", Entry(&EnableThemeDialogTextureImpl)},
    {"IsThemeDialogTextureEnabled", Entry(&IsThemeDialogTextureEnabledImpl)},
    {"GetThemeAppProperties", Entry(&GetThemeAppPropertiesImpl)},
    {"SetThemeAppProperties", Entry(&SetThemeAppPropertiesImpl)},
    {"GetCurrentThemeName", Entry(&GetCurrentThemeNameImpl)},
    {"GetThemeDocumentationProperty", Entry(&GetThemeDocumentationPropertyImpl)},
    {"DrawThemeParentBackground", Entry(&DrawThemeParentBackgroundImpl)},
    {"EnableTheming", Entry(&EnableThemingImpl)},
    {"DrawThemeBackgroundEx", Entry(&DrawThemeBackgroundExImpl)},
};

ThemeLibrary g_library;

bool IsThemeLibraryName(LPCWSTR name)
{
    return name != nullptr && QString::fromUtf16(name).compare(QStringLiteral("UxTheme.dll"), Qt::CaseInsensitive) == 0;
}

}  // namespace

ThemeLibrary* LoadThemeLibraryW(LPCWSTR name) noexcept
{
    if (!IsThemeLibraryName(name) || g_libraryMissing.load()) return nullptr;
    return &g_library;
}

void FreeThemeLibrary(ThemeLibrary*) noexcept {}

FARPROC GetThemeProcAddress(ThemeLibrary* library, LPCSTR name) noexcept
{
    if (library != &g_library || name == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    for (const EntryRow& row : kEntries) {
        if (std::strcmp(row.name, name) != 0) continue;
        return MissingEntries().count(name) != 0 ? nullptr : row.address;
    }
    return nullptr;
}

bool SetThemeEntryMissingForTest(LPCSTR name, bool missing) noexcept
{
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    for (const EntryRow& row : kEntries) {
        if (std::strcmp(row.name, name) != 0) continue;
        if (missing) {
            MissingEntries().insert(name);
        } else {
            MissingEntries().erase(name);
        }
        return true;
    }
    return false;
}

void SetThemeLibraryMissingForTest(bool missing) noexcept { g_libraryMissing.store(missing); }

void ResetThemeOverridesForTest() noexcept
{
    std::lock_guard<std::mutex> guard(g_lock);
    MissingEntries().clear();
    g_libraryMissing.store(false);
}
