/*
 * Checks which strings CPathValidator lets stand, first through a table of direct calls and then
 * through a line edit fed with key strokes. In the table, name mode refuses both slashes and the
 * colon, while path mode takes either slash and takes a colon after the drive letter. Spaces, dots
 * and the empty string pass.
 */
#include "gui/recovery/path_validator.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace {

struct ValidatorCase {
    bool fileNameMode;
    const char16_t* text;
    QValidator::State state;
};

// The validator takes its text and cursor by non-const reference, so it gets a local copy and a
// position at the end, as after typing.
QValidator::State validate(bool fileNameMode, const QString& text)
{
    CPathValidator validator(fileNameMode, nullptr);
    QString copy = text;
    int position = static_cast<int>(copy.size());
    return validator.validate(copy, position);
}

// A bare C: is Intermediate because a slash may still follow, while C:x can no longer become a
// path and is Invalid.
TEST(PathValidator, BothModes)
{
    const ValidatorCase cases[] = {
        {true, u"report.txt", QValidator::Acceptable},
        {true, u"", QValidator::Acceptable},
        {true, u"a b.c d", QValidator::Acceptable},
        {true, u"x>", QValidator::Invalid},
        {true, u"x<", QValidator::Invalid},
        {true, u"x:", QValidator::Invalid},
        {true, u"x|", QValidator::Invalid},
        {true, u"x?", QValidator::Invalid},
        {true, u"x*", QValidator::Invalid},
        {true, u"x\"", QValidator::Invalid},
        {true, u"x\\", QValidator::Invalid},
        {true, u"x/", QValidator::Invalid},
        {false, u"C:", QValidator::Intermediate},
        {false, u"C:\\data\\x", QValidator::Acceptable},
        {false, u"C:/data", QValidator::Acceptable},
        {false, u"C:x", QValidator::Invalid},
        {false, u"\\\\server\\share\\x", QValidator::Acceptable},
        {false, u"data/x\\y", QValidator::Acceptable},
        {false, u"", QValidator::Acceptable},
        {false, u"C:\\a>", QValidator::Invalid},
        {false, u"a<", QValidator::Invalid},
        {false, u"a|b", QValidator::Invalid},
        {false, u"a?", QValidator::Invalid},
        {false, u"C:/*", QValidator::Invalid},
        {false, u"\"", QValidator::Invalid},
        {false, u"C:\\a:b", QValidator::Invalid},
    };
    for (const ValidatorCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(validate(c.fileNameMode, text), c.state)
            << (c.fileNameMode ? "name " : "path ") << text.toStdString();
    }
}

// An Invalid result makes the line edit drop that key and keep the text so far, so ab?c/d*e ends
// as abcde.
TEST(PathValidator, LineEditRefusesTypedCharacter)
{
    QLineEdit edit;
    edit.setValidator(new CPathValidator(true, &edit));
    QTest::keyClicks(&edit, QStringLiteral("ab?c/d*e"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcde"));
}

}  // namespace
