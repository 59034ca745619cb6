#include "gui/app/hex_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Bytes(const CByteBuffer& buffer)
{
    std::vector<int> out;
    for (int64_t i = 0; i < buffer.size(); ++i) out.push_back(buffer.at(i));
    return out;
}

TEST(HexText, DigitValuesReadFAsTheCatchAll)
{
    const struct {
        char16_t c;
        int value;
    } cases[] = {{u'0', 0},  {u'9', 9},  {u'A', 10},  {u'e', 14}, {u'E', 14}, {u'F', 15},
                 {u'f', 15}, {u'z', 15}, {u'\t', 15}, {u'/', 15}, {u':', 15}, {u'@', 15}};
    for (const auto& c : cases) EXPECT_EQ(hexDigitValue(QChar(c.c)), c.value) << char(c.c);
}

TEST(HexText, BytesBecomeLowerCasePairs)
{
    CByteBuffer bytes;
    EXPECT_EQ(bytesToHexText(bytes), QString());
    for (uint8_t b : {10, 255, 16, 0}) bytes.append(b);
    EXPECT_EQ(bytesToHexText(bytes), QStringLiteral("0a ff 10 00"));
    EXPECT_EQ(bytesToHexText(QByteArray("\x01\xab", 2)), QStringLiteral("01 ab"));
}

TEST(HexText, TextIsReadPairByPair)
{
    const struct {
        const char* text;
        bool ok;
        std::vector<int> bytes;
    } cases[] = {
        {"0A ff 1", false, {9}},  // odd digit count: untouched
        {"zz", true, {0xff}},
        {" ", false, {9}},
        {"  ", true, {}},
        {"0a\tf", true, {0x0a, 0xff}},  // the tab is a digit
        {"0a ff 10", true, {10, 255, 16}},
        {"", false, {9}},
        {"7", false, {9}},
    };
    for (const auto& c : cases) {
        CByteBuffer buffer;
        buffer.append(9);
        EXPECT_EQ(hexTextToBytes(QString::fromUtf8(c.text), buffer), c.ok) << c.text;
        EXPECT_EQ(Bytes(buffer), c.bytes) << c.text;
        QByteArray array("\x09", 1);
        EXPECT_EQ(hexTextToBytes(QString::fromUtf8(c.text), array), c.ok) << c.text;
        EXPECT_EQ(array.size(), qsizetype(c.bytes.size())) << c.text;
    }
}

}  // namespace
