#include "platform/frame/theme_api.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {

TEST(ThemeLibraryApi, OnlyTheVisualStylesLibraryIsOffered)
{
    EXPECT_NE(LoadThemeLibraryW(u"UxTheme.dll"), nullptr);
    EXPECT_NE(LoadThemeLibraryW(u"uxtheme.DLL"), nullptr);
    EXPECT_EQ(LoadThemeLibraryW(u"comctl32.dll"), nullptr);
    ThemeLibrary* library = LoadThemeLibraryW(u"UxTheme.dll");
    EXPECT_NE(GetThemeProcAddress(library, "DrawThemeBackgroundEx"), nullptr);
    EXPECT_EQ(GetThemeProcAddress(library, "NoSuchEntry"), nullptr);
    EXPECT_TRUE(SetThemeEntryMissingForTest("DrawThemeBackgroundEx", true));
    EXPECT_EQ(GetThemeProcAddress(library, "DrawThemeBackgroundEx"), nullptr);
    EXPECT_FALSE(SetThemeEntryMissingForTest("NoSuchEntry", true));
    SetThemeLibraryMissingForTest(true);
    EXPECT_EQ(LoadThemeLibraryW(u"UxTheme.dll"), nullptr);
    ResetThemeOverridesForTest();
    EXPECT_NE(GetThemeProcAddress(library, "DrawThemeBackgroundEx"), nullptr);
}

TEST(ThemeLibraryApi, ProgressPartsDrawWithTheStyle)
{
    ThemeLibrary* library = LoadThemeLibraryW(u"UxTheme.dll");
    const auto open = reinterpret_cast<OpenThemeDataFn>(GetThemeProcAddress(library, "OpenThemeData"));
    const auto close = reinterpret_cast<CloseThemeDataFn>(GetThemeProcAddress(library, "CloseThemeData"));
    const auto draw = reinterpret_cast<DrawThemeBackgroundFn>(GetThemeProcAddress(library, "DrawThemeBackground"));
    const auto partSize = reinterpret_cast<GetThemePartSizeFn>(GetThemeProcAddress(library, "GetThemePartSize"));
    const auto content = reinterpret_cast<GetThemeBackgroundContentRectFn>(
        GetThemeProcAddress(library, "GetThemeBackgroundContentRect"));
    const auto windowTheme = reinterpret_cast<GetWindowThemeFn>(GetThemeProcAddress(library, "GetWindowTheme"));
    QWidget window;
    window.resize(120, 16);
    EXPECT_EQ(open(&window, u"NOTACLASS"), nullptr);
    HTHEME theme = open(&window, u"NOTACLASS;PROGRESS");
    ASSERT_NE(theme, nullptr) << "the first class the layer draws";
    EXPECT_EQ(windowTheme(&window), theme);

    const RECT bar{0, 0, 120, 16};
    RECT inner{};
    ASSERT_GE(content(theme, nullptr, PP_BAR, 0, &bar, &inner), 0);
    EXPECT_GT(inner.left, bar.left);
    EXPECT_LT(inner.right, bar.right);
    SIZE minimum{};
    SIZE whole{};
    ASSERT_GE(partSize(theme, nullptr, PP_CHUNK, 0, &bar, TS_MIN, &minimum), 0);
    ASSERT_GE(partSize(theme, nullptr, PP_CHUNK, 0, &bar, TS_TRUE, &whole), 0);
    EXPECT_GT(minimum.cx, 0);
    EXPECT_EQ(whole.cy, inner.bottom - inner.top);

    QImage image(120, 16, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const RECT chunk{10, inner.top, 10 + minimum.cx, inner.bottom};
    const RECT clip{0, 0, 12, 16};
    ASSERT_GE(draw(theme, &painter, PP_CHUNK, 0, &chunk, &clip), 0);
    painter.end();
    EXPECT_NE(image.pixelColor(11, 8), QColor(Qt::black)) << "inside the clip";
    EXPECT_EQ(image.pixelColor(14, 8), QColor(Qt::black)) << "clipped";
    EXPECT_EQ(draw(nullptr, &painter, PP_CHUNK, 0, &chunk, nullptr), E_INVALIDARG);
    EXPECT_EQ(close(theme), S_OK);
    EXPECT_EQ(windowTheme(&window), nullptr);
}

}  // namespace
