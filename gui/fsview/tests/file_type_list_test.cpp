/*
 * Checks the feature expressions, the escaped byte text and the tree of file types held in memory.
 * Tables drive the text helpers in both directions, so that what is formatted or encoded also
 * reads back. The tree tests build a list of types with begin and end groups, subgroups and
 * signatures, and check that each row number stays in step as nodes come and go. Byte text is
 * converted through the ANSI code page of the process, which is shared state: the tables expect
 * 1252, and the test that switches it must switch it back.
 */
#include "gui/fsview/file_type_list.h"

#include <gtest/gtest.h>

#include "platform/win32/code_pages.h"

namespace {

using namespace FileTypeParser;

TEST(FileTypeFeatures, ParseGivesTheFlagsOrTheError)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // Terms are joined by bars or blanks. Separators in front are skipped, but one at the end
    // fails because a term must follow. Keywords and the 0x prefix are case-sensitive. A leading 0
    // means octal: 010 is 8, and 09 gives 0. The first row adds up as 0x1000 | 0x2000 | 0x4 =
    // 0x3004.
    const Case cases[] = {
        {"TXT_ANSI | TXT_UNICODE | 0x4", true, 0x3004},
        {"TXT_ANSI TXT_UNICODE", true, 0x3000},
        {"| NO_SCAN", true, 0x10},
        {"||TXT_ANSI", true, 0x1000},
        {"  TXT_ANSI", true, 0x1000},
        {"010", true, 8},
        {"09", true, 0},
        {"0x1F", true, 31},
        {"0x80000000", true, 0x80000000u},
        {"TXT_ANSI|", false, 0},
        {"TXT_ANSI ", false, 0},
        {"txt_ansi", false, 0},
        {"0X1F", false, 0},
        {"0x", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"SCAN", false, 0},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        if (c.ok) {
            EXPECT_EQ(ParseFeatures(text), c.value) << c.text;
        } else {
            try {
                ParseFeatures(text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const CParserException& e) {
                // The message repeats the whole input, not just the term that failed.
                EXPECT_EQ(e.message(), QStringLiteral("Failed to parse expression: ") + text);
            }
        }
    }
}

TEST(FileTypeFeatures, FormatListsKeywordsThenBitsAndParsesBack)
{
    struct Case {
        uint32_t value;
        QStringList terms;
    };
    // Bits without a keyword get one term each, lowest first, written as 0x0 and the hex digits:
    // 0x21 becomes 0x01 and 0x020. In 0x3014 the keywords take 0x10, 0x1000 and 0x2000, which
    // leaves 0x4.
    const Case cases[] = {
        {0, {}},
        {0x3014, {"NO_SCAN", "TXT_ANSI", "TXT_UNICODE", "0x04"}},
        {0x80000000u, {"0x080000000"}},
        {0x21, {"0x01", "0x020"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFeatures(c.value), c.terms) << c.value;
        // Zero formats to no terms, and the empty text they join to is refused by ParseFeatures,
        // so it cannot make the round trip.
        if (c.value != 0) {
            EXPECT_EQ(ParseFeatures(FormatFeatures(c.value).join(" | ")), c.value);
        }
    }
}

TEST(FileTypeByteText, DecodeKeepsMalformedEscapesAsText)
{
    struct Case {
        QString text;
        QByteArray bytes;
    };
    // An escape takes exactly two hex digits: in a\x41b the b stays a letter. With fewer digits,
    // or others, the backslash and x remain as they are.
    const Case cases[] = {
        {"PK\\x03\\x04", QByteArray("PK\x03\x04", 4)},
        {"ab\\x4", "ab\\x4"},
        {"\\xZZ1", "\\xZZ1"},
        {"a\\x41b", "aAb"},
        {"\\x", "\\x"},
        {QString::fromUtf16(u"\u00e9\u20ac"), QByteArray("\xe9\x80", 2)},  // ANSI 1252
        {QString::fromUtf16(u"\u0416"), "?"},                              // not in 1252
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeByteText(c.text), c.bytes) << c.text.toStdString();
}

TEST(FileTypeByteText, EncodeEscapesAllButLettersAndDigits)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // The last row gives its length because its first byte is zero, which would otherwise end the
    // text at once.
    const Case cases[] = {
        {"%PDF", "\\x25PDF"},
        {" ", "\\x20"},
        {"\xe9", "\\xe9"},
        {QByteArray("\x00z9", 3), "\\x00z9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeByteText(c.bytes), c.text);
        EXPECT_EQ(DecodeByteText(c.text), c.bytes);
    }
}

TEST(FileTypeByteText, DecodeFollowsTheProcessAnsiCodePage)
{
    ASSERT_TRUE(SetProcessCodePages(1251, 437));
    // An EXPECT, so that a failure here still reaches the line that restores 1252.
    EXPECT_EQ(DecodeByteText(QString::fromUtf16(u"\u0416")), QByteArray("\xc6"));
    ASSERT_TRUE(SetProcessCodePages(1252, 437));
}

TEST(FileTypeListModel, NewIdsFollowTheLastType)
{
    struct Case {
        std::vector<uint32_t> existing;
        uint32_t expected;
    };
    // Only the last type counts, not the highest id: after 50009 and 50003 comes 50004. A last id
    // of 42 starts again at 50001, even with 60000 before it.
    const Case cases[] = {{{}, 50001}, {{42}, 50001}, {{50007}, 50008}, {{50009, 50003}, 50004}, {{60000, 42}, 50001}};
    for (const Case& c : cases) {
        CFileTypeList list;
        list.clear();
        for (uint32_t id : c.existing) list.addFileType()->setId(id);
        auto added = list.addFileType();
        EXPECT_EQ(added->id(), c.expected);
        EXPECT_EQ(added->row, int(c.existing.size()));
        EXPECT_EQ(added->parent, &list);
        EXPECT_EQ(added->childCount(), 0);
    }
}

TEST(FileTypeListModel, RowsFollowAddAndRemove)
{
    CFileTypeList list;
    list.clear();
    auto a = list.addFileType();
    auto b = list.addFileType();
    auto c = list.addFileType();
    // The variable a still owns the removed type, so its pointer stays valid for the second
    // removal below, which changes nothing.
    list.removeFileType(a.get());
    EXPECT_EQ(b->row, 0);
    EXPECT_EQ(c->row, 1);
    EXPECT_EQ(list.child(0), b.get());
    list.removeFileType(a.get());  // not in the list any more
    EXPECT_EQ(list.childCount(), 2);
    EXPECT_EQ(list.firstFileType(), b);
    EXPECT_EQ(list.nextFileType(), c);
    EXPECT_EQ(list.nextFileType(), nullptr);
    EXPECT_EQ(list.nextFileType(), nullptr);

    // Groups: created rows depend on the other group; removing one resets
    // the other to row 0.
    auto end = b->createEndGroup();
    auto begin = b->createBeginGroup();
    EXPECT_EQ(end->row, 0);
    EXPECT_EQ(begin->row, 1);
    EXPECT_EQ(b->child(0), end.get());
    EXPECT_EQ(b->child(1), begin.get());
    EXPECT_EQ(begin->position(), 1);
    EXPECT_TRUE(begin->isOr());
    b->removeEndGroup();
    EXPECT_EQ(begin->row, 0);
    EXPECT_EQ(b->childCount(), 1);

    // Subgroups come before signatures; their rows move together.
    auto s1 = begin->addSignature();
    EXPECT_EQ(s1->row, 0);
    // A new subgroup goes in front of the signatures and pushes s1 from row 0 to row 1.
    auto g1 = begin->addSubgroup();
    EXPECT_EQ(g1->row, 0);
    EXPECT_EQ(s1->row, 1);
    auto s2 = begin->addSignature();
    auto g2 = begin->addSubgroup();
    EXPECT_EQ(begin->child(0), g1.get());
    EXPECT_EQ(begin->child(1), g2.get());
    EXPECT_EQ(begin->child(2), s1.get());
    EXPECT_EQ(begin->child(3), s2.get());
    EXPECT_EQ(begin->child(4), nullptr);
    begin->removeSubgroup(g1.get());
    EXPECT_EQ(g2->row, 0);
    EXPECT_EQ(s1->row, 1);
    EXPECT_EQ(s2->row, 2);
    begin->removeSignature(s1.get());
    EXPECT_EQ(s2->row, 1);
    EXPECT_EQ(begin->childCount(), 2);

    s2->setText(QStringLiteral("\\xff\\xd8"));
    // Counts the decoded bytes, not the eight characters of the text.
    EXPECT_EQ(s2->length(), 2);
    EXPECT_EQ(s2->text(), QStringLiteral("\\xff\\xd8"));
}

TEST(FileTypeListModel, DeepGroupTreesAreFreedWithoutRecursion)
{
    auto type = std::make_shared<CFileType>();
    std::shared_ptr<CSignatureGroup> group = type->createBeginGroup();
    for (int i = 0; i < 200000; ++i) group = group->addSubgroup();
    // Lets go of the deepest group first, so that type.reset() drops the last owner and frees the
    // whole chain.
    group.reset();
    type.reset();  // would overflow the stack if each level freed the next
    SUCCEED();
}

}  // namespace
