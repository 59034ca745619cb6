#include "engine/filetypes/formats/elf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_cases.h"

namespace {

using namespace format_cases;

uint64_t Get64(const Bytes& b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

struct ElfShape {
    bool wide = true, big = false;
    uint32_t textSize = 100;
};

// A small ELF file: header, a code section, the section-name table, then
// the section header table (null entry, .text, .shstrtab), as linkers lay
// them out.
Bytes MakeElf(const ElfShape& s)
{
    const uint32_t header = s.wide ? 64 : 52, entry = s.wide ? 64 : 40, word = s.wide ? 8 : 4;
    const std::string names = std::string("\0.text\0.shstrtab\0", 17);
    const uint32_t text = header, strings = text + s.textSize, table = (strings + uint32_t(names.size()) + 7) & ~7u;
    Bytes b(table + 3 * entry, 0);
    const char ident[] =
        "\x7F"
        "ELF";
    for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(ident[i]);
    b[4] = s.wide ? 2 : 1;
    b[5] = s.big ? 2 : 1;
    b[6] = 1;
    Put16(b, 16, 2, s.big);   // an executable
    Put16(b, 18, 62, s.big);  // for some machine
    auto putWord = [&](size_t at, uint64_t v) {
        if (s.wide && !s.big)
            Put64(b, at, v);
        else if (s.wide)
            Put32(b, at + 4, uint32_t(v), true);
        else
            Put32(b, at, uint32_t(v), s.big);
    };
    putWord(s.wide ? 40 : 32, table);
    Put16(b, s.wide ? 52 : 40, header, s.big);
    Put16(b, s.wide ? 58 : 46, entry, s.big);
    Put16(b, s.wide ? 60 : 48, 3, s.big);
    Put16(b, s.wide ? 62 : 50, 2, s.big);
    const Bytes code = RandomBytes(s.textSize, 5);
    std::copy(code.begin(), code.end(), b.begin() + text);
    std::copy(names.begin(), names.end(), b.begin() + strings);
    auto section = [&](uint32_t index, uint32_t name, uint32_t type, uint64_t at, uint64_t size) {
        const size_t p = table + size_t(index) * entry;
        Put32(b, p, name, s.big);
        Put32(b, p + 4, type, s.big);
        putWord(p + 8 + 2 * word, at);
        putWord(p + 8 + 3 * word, size);
    };
    section(1, 1, 1, text, s.textSize);
    section(2, 7, 3, strings, names.size());
    return b;
}

std::string ToolPath(const std::string& name)
{
    std::string path = RunCommand("which " + name);
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    return path;
}

TEST(ElfLength, TheSectionTableEndsTheFile)
{
    const struct {
        const char* name;
        ElfShape shape;
    } made[] = {
        {"64-bit little-endian", {}},
        {"32-bit big-endian", {.wide = false, .big = true, .textSize = 301}},
        {"32-bit little-endian", {.wide = false, .big = false}},
    };
    for (const auto& c : made) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeElf(c.shape);
        ExpectEndsAt(CreateParserElf, file, file.size());
    }
    // A section a tool added after the table (objcopy --add-gnu-debuglink
    // writes one there): the file ends with it.
    {
        Bytes file = MakeElf({});
        const size_t table = file.size() - 3 * 64;
        Put64(file, table + 64 + 24, file.size());  // .text moved after the table
        const Bytes moved = RandomBytes(100, 8);
        file.insert(file.end(), moved.begin(), moved.end());
        ExpectEndsAt(CreateParserElf, file, file.size());
    }
    // Programs as the system's linker wrote them.
    for (const char* tool : {"true", "gzip"}) {
        SCOPED_TRACE(tool);
        const std::string path = ToolPath(tool);
        ASSERT_FALSE(path.empty());
        const Bytes file = ReadFileBytes(path);
        ASSERT_GT(file.size(), 1000u);
        ExpectEndsAt(CreateParserElf, file, file.size());
    }
}

// A program header table before the section table (or, `last`, after it
// at the file's end, as some tools write it), its segments as given
// (offset, bytes).
Bytes WithSegments(Bytes b, const std::vector<std::pair<uint64_t, uint64_t>>& segments, bool last = false)
{
    const uint64_t table = Get64(b, 40);
    const size_t at = b.size();
    b.resize(b.size() + segments.size() * 56, 0);
    Put64(b, 32, at);  // e_phoff
    Put16(b, 54, 56);  // e_phentsize
    Put16(b, 56, uint32_t(segments.size()));
    for (size_t i = 0; i < segments.size(); ++i) {
        Put32(b, at + 56 * i, 1);  // PT_LOAD
        Put64(b, at + 56 * i + 8, segments[i].first);
        Put64(b, at + 56 * i + 32, segments[i].second);
    }
    if (last) return b;
    // The program table moves before the section table, as linkers lay it.
    Bytes moved(b.begin(), b.begin() + long(table));
    moved.insert(moved.end(), b.begin() + long(at), b.end());
    moved.insert(moved.end(), b.begin() + long(table), b.begin() + long(at));
    Put64(moved, 32, table);
    Put64(moved, 40, table + segments.size() * 56);
    return moved;
}

// A tool that rewrote a linked file (patchelf) leaves its new segment a few
// bytes longer than its last section: the segment's end ends the file,
// unless it lies past where any section could bear it out.
TEST(ElfLength, ASegmentALittlePastTheSectionsEndsTheFile)
{
    const Bytes plain = MakeElf({});
    const uint64_t end = plain.size() + 2 * 56;  // the sections' end once the program table is in
    const struct {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> segments;
        uint64_t tail;  // bytes of the segment past the section table
        uint64_t size;
    } cases[] = {
        {"segments inside the sections", {{0, 64}, {64, 100}}, 0, end},
        {"a segment 4 bytes past them", {{0, 64}, {end - 40, 44}}, 4, end + 4},
        {"a segment a page past them", {{0, 64}, {end - 40, 40 + CRFTParserElf::kSegmentSlack}}, 4096, end + 4096},
        {"a segment more than a page past them", {{0, 64}, {end - 40, 41 + CRFTParserElf::kSegmentSlack}}, 4097, end},
        {"an empty segment far past them", {{0, 64}, {end + 100000, 0}}, 0, end},
    };
    // A program table after the sections ends the file itself.
    ExpectEndsAt(CreateParserElf, WithSegments(plain, {{0, 64}, {64, 100}}, true), end);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = WithSegments(plain, c.segments);
        ASSERT_EQ(file.size(), end);
        const Bytes tail = RandomBytes(size_t(c.tail), 9);
        file.insert(file.end(), tail.begin(), tail.end());
        ExpectEndsAt(CreateParserElf, file, c.size);
    }
    // patchelf gives a program a longer interpreter name in a segment of its
    // own after the section table, 6 bytes past its last section.
    REQUIRE_TOOL("patchelf --version", "patchelf");
    const std::string copy = TestTmpDir() + "elf_patched";
    int status = 1;
    RunCommand("cp '" + ToolPath("true") + "' '" + copy + "' && patchelf --set-interpreter /lib64/" +
                   std::string(40, 'x') + ".so '" + copy + "'",
               &status);
    ASSERT_EQ(status, 0);
    const Bytes patched = ReadFileBytes(copy);
    ExpectEndsAt(CreateParserElf, patched, patched.size());
}

TEST(ElfLength, ASectionTableThatDoesNotHoldLeavesTheEndUnknown)
{
    const Bytes good = MakeElf({});
    const size_t table = good.size() - 3 * 64;
    ExpectEachEndUnknown(CreateParserElf,
                         {
                             {"no class", Damaged(good, 4, 3), true},
                             {"type 0", Damaged(good, 16, 0), true},
                             {"entry size not 64", Damaged(good, 58, 40)},
                             {"no sections", Damaged(good, 60, 0)},
                             {"name table index past the sections", Damaged(good, 62, 3)},
                             {"table before the header's end",
                              [] {
                                  Bytes b = MakeElf({});
                                  Put64(b, 40, 16);
                                  return b;
                              }()},
                             {"null entry not null", Damaged(good, table + 4, 1)},
                             {"a section across the table", Damaged(good, table + 64 + 32 + 1, 0x10)},
                             {"a section inside the table",
                              [&] {
                                  Bytes b = MakeElf({});
                                  Put64(b, table + 64 + 24, table + 8);
                                  return b;
                              }()},
                             {"a name outside the name table", Damaged(good, table + 64, 0x40)},
                             {"name table of another type", Damaged(good, table + 2 * 64 + 4, 1)},
                             {"program entries not of their size", Damaged(WithSegments(good, {{0, 64}}), 54, 32)},
                             {"program table across the section table",
                              [&] {
                                  Bytes b = WithSegments(good, {{0, 64}});
                                  Put64(b, 32, Get64(b, 40) + 8);
                                  return b;
                              }()},
                             {"a segment past the largest file",
                              [&] {
                                  Bytes b = WithSegments(good, {{0, 64}});
                                  Put64(b, Get64(b, 32) + 32, uint64_t(1) << 41);
                                  return b;
                              }()},
                         });
}

}  // namespace
