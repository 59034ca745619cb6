#include "platform/win32/registry_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/registry_api.h"
#include "testsupport/small_stack.h"

namespace {

using registry::KeyNode;
using registry::Value;

std::vector<uint8_t> Utf16Bytes(const std::u16string& text, bool terminate = true)
{
    std::vector<uint8_t> bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    if (terminate) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

std::vector<uint8_t> Multi(std::initializer_list<std::u16string> items)
{
    std::vector<uint8_t> bytes;
    for (const auto& item : items) {
        const auto part = Utf16Bytes(item);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

void ExpectSameTree(const KeyNode& a, const KeyNode& b)
{
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.values.size(), b.values.size()) << "values of a key";
    for (size_t i = 0; i < a.values.size(); ++i) {
        EXPECT_EQ(a.values[i].name, b.values[i].name) << "value " << i;
        EXPECT_EQ(a.values[i].type, b.values[i].type) << "value " << i;
        EXPECT_EQ(a.values[i].data, b.values[i].data) << "value " << i;
    }
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i) ExpectSameTree(*a.children[i], *b.children[i]);
}

struct ValueCase {
    const char* label;
    std::u16string name;
    DWORD type;
    std::vector<uint8_t> data;
};

// Every form the writer chooses, and the data that must fall back to hex.
std::vector<ValueCase> ValueCases()
{
    return {
        {"default value", u"", REG_SZ, Utf16Bytes(u"default")},
        {"escapes", u"quote\"back\\slash", REG_SZ, Utf16Bytes(u"a \"b\" \\c\nd\re\tf\x01g\x7Fh")},
        {"non-ASCII and a pair", u"n\u00e4me", REG_SZ, Utf16Bytes(u"\u00e9\u4e2d\U0001F600")},
        {"lone surrogates", u"\xD800x", REG_SZ,
         Utf16Bytes(u"a\xDC00"
                    u"b\xD83D")},
        {"empty string", u"empty", REG_SZ, Utf16Bytes(u"")},
        {"string without terminator", u"noterm", REG_SZ, Utf16Bytes(u"abc", false)},
        {"string with inner zero", u"inner", REG_SZ, Utf16Bytes(std::u16string(u"a\0b", 3))},
        {"odd-length string", u"odd", REG_SZ, {0x41, 0x00, 0x42}},
        {"zero-length string", u"nothing", REG_SZ, {}},
        {"expand", u"exp", REG_EXPAND_SZ, Utf16Bytes(u"%HOME%/x")},
        {"multi", u"list", REG_MULTI_SZ, Multi({u"one", u"two \"2\"", u"three"})},
        {"empty multi", u"nolist", REG_MULTI_SZ, {0, 0}},
        {"multi with empty item", u"hole", REG_MULTI_SZ, Multi({u"a", u"", u"b"})},
        {"multi without final zero", u"short", REG_MULTI_SZ, Utf16Bytes(u"a")},
        {"dword", u"count", REG_DWORD, {0x2A, 0, 0, 0x80}},
        {"short dword", u"bad dword", REG_DWORD, {1, 2, 3}},
        {"qword", u"big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF}},
        {"binary", u"blob", REG_BINARY, {0x00, 0xFF, 0x10}},
        {"empty binary", u"noblob", REG_BINARY, {}},
        {"none", u"none", REG_NONE, {9}},
        {"unnamed type", u"odd type", 0x12345678, {1, 2}},
        {"name like the default mark", u"@", REG_DWORD, {1, 0, 0, 0}},
        {"name with '=' and ']'", u"a=b]", REG_BINARY, {7}},
    };
}

TEST(RegistryHiveFormat, EveryValueRoundTripsByteForByte)
{
    KeyNode root;
    KeyNode* key = root.AddChild(u"Software")->AddChild(u"Vellmarch");
    for (const ValueCase& c : ValueCases()) key->SetValue(c.name, c.type, c.data);

    const std::string text = registry::SerializeHive(root, "HKEY_CURRENT_USER");
    KeyNode read;
    ASSERT_TRUE(registry::ParseHive(text, "HKEY_CURRENT_USER", &read)) << text;
    ExpectSameTree(root, read);
}

TEST(RegistryHiveFormat, KeyNamesWithSpecialUnitsRoundTrip)
{
    KeyNode root;
    root.AddChild(u"50% [new]")->AddChild(u"line\nbreak");
    root.AddChild(u"\u00c4rger \U0001F600")->AddChild(u"lone\xDBFF");
    root.AddChild(u"empty key");
    const std::string text = registry::SerializeHive(root, "HKEY_LOCAL_MACHINE");
    KeyNode read;
    ASSERT_TRUE(registry::ParseHive(text, "HKEY_LOCAL_MACHINE", &read)) << text;
    ExpectSameTree(root, read);
}

TEST(RegistryHiveFormat, WritesReadableTypedLines)
{
    KeyNode root;
    KeyNode* key = root.AddChild(u"Software");
    key->SetValue(u"", REG_SZ, Utf16Bytes(u"x"));
    key->SetValue(u"Text", REG_SZ, Utf16Bytes(u"say \"hi\"\n"));
    key->SetValue(u"Count", REG_DWORD, {0x2A, 0, 0, 0});
    key->SetValue(u"Big", REG_QWORD, {0x2A, 0, 0, 0, 1, 0, 0, 0});
    key->SetValue(u"List", REG_MULTI_SZ, Multi({u"a", u"b"}));
    key->SetValue(u"Odd", REG_SZ, {0x41, 0x00});
    key->SetValue(u"Raw", REG_BINARY, {1, 0xAB});
    const std::string text = registry::SerializeHive(root, "HKEY_CURRENT_USER");
    EXPECT_EQ(text,
              "Vellmarch Registry Hive Version 1\n"
              "\n[HKEY_CURRENT_USER]\n"
              "\n[HKEY_CURRENT_USER\\Software]\n"
              "@=\"x\"\n"
              "\"Text\"=\"say \\\"hi\\\"\\n\"\n"
              "\"Count\"=dword:0000002a\n"
              "\"Big\"=qword:000000010000002a\n"
              "\"List\"=multi:\"a\",\"b\"\n"
              "\"Odd\"=hex(1):41,00\n"
              "\"Raw\"=hex:01,ab\n");
}

TEST(RegistryHiveFormat, DamagedTextIsReportedAndTheRestKept)
{
    const std::string text =
        "Vellmarch Registry Hive Version 1\n"
        "[HKEY_CURRENT_USER\\A]\r\n"
        "\"good\"=dword:00000001\n"
        "\"bad\"=dword:123\n"
        "; a comment\n"
        "\"escape\"=\"\\q\"\n"
        "[HKEY_LOCAL_MACHINE\\Other]\n"
        "\"stray\"=dword:00000002\n"
        "[HKEY_CURRENT_USER\\B]\n"
        "\"also good\"=hex:ff\n";
    KeyNode root;
    EXPECT_FALSE(registry::ParseHive(text, "HKEY_CURRENT_USER", &root));
    KeyNode* a = registry::FindKey(&root, {u"A"});
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->FindValue(u"good"), nullptr);
    EXPECT_EQ(a->FindValue(u"bad"), nullptr);
    EXPECT_EQ(a->FindValue(u"escape"), nullptr);
    EXPECT_EQ(a->FindValue(u"stray"), nullptr);
    KeyNode* b = registry::FindKey(&root, {u"B"});
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->FindValue(u"also good"), nullptr);
}

TEST(RegistryHiveFormat, RefusesTextWithoutItsHeader)
{
    KeyNode root;
    EXPECT_FALSE(registry::ParseHive("[HKEY_CURRENT_USER\\A]\n", "HKEY_CURRENT_USER", &root));
    EXPECT_FALSE(registry::ParseHive("Windows Registry Editor Version 5.00\n", "HKEY_CURRENT_USER", &root));
    EXPECT_TRUE(root.children.empty());
}

TEST(RegistryHiveFormat, RefusesOverlongAndSurrogateUtf8)
{
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        KeyNode root;
        const std::string text =
            std::string("Vellmarch Registry Hive Version 1\n[HKEY_CURRENT_USER]\n\"") + bad + "\"=dword:00000001\n";
        EXPECT_FALSE(registry::ParseHive(text, "HKEY_CURRENT_USER", &root)) << "bytes of " << bad;
        EXPECT_TRUE(root.values.empty());
    }
}

// A key path of `depth` components "k" as one section line.
std::string DeepSection(size_t depth)
{
    std::string line = "[HKEY_CURRENT_USER";
    for (size_t i = 0; i < depth; ++i) line += "\\k";
    return line + "]\n";
}

size_t DepthOf(const KeyNode& root)
{
    size_t depth = 0;
    for (const KeyNode* node = &root; !node->children.empty(); node = node->children.back().get()) ++depth;
    return depth;
}

TEST(RegistryHiveFormat, KeysBeyondTheBoundsMakeTheHiveDamaged)
{
    const std::string header = "Vellmarch Registry Hive Version 1\n";
    struct Case {
        const char* label;
        std::string text;
        bool sound;
        size_t depthRead;
    };
    // The writer's form: one section per level, then a value in the deepest.
    std::string perLevel = header;
    for (size_t depth = 1; depth <= registry::kMaxKeyDepth + 1; ++depth) perLevel += DeepSection(depth);
    perLevel += "\"v\"=dword:00000001\n";
    const Case cases[] = {
        {"at the bound", header + DeepSection(registry::kMaxKeyDepth), true, registry::kMaxKeyDepth},
        {"one level deeper", header + DeepSection(registry::kMaxKeyDepth + 1), false, 0},
        {"400,000 levels on one line", header + DeepSection(400000), false, 0},
        {"one section per level", perLevel, false, registry::kMaxKeyDepth},
        {"name of 255 units", header + "[HKEY_CURRENT_USER\\" + std::string(255, 'n') + "]\n", true, 1},
        {"name of 256 units", header + "[HKEY_CURRENT_USER\\" + std::string(256, 'n') + "]\n", false, 0},
        {"escaped units past the limit", header + "[HKEY_CURRENT_USER\\" + std::string(255, 'n') + "%0041\\k]\n", false,
         0},
        {"a pair crossing the limit", header + "[HKEY_CURRENT_USER\\" + std::string(254, 'n') + "\xF0\x9F\x98\x80]\n",
         false, 0},
    };
    for (const Case& c : cases) {
        KeyNode root;
        EXPECT_EQ(registry::ParseHive(c.text, "HKEY_CURRENT_USER", &root), c.sound) << c.label;
        EXPECT_EQ(DepthOf(root), c.depthRead) << c.label;
        // Nothing of the refused section, nor the value below it, is kept.
        KeyNode* deepest = &root;
        while (!deepest->children.empty()) deepest = deepest->children.back().get();
        EXPECT_TRUE(deepest->values.empty()) << c.label;
    }
}

TEST(RegistryHiveFormat, KeysAndValuesNamedAgainAreOneEachInFirstOrder)
{
    // Many siblings and many values in one key, each named a second time in
    // another case: the reader finds them again without a linear search (a
    // quadratic reader takes minutes here).
    constexpr size_t kCount = 100000;
    std::string text = "Vellmarch Registry Hive Version 1\n";
    char line[96];
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < kCount; ++i) {
            std::snprintf(line, sizeof line, pass ? "[HKEY_CURRENT_USER\\KEY%zu]\n" : "[HKEY_CURRENT_USER\\key%zu]\n",
                          i);
            text += line;
        }
        text += "[hkey_current_user\\Values]\n";
        for (size_t i = 0; i < kCount; ++i) {
            std::snprintf(line, sizeof line, pass ? "\"V%zu\"=dword:%08zx\n" : "\"v%zu\"=hex:\n", i, i);
            text += line;
        }
    }
    KeyNode root;
    ASSERT_TRUE(registry::ParseHive(text, "HKEY_CURRENT_USER", &root));
    ASSERT_EQ(root.children.size(), kCount + 1);
    EXPECT_EQ(root.children[0]->name, u"key0");
    EXPECT_EQ(root.children[kCount - 1]->name, u"key99999");
    const KeyNode* values = root.children[kCount].get();
    EXPECT_EQ(values->name, u"Values");
    ASSERT_EQ(values->values.size(), kCount);
    EXPECT_EQ(values->values[7].name, u"v7");
    EXPECT_EQ(values->values[7].type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(values->values[7].data, (std::vector<uint8_t>{7, 0, 0, 0}));

    // A tree that is not empty is read into with the keys' own lookups.
    KeyNode filled;
    filled.AddChild(u"Old")->SetValue(u"x", REG_BINARY, {1});
    ASSERT_TRUE(registry::ParseHive("Vellmarch Registry Hive Version 1\n[HKEY_CURRENT_USER\\old]\n\"X\"=hex:02\n",
                                    "HKEY_CURRENT_USER", &filled));
    ASSERT_EQ(filled.children.size(), 1u);
    ASSERT_EQ(filled.children[0]->values.size(), 1u);
    EXPECT_EQ(filled.children[0]->values[0].data, (std::vector<uint8_t>{2}));
}

// The deep-tree walks run on a stack of 128 KiB (testsupport's
// RunOnSmallStack), where a walk that recursed once per key level would
// overflow after a few hundred levels.
using testsupport::RunOnSmallStack;

TEST(RegistryHiveFormat, DeepTreesAreWrittenAndFreedWithoutRecursion)
{
    // Deeper than any hive may be: the writer and the destructor must still
    // walk them in constant stack.
    constexpr size_t kWrittenDepth = 4000;
    std::string text;
    std::string expected = "Vellmarch Registry Hive Version 1\n\n[HKEY_CURRENT_USER]\n";
    std::string path = "HKEY_CURRENT_USER";
    for (size_t i = 0; i < kWrittenDepth; ++i) {
        path += "\\k";
        expected += "\n[" + path + "]\n";
    }
    expected += "\"v\"=dword:00000001\n\n[HKEY_CURRENT_USER\\sibling]\n";
    RunOnSmallStack([&text] {
        KeyNode root;
        KeyNode* node = &root;
        for (size_t i = 0; i < kWrittenDepth; ++i) node = node->AddChild(u"k");
        node->SetValue(u"v", REG_DWORD, {1, 0, 0, 0});
        root.AddChild(u"sibling");
        text = registry::SerializeHive(root, "HKEY_CURRENT_USER");
    });
    EXPECT_TRUE(text == expected) << "written " << text.size() << " bytes, expected " << expected.size();

    size_t freed = 0;
    RunOnSmallStack([&freed] {
        {
            KeyNode root;
            KeyNode* node = &root;
            for (size_t i = 0; i < 400000; ++i) node = node->AddChild(u"k");
            root.AddChild(u"sibling")->AddChild(u"child");
        }
        freed = 1;
    });
    EXPECT_EQ(freed, 1u);
}

TEST(RegistryNames, CompareWithoutCaseAndKeepTheirCase)
{
    KeyNode root;
    root.AddChild(u"Software");
    root.AddChild(u"\u00c4rger");
    ASSERT_NE(root.FindChild(u"SOFTWARE"), nullptr);
    EXPECT_EQ(root.FindChild(u"software")->name, u"Software");
    EXPECT_NE(root.FindChild(u"\u00e4RGER"), nullptr);
    EXPECT_EQ(root.FindChild(u"Softwar"), nullptr);
    root.SetValue(u"Mixed", REG_DWORD, {1, 0, 0, 0});
    root.SetValue(u"MIXED", REG_DWORD, {2, 0, 0, 0});
    ASSERT_EQ(root.values.size(), 1u);
    EXPECT_EQ(root.values[0].name, u"Mixed");
    EXPECT_EQ(root.values[0].data[0], 2);
}

}  // namespace
