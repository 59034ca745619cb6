#include "engine/runtime/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Bytes(const CTypedArray<>& array)
{
    return std::string(reinterpret_cast<const char*>(array.Data()), array.Count());
}

std::u16string Text(const CWideCharArray& array)
{
    return array.GetCount() == 0 ? std::u16string() : std::u16string(array.ItemAt(0), array.GetCount());
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// RFC 4648 section 10 vectors plus bytes that use the last two letters.
const struct {
    std::string bytes;
    std::string text;
} kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"abc", "YWJj"},
    {"ab", "YWI="},
    {"a", "YQ=="},
    {std::string("\xFB\xFF\xBF", 3), "+/+/"},
    {std::string("\0\0\0", 3), "AAAA"},
};

TEST(Base64Test, EncodesBothFormsByTheStandardAlphabet)
{
    for (const auto& v : kVectors) {
        CWideCharArray text;
        ASSERT_TRUE(Base64EncodeToText(v.bytes.data(), uint32_t(v.bytes.size()), text));
        EXPECT_EQ(Text(text), Widen(v.text)) << v.text;

        CTypedArray<> bytes;
        ASSERT_TRUE(Base64EncodeToBytes(v.bytes.data(), uint32_t(v.bytes.size()), bytes));
        EXPECT_EQ(Bytes(bytes), v.text);
    }
}

TEST(Base64Test, EncodersAppendAndRefuseANullPointer)
{
    CWideCharArray text;
    ASSERT_TRUE(text.InsertAt(u">", 0, 1));
    ASSERT_TRUE(Base64EncodeToText("ab", 2, text));
    EXPECT_EQ(Text(text), u">YWI=");
    EXPECT_FALSE(Base64EncodeToText(nullptr, 0, text));
    EXPECT_EQ(Text(text), u">YWI=");

    CTypedArray<> bytes;
    ASSERT_TRUE(bytes.Append('<'));
    ASSERT_TRUE(Base64EncodeToBytes("a", 1, bytes));
    EXPECT_EQ(Bytes(bytes), "<YQ==");
    EXPECT_FALSE(Base64EncodeToBytes(nullptr, 3, bytes));
    EXPECT_EQ(Bytes(bytes), "<YQ==");
}

TEST(Base64Test, DecodesTheVectorsBack)
{
    for (const auto& v : kVectors) {
        if (v.text.empty()) continue;
        CTypedArray<> bytes;
        ASSERT_TRUE(Base64Decode(v.text.c_str(), -1, bytes)) << v.text;
        EXPECT_EQ(Bytes(bytes), v.bytes) << v.text;
    }
}

TEST(Base64Test, DecodingSkipsForeignCharactersAndStopsAtPadding)
{
    const struct {
        const char* text;
        int32_t length;
        std::string bytes;
    } cases[] = {
        {"Zm9v\nYmFy\n", -1, "foobar"},    // line feeds between lines
        {"Zm9v\r\nYm\tFy", -1, "foobar"},  // any other character too
        {"Zm8=Zm9v", -1, "fo"},            // decoding ends at the first '='
        {"YWJjZGVm", 4, "abc"},            // an explicit length
        {"Y", -1, ""},                     // 6 bits make no byte
        {"!!", -1, ""},                    // nothing in the alphabet
        {"=", -1, ""},
    };
    for (const auto& c : cases) {
        CTypedArray<> bytes;
        ASSERT_TRUE(Base64Decode(c.text, c.length, bytes)) << c.text;
        EXPECT_EQ(Bytes(bytes), c.bytes) << c.text;
    }
}

TEST(Base64Test, DecodingAppendsAndRefusesNullOrEmptyText)
{
    CTypedArray<> bytes;
    ASSERT_TRUE(bytes.Append('>'));
    EXPECT_FALSE(Base64Decode(nullptr, -1, bytes));
    EXPECT_FALSE(Base64Decode("", -1, bytes));
    EXPECT_FALSE(Base64Decode("YWJj", 0, bytes));
    EXPECT_EQ(Bytes(bytes), ">");
    ASSERT_TRUE(Base64Decode("YWJj", -1, bytes));
    EXPECT_EQ(Bytes(bytes), ">abc");
}

TEST(Base64Test, RoundTripsEveryByteValue)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    for (size_t cut = 250; cut <= 256; ++cut) {
        CTypedArray<> text;
        ASSERT_TRUE(Base64EncodeToBytes(all.data(), uint32_t(cut), text));
        EXPECT_EQ(text.Count(), Base64EncodedLength(cut));
        CTypedArray<> back;
        ASSERT_TRUE(Base64Decode(reinterpret_cast<const char*>(text.Data()), int32_t(text.Count()), back));
        EXPECT_EQ(Bytes(back), all.substr(0, cut));
    }
}

}  // namespace
