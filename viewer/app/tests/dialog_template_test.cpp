/*
 * Feeds JSON dialog templates to the parser and checks both the fields it fills and the inputs it
 * turns down. Where a case needs a whole template, it is built around one fixed frame, so that the
 * case itself spells out just the part under test. Refusal is an empty optional, so no partly
 * filled template comes back.
 */
#include "viewer/app/dialog_template.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRect>
#include <QString>

namespace {

// Caption and brackets are supplied here; a caller passes the controls, and a size only when the
// size itself is under test.
QByteArray Template(const QByteArray& controls, const QByteArray& size = "[263, 57]")
{
    return "{\"caption\": \"C\", \"size\": " + size + ", \"controls\": [" + controls + "]}";
}

TEST(DialogTemplate, ReadsTheFieldsOfAControl)
{
    const std::optional<DialogTemplate> parsed = ParseDialogTemplate(Template(
        R"({"id": 32790, "class": "button", "rect": [206, 36, 50, 14], "text": "Stop", "default": true},
           {"id": 1005, "class": "msctls_progress32", "rect": [38, 7, 218, 9], "style": 4})"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->caption, QStringLiteral("C"));
    ASSERT_EQ(parsed->controls.size(), 2);
    const DialogControlTemplate* stop = parsed->Control(32790);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text, QStringLiteral("Stop"));
    EXPECT_TRUE(stop->isDefault);
    EXPECT_EQ(QRect(stop->x, stop->y, stop->cx, stop->cy), QRect(206, 36, 50, 14));
    EXPECT_EQ(parsed->Control(1005)->style, 4u);
    // An id that no control has gives null.
    EXPECT_EQ(parsed->Control(1), nullptr);
}

TEST(DialogTemplate, RefusesTemplatesOutsideItsBounds)
{
    QByteArray many;
    // The <= makes one control more than the limit.
    for (int i = 0; i <= kDialogTemplateMaxControls; ++i) {
        if (i > 0) many += ",";
        many += R"({"id": 1, "class": "static", "rect": [0, 0, 1, 1]})";
    }
    // One character over the limit, already in quotes so that it can be pasted in as a JSON value.
    const QByteArray longText = "\"" + QByteArray(kDialogTemplateMaxText + 1, 'x') + "\"";
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not JSON", "{caption"},
        {"an array", "[]"},
        {"no size", R"({"controls": []})"},
        {"size 0", Template("", "[0, 57]")},
        {"size too large", Template("", "[5000, 57]")},
        {"fractional size", Template("", "[263.5, 57]")},
        {"too many controls", Template(many)},
        {"unknown class", Template(R"({"id": 1, "class": "edit", "rect": [0, 0, 1, 1]})")},
        {"negative rect", Template(R"({"id": 1, "class": "static", "rect": [-1, 0, 1, 1]})")},
        {"short rect", Template(R"({"id": 1, "class": "static", "rect": [0, 0, 1]})")},
        {"id too large", Template(R"({"id": 70000, "class": "static", "rect": [0, 0, 1, 1]})")},
        {"text too long", Template(R"({"id": 1, "class": "static", "rect": [0, 0, 1, 1], "text": )" + longText + "}")},
        {"text not a string", Template(R"({"id": 1, "class": "static", "rect": [0, 0, 1, 1], "text": 5})")},
        {"too large", QByteArray(kDialogTemplateMaxBytes + 1, ' ')},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParseDialogTemplate(c.bytes)) << c.what;
}

}  // namespace
