#include "engine/runtime/log_file_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/log_dispatcher.h"
#include "platform/win32/module_api.h"
#include "platform/win32/shell_folders_api.h"
#include "testsupport/scratch_dir.h"

namespace {

// 2012-11-07 15:30:00 UTC (the tests run with TZ=UTC, so also local time).
constexpr uint64_t kFixedTime = 129967758000000000ULL;
// 2012-11-07 00:00:00 UTC in seconds since 1970.
constexpr uint32_t kBuildDate = 1352246400;

const char16_t* TestProductName() noexcept { return u"Vellmarch Quillmend"; }
uint32_t TestBuildDate() noexcept { return kBuildDate; }

std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Utf16Bytes(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

size_t Count(const std::string& haystack, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::MakeScratchFolder("qm-logsink");
        ASSERT_FALSE(folder.empty());
        SetLogClockForTest(kFixedTime);
        SetLogProductIdentity(&TestProductName, &TestBuildDate);
    }
    void TearDown() override
    {
        CloseEngineFileLog();
        SetLogClockForTest(0);
        SetLogProductIdentity(nullptr, nullptr);
        SetSpecialFolderForTest(CSIDL_COMMON_APPDATA, nullptr);
        ResetEntryPointOverridesForTest();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string PathOf(const char* name) const { return folder + "/" + name; }

    // Writes the messages through a writer of its own, which is then
    // destroyed (closing an XML log).
    void WriteLog(const std::string& path, uint32_t flags,
                  const std::vector<std::pair<uint32_t, std::u16string>>& messages)
    {
        const std::u16string name = Wide(path);
        CRFileLogWriter writer(name.c_str(), flags, nullptr);
        for (const auto& m : messages) writer.Write(m.first, m.second.c_str());
    }

    std::string folder;
};

// ---- Escaping ------------------------------------------------------------------

TEST(EscapeLogText, WritesTheOutputEncodingAndEscapesXml)
{
    struct Case {
        uint32_t flags;
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {kLogFormatXml, u"a<b", "a&#60;b"},
        {kLogFormatXml, u"\"&'<>", "&#34;&#38;&#39;&#60;&#62;"},
        {kLogFormatXml, u"x\ty\r\nz", "x&#9;y&#13;&#10;z"},
        // Other control characters cannot appear in XML at all.
        {kLogFormatXml,
         u"a\x01\x1F"
         u"b",
         "a??b"},
        {0, u"a<b&\x01", "a<b&\x01"},
        {kLogFormatXml | kLogFormatUtf8, u"Gr\u00FC\u00DFe <",
         "Gr\xC3\xBC\xC3\x9F"
         "e &#60;"},
        {kLogFormatXml | kLogFormatUtf8, u"\U0001F600", "\xF0\x9F\x98\x80"},
        {kLogFormatXml | kLogFormatUtf8, std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
        {kLogFormatXml, u"caf\u00E9", "caf\xE9"},  // ANSI 1252
        {kLogFormatXml | kLogFormatUtf16, u"a<", Utf16Bytes("a&#60;")},
        {kLogFormatXml | kLogFormatUtf16, std::u16string(1, char16_t(0xDC00)), "\xFD\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        const uint32_t needed = EscapeLogText(c.flags, c.text.c_str(), nullptr, 0);
        EXPECT_EQ(needed, c.expected.size());
        char out[64];
        const uint32_t written = EscapeLogText(c.flags, c.text.c_str(), out, sizeof out);
        EXPECT_EQ(Bytes(out, written), c.expected);
    }
    EXPECT_EQ(EscapeLogText(kLogFormatXml, nullptr, nullptr, 0), 0u);
}

TEST(EscapeLogText, CutsOnlyAfterWholePieces)
{
    char out[16];
    // "a" fits, "&#60;" (5 bytes) does not fit in the 4 bytes left.
    EXPECT_EQ(Bytes(out, EscapeLogText(kLogFormatXml, u"a<b", out, 5)), "a");
    EXPECT_EQ(Bytes(out, EscapeLogText(kLogFormatXml, u"a<b", out, 6)), "a&#60;");
    // A UTF-8 character of two bytes is never split.
    EXPECT_EQ(Bytes(out, EscapeLogText(kLogFormatUtf8, u"a\u00FC", out, 2)), "a");
}

// ---- Records -------------------------------------------------------------------

TEST(FormatLogRecord, BuildsXmlElements)
{
    SetLogClockForTest(kFixedTime);
    const std::string time = std::to_string(kFixedTime);
    struct Case {
        uint32_t type;
        std::string attributes;
    };
    const Case cases[] = {
        {0x404, " severity=\"4\" type=\"1024\""},
        {0x11, " severity=\"1\" verbosity=\"-1\""},
        {0x42, " severity=\"2\" verbosity=\"0\""},
        {0x100, " type=\"256\""},
        {0x0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        char buffer[512];
        uint32_t length = 0;
        void* record = FormatLogRecord(kLogFormatXml, c.type, u"a<b", 0, nullptr, buffer, sizeof buffer, &length);
        ASSERT_EQ(record, buffer);
        EXPECT_EQ(Bytes(record, length),
                  "  <log_entry gmt_long_time=\"" + time + "\"" + c.attributes + ">a&#60;b</log_entry>\r\n");
        EXPECT_EQ(buffer[length], '\0');
    }
    SetLogClockForTest(0);
}

TEST(FormatLogRecord, PutsTheTextIntoABinaryElement)
{
    SetLogClockForTest(kFixedTime);
    const std::string time = std::to_string(kFixedTime);
    char buffer[512];
    uint32_t length = 0;
    void* record =
        FormatLogRecord(kLogFormatXml, 0x1, u"dump&1.bin", 3, u"dump \"one\"", buffer, sizeof buffer, &length);
    EXPECT_EQ(Bytes(record, length), "  <log_entry gmt_long_time=\"" + time +
                                         "\" severity=\"1\"><binary type=\"3\" description=\"dump &#34;one&#34;\" "
                                         "href=\"dump&#38;1.bin\"/></log_entry>\r\n");
    record = FormatLogRecord(kLogFormatXml, 0x1, u"x", 7, u"", buffer, sizeof buffer, &length);
    EXPECT_EQ(Bytes(record, length), "  <log_entry gmt_long_time=\"" + time +
                                         "\" severity=\"1\"><binary type=\"7\" href=\"x\"/></log_entry>\r\n");
    SetLogClockForTest(0);
}

TEST(FormatLogRecord, MarksPlainLinesBySeverity)
{
    const std::pair<uint32_t, std::string> cases[] = {
        {0x04, "! x\n"}, {0x06, "! x\n"}, {0x02, "? x\n"}, {0x03, "? x\n"},  {0x01, "* x\n"},
        {0x20, "# x\n"}, {0x30, "# x\n"}, {0x10, "$ x\n"}, {0x100, "- x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        char buffer[64];
        uint32_t length = 0;
        void* record = FormatLogRecord(0, c.first, u"x", 0, nullptr, buffer, sizeof buffer, &length);
        EXPECT_EQ(Bytes(record, length), c.second);
    }
}

TEST(FormatLogRecord, TakesAHeapBlockWhenTheBufferIsTooSmall)
{
    char small[4];
    uint32_t length = 0;
    void* record = FormatLogRecord(kLogFormatUtf16, 0x04, u"abc", 0, nullptr, small, sizeof small, &length);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record, static_cast<void*>(small));
    EXPECT_EQ(Bytes(record, length), Utf16Bytes("! abc\n"));
    // Ended by one zero character of the output's width.
    EXPECT_EQ(static_cast<char*>(record)[length], 0);
    EXPECT_EQ(static_cast<char*>(record)[length + 1], 0);
    std::free(record);
}

// ---- Paths ---------------------------------------------------------------------------

TEST_F(LogFileTest, AddsTheLocalTimeToTheName)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"scan.xml", u"scan_20121107_153000.xml"},   {u"logs/scan", u"logs/scan_20121107_153000"},
        {u"dir.d/log", u"dir.d/log_20121107_153000"}, {u"dir\\", u"dir\\20121107_153000"},
        {u"a.b.c", u"a.b_20121107_153000.c"},         {u"c:x.y", u"c:x_20121107_153000.y"},
    };
    for (const auto& c : cases) {
        CRFileLogWriter writer(c.first.c_str(), kLogFileTimeInName, nullptr);
        char16_t path[128];
        ASSERT_TRUE(writer.GetPath(path, 128));
        EXPECT_EQ(std::u16string(path), c.second);
    }
}

TEST_F(LogFileTest, PutsTheFileUnderTheCommonApplicationDataFolder)
{
    if (LoadLibraryA("shell32.dll") == nullptr) GTEST_SKIP() << "shell32.dll is not offered by the module table";
    ASSERT_TRUE(SetSpecialFolderForTest(CSIDL_COMMON_APPDATA, folder.c_str()));
    {
        CRFileLogWriter writer(u"scan.xml", 0x13, nullptr);
        char16_t path[512];
        ASSERT_TRUE(writer.GetPath(path, 512));
        const std::string expected = folder + "/Vellmarch/Vellmarch Quillmend/Logs/scan_20121107_153000.xml";
        EXPECT_EQ(std::u16string(path), Wide(expected));
        writer.Write(kLogInformation, u"first");
        EXPECT_TRUE(writer.IsOpen());
        writer.Flush();
        EXPECT_NE(ReadAll(expected).find("first"), std::string::npos);
    }
}

TEST_F(LogFileTest, KeepsTheNameWhenTheSpecialFolderIsUnavailable)
{
    SetModuleMissingForTest("shell32.dll", true);  // false when it is not offered at all: missing anyway
    CRFileLogWriter writer(u"scan.xml", kLogFileCommonAppData, nullptr);
    char16_t path[64];
    ASSERT_TRUE(writer.GetPath(path, 64));
    EXPECT_EQ(std::u16string(path), u"scan.xml");
}

TEST_F(LogFileTest, CreatesMissingFolders)
{
    const std::string path = PathOf("a/b/c/log.txt");
    WriteLog(path, 0, {{kLogError, u"x"}});
    EXPECT_EQ(ReadAll(path), "! x\n");
}

// ---- Files -------------------------------------------------------------------------------

// Parses an XML file with Python's XML reader, an implementation
// independent of ours. Lines: "ROOT <tag> <product>", then per entry
// "ENTRY <severity> <type> <text as hex UTF-8>".
bool ParseXml(const std::string& path, std::vector<std::string>* lines)
{
    if (system("python3 -c '' >/dev/null 2>&1") != 0) return false;
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "print('ROOT', r.tag, r.get('product').replace(' ', '_'), r.get('core_build_date').replace(' ', '_'))\n"
        "for e in r:\n"
        "    print('ENTRY', e.tag, e.get('severity'), e.get('type'), (e.text or '').encode('utf-8').hex() or '-')\n";
    const std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    const std::string command = "python3 '" + scriptPath + "' '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines->push_back(text);
    }
    pclose(pipe);
    return true;
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void ExpectParses(const std::string& path, const std::vector<std::string>& expected)
{
    std::vector<std::string> lines;
    if (!ParseXml(path, &lines)) {
        if (std::getenv("CI") != nullptr) FAIL() << "python3 is needed to check the XML log";
        GTEST_SKIP() << "python3 is not installed";
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(LogFileTest, AppendsToAnExistingXmlLogAsOneDocument)
{
    const std::string path = PathOf("engine.xml");
    WriteLog(path, kLogFormatXml, {{0x404, u"a<b & \"c\""}, {0x2002, u"tab\there\x01"}});
    WriteLog(path, kLogFormatXml, {{0x01, u"second run"}});
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"?>\r\n<log product=\"Vellmarch Quillmend\" gmt_long_time=\"" +
                              std::to_string(kFixedTime) + "\" core_build_date=\"07.11.2012 00:00:00\">\r\n",
                          0),
              0u);
    EXPECT_EQ(Count(bytes, "<?xml"), 1u);
    EXPECT_EQ(Count(bytes, "</log>"), 1u);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "</log>\r\n");
    ExpectParses(path,
                 {"ROOT log Vellmarch_Quillmend 07.11.2012_00:00:00", "ENTRY log_entry 4 1024 " + Hex("a<b & \"c\""),
                  "ENTRY log_entry 2 8192 " + Hex("tab\there?"), "ENTRY log_entry 1 None " + Hex("second run")});
}

TEST_F(LogFileTest, WritesUtf8AndUtf16Files)
{
    const std::string utf8 = PathOf("u8.xml");
    WriteLog(utf8, kLogFormatXml | kLogFormatUtf8, {{0x01, u"Gr\u00FC\u00DFe \U0001F600"}});
    const std::string bytes8 = ReadAll(utf8);
    EXPECT_EQ(bytes8.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", 0), 0u);
    ExpectParses(utf8, {"ROOT log Vellmarch_Quillmend 07.11.2012_00:00:00",
                        "ENTRY log_entry 1 None " + Hex("Gr\xC3\xBC\xC3\x9F"
                                                        "e \xF0\x9F\x98\x80")});

    const std::string utf16 = PathOf("u16.xml");
    WriteLog(utf16, kLogFormatXml | kLogFormatUtf16, {{0x04, u"\u00E9<"}});
    WriteLog(utf16, kLogFormatXml | kLogFormatUtf16, {{0x02, u"two"}});
    const std::string bytes16 = ReadAll(utf16);
    EXPECT_EQ(bytes16.rfind("\xFF\xFE" + Utf16Bytes("<?xml version=\"1.0\"?>\r\n<log product="), 0), 0u);
    EXPECT_EQ(bytes16.substr(bytes16.size() - 16), Utf16Bytes("</log>\r\n"));
    ExpectParses(utf16, {"ROOT log Vellmarch_Quillmend 07.11.2012_00:00:00",
                         "ENTRY log_entry 4 None " + Hex("\xC3\xA9<"), "ENTRY log_entry 2 None " + Hex("two")});
}

TEST_F(LogFileTest, AppendsPlainLinesWithoutASecondMark)
{
    const std::string path = PathOf("plain.txt");
    WriteLog(path, kLogFormatUtf8, {{kLogError, u"x"}, {kLogWarning, u"w"}});
    WriteLog(path, kLogFormatUtf8, {{kLogInformation, u"i"}});
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF! x\n? w\n* i\n");
}

TEST_F(LogFileTest, BuffersUntilThreeQuartersFullOrFlushed)
{
    const std::string path = PathOf("buffered.txt");
    const std::u16string name = Wide(path);
    CRFileLogWriter writer(name.c_str(), 0, nullptr);
    writer.Write(kLogError, u"one");
    EXPECT_EQ(ReadAll(path), "");
    writer.Flush();
    EXPECT_EQ(ReadAll(path), "! one\n");

    const std::u16string line(997, u'x');  // 1000 bytes a record
    for (int i = 0; i < 49; ++i) writer.Write(kLogError, line.c_str());
    EXPECT_EQ(ReadAll(path).size(), 6u);  // 49000 bytes buffered, below 49152
    writer.Write(kLogError, line.c_str());
    EXPECT_EQ(ReadAll(path).size(), 6u + 50 * 1000);

    // A record larger than the buffer goes straight to the file, after what
    // was buffered.
    writer.Write(kLogError, u"small");
    const std::u16string huge(70000, u'h');
    writer.Write(kLogError, huge.c_str());
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.size(), 6u + 50 * 1000 + 8 + 70003);
    EXPECT_EQ(bytes.substr(6 + 50000, 8), "! small\n");
}

TEST_F(LogFileTest, WritesThroughWhenAsked)
{
    const std::string path = PathOf("through.txt");
    const std::u16string name = Wide(path);
    CRFileLogWriter writer(name.c_str(), kLogFileWriteThrough | kLogFileFlushAlways, nullptr);
    writer.Write(kLogWarning, u"now");
    EXPECT_EQ(ReadAll(path), "? now\n");
}

TEST_F(LogFileTest, DropsMessagesWhenTheFileCannotBeOpened)
{
    std::ofstream(PathOf("plainfile")) << "data";
    const std::string path = PathOf("plainfile/sub/log.txt");
    const std::u16string name = Wide(path);
    CRFileLogWriter writer(name.c_str(), kLogFormatXml, nullptr);
    writer.Write(kLogError, u"lost");
    writer.Write(kLogError, u"lost again");
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(ReadAll(PathOf("plainfile")), "data");
}

TEST_F(LogFileTest, RefusesALinkPlantedAtTheLogName)
{
    const std::string target = PathOf("victim");
    std::ofstream(target) << "keep";
    const std::string path = PathOf("link.xml");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    WriteLog(path, kLogFormatXml, {{kLogError, u"x"}});
    EXPECT_EQ(ReadAll(target), "keep");
}

// ---- The global log file --------------------------------------------------------------------

TEST_F(LogFileTest, GlobalLogFileOpensOnceAndClosesTheDocument)
{
    const std::string first = PathOf("global.xml");
    const std::string second = PathOf("other.xml");
    EXPECT_FALSE(IsEngineFileLogOpen());
    char16_t path[512];
    EXPECT_FALSE(GetEngineFileLogPath(path, 512));

    OpenEngineFileLog(Wide(first).c_str(), kLogFormatXml, nullptr);
    ASSERT_TRUE(IsEngineFileLogOpen());
    OpenEngineFileLogA(second.c_str(), kLogFormatXml, nullptr);  // does nothing: one is open
    ASSERT_TRUE(GetEngineFileLogPath(path, 512));
    EXPECT_EQ(std::u16string(path), Wide(first));

    char16_t shortPath[5];
    ASSERT_TRUE(GetEngineFileLogPath(shortPath, 5));
    EXPECT_EQ(std::u16string(shortPath), Wide(first.substr(0, 4)));
    char narrow[512];
    ASSERT_TRUE(GetEngineFileLogPathA(narrow, sizeof narrow));
    EXPECT_EQ(std::string(narrow), first);
    EXPECT_FALSE(GetEngineFileLogPathA(narrow, 0));

    LogMessageInfo info;
    info.type = kLogError;
    LogText(info, u"through the dispatcher");
    FlushEngineFileLog();
    EXPECT_NE(ReadAll(first).find("through the dispatcher</log_entry>"), std::string::npos);

    CloseEngineFileLog();
    EXPECT_FALSE(IsEngineFileLogOpen());
    const std::string bytes = ReadAll(first);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "</log>\r\n");
    EXPECT_FALSE(std::filesystem::exists(second));
    ExpectParses(first, {"ROOT log Vellmarch_Quillmend 07.11.2012_00:00:00",
                         "ENTRY log_entry 4 None " + Hex("through the dispatcher")});
}

TEST_F(LogFileTest, AddFileLogSinkRefusesAnEmptyPath)
{
    EXPECT_EQ(AddFileLogSink(nullptr, 0, nullptr, 1), -1);
    EXPECT_EQ(AddFileLogSink(u"", 0, nullptr, 1), -1);
    const std::string path = PathOf("sink.txt");
    const int32_t index = AddFileLogSink(Wide(path).c_str(), kLogFileWriteThrough, nullptr, 1);
    ASSERT_GE(index, 0);
    LogMessageInfo info;
    info.type = kLogWarning;
    LogText(info, u"sunk");
    EXPECT_EQ(ReadAll(path), "? sunk\n");
    EXPECT_TRUE(RemoveLogSink(index));
}

}  // namespace
