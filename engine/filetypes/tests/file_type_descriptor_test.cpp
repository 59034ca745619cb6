/*
 * Checks how a file type descriptor stores head and tail signatures, tests spans against them, and
 * derives its name, weights, slack and parser. A test builds a descriptor on its own stack,
 * without the registry, adds signatures through sets (a top set or a group), then reads the
 * resulting lists, flags or Match answers. Head spans begin at the descriptor's window start,
 * while tail spans are aligned to their end. Order matters in several tests, since later calls add
 * to the state that earlier ones left. The one state shared outside the descriptors is the flag
 * set by the recording check function.
 */
#include "engine/filetypes/file_type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "engine/filetypes/text_parsers.h"
#include "bytes_support.h"

namespace {

std::u16string NameOf(const CRFileType& type)
{
    char16_t buffer[300];
    type.GetName(buffer, 300);
    return buffer;
}

TEST(FileTypeDescriptor, WindowsOfHeadAndTailSignatures)
{
    // The pattern covers offsets 1080 to 1084, but the window opens at 1024, so a head span needs
    // 1084 - 1024 = 60 bytes rather than 1084.
    CRFileTypeDescriptor type(FileTypeId("EXT2"), 2, 0);
    const uint8_t magic[4] = {0x53, 0xEF, 0x01, 0x00};
    ASSERT_TRUE(type.AddSignature(1080, 1080, 4, magic, kHeadTopSet));
    EXPECT_EQ(type.GetWindowStart(true), 1024u);
    EXPECT_EQ(type.GetWindowEnd(true), 1084u);
    EXPECT_EQ(type.HeadList().NeededLength(), 60u);

    // Index 0 of the span stands for file offset 1024, which puts the magic at 1080 - 1024 = 56,
    // its last four bytes. Dropping a single byte therefore cuts the pattern.
    Bytes span(60, 0);
    std::memcpy(&span[56], magic, 4);
    FileTypeMatch match;
    EXPECT_TRUE(type.Match(Span(span), &match, true));
    EXPECT_EQ(match.typeId, FileTypeId("EXT2"));
    EXPECT_EQ(match.windowStart, 1024u);
    EXPECT_EQ(match.size, kUnknownFileSize);
    span.pop_back();
    EXPECT_FALSE(type.Match(Span(span), &match, true)) << "a 59-byte span is too short";

    const Bytes trailer = ToBytes("0123456789abcdefghijkl");                    // 22 bytes
    // A negative offset given with the head's top set goes to the tail list. This holds for the
    // top set only: a group inside the head list refuses a negative offset, as the next test
    // shows.
    ASSERT_TRUE(type.AddSignature(-22, -22, 22, trailer.data(), kHeadTopSet));  // routed to the tail
    // Tail windows are measured backwards from the end, so -22 with a length of 22 gives 0 to 22.
    EXPECT_EQ(type.GetWindowStart(false), 0u);
    EXPECT_EQ(type.GetWindowEnd(false), 22u);
    EXPECT_EQ(type.TailList().NeededLength(), 22u);
    EXPECT_EQ(type.GetFlags() & (HAS_HEAD | HAS_TAIL), HAS_HEAD | HAS_TAIL);
    // Four bytes precede the trailer, so the 26-byte span matches only if the offset is counted
    // from its end and not from its start.
    Bytes tail = ToBytes("xxxx");
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    EXPECT_TRUE(type.Match(Span(tail), &match, false));
    tail.back() ^= 1;
    EXPECT_FALSE(type.Match(Span(tail), &match, false));
}

TEST(FileTypeDescriptor, RefusedSignaturesChangeNothing)
{
    CRFileTypeDescriptor type(1, 1, 0);
    // The groups must exist before the record sizes are taken below, because the sizes are
    // compared again after the refusals. Head and tail sets are numbered separately: both groups
    // have index 0, and the tail one is told apart by kTailSetBit.
    const uint32_t headSet = type.AddGroup(false, kHeadTopSet);
    const uint32_t tailSet = type.AddGroup(false, kTailTopSet);
    ASSERT_EQ(headSet, 0u);
    ASSERT_EQ(tailSet, kTailSetBit);
    const uint32_t headBytes = type.HeadList().RecordBytes(), tailBytes = type.TailList().RecordBytes();
    const uint8_t p[4] = {1, 2, 3, 4};
    struct Case {
        // The offsets are the nearest and farthest start of the pattern, counted from the head or,
        // when negative, from the end. A range must run away from its origin, so -8 to -6 is
        // refused just as 10 to 4 is. A pattern of 4 at -2 would need two bytes beyond the end.
        int32_t from, to;
        uint32_t length;
        uint32_t set;
    } cases[] = {
        {-4, -4, 4, headSet},      // negative offset in the head list
        {4, 4, 4, tailSet},        // positive offset in the tail list
        {-2, -2, 4, kTailTopSet},  // reaches past the end
        {-8, -6, 4, kTailTopSet},  // |to| < |from|
        {10, 4, 4, kHeadTopSet},   // |to| < |from|
        {0, 0, 0, kHeadTopSet},    // empty pattern
        {0, 0, 4, 7},              // no such set
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(type.AddSignature(c.from, c.to, c.length, p, c.set)) << c.from << " " << c.to;
    }
    EXPECT_FALSE(type.AddSignature(0, 0, 4, nullptr, kHeadTopSet));
    // Empty groups alone raise neither HAS_HEAD nor HAS_TAIL, so the flags stay zero although both
    // lists hold a record.
    EXPECT_EQ(type.GetFlags(), 0u);
    EXPECT_EQ(type.HeadList().RecordBytes(), headBytes);
    EXPECT_EQ(type.TailList().RecordBytes(), tailBytes);
    EXPECT_EQ(type.TailList().NeededLength(), 0u);
}

TEST(FileTypeDescriptor, AnyOfGroupWeighsAsItsWeakestAlternative)
{
    CRFileTypeDescriptor type(2, 1, 0);
    const uint32_t set = type.AddGroup(true, kHeadTopSet);
    ASSERT_EQ(set, 0u);
    // The alternatives sit at offset 1, which leaves offset 0 free for the fixed byte added
    // further down.
    for (uint8_t b : {0x11, 0x12, 0x13, 0x14}) ASSERT_TRUE(type.AddSignature(1, 1, 1, &b, set));
    EXPECT_EQ(type.GetSignatureWeight(true), 0x018A);

    // A fixed leaf added after the group moves before it; the group still
    // matches any of its bytes.
    const uint8_t lead = 0x21;
    // Entries of the top set must all hold: 21 13 passes, while 21 15 has the right lead but no
    // matching alternative.
    ASSERT_TRUE(type.AddSignature(0, 0, 1, &lead, kHeadTopSet));
    const auto first = SignatureList::ReadHeader(type.HeadList().Records());
    EXPECT_EQ(first.kind, signature_record::kLeaf);
    FileTypeMatch match;
    EXPECT_TRUE(type.Match(Span(Bytes{0x21, 0x13}), &match, true));
    EXPECT_FALSE(type.Match(Span(Bytes{0x21, 0x15}), &match, true));
    // The same match object went through the refused call just above, and it still holds the id
    // from the earlier success.
    EXPECT_EQ(match.typeId, 2u);
}

TEST(FileTypeDescriptor, NestedSetsAndFailedGroupsFallBackToTheTop)
{
    // Any of (all of ("AB" at 0, "CD" at 2); "XY" at 0).
    CRFileTypeDescriptor type(3, 1, 0);
    // Groups are numbered in order of creation within their list, whatever their nesting, so the
    // outer one is 0 and the inner one 1.
    const uint32_t any = type.AddGroup(true, kHeadTopSet);
    const uint32_t all = type.AddGroup(false, any);
    ASSERT_EQ(all, 1u);
    ASSERT_TRUE(type.AddSignature(0, 0, 2, reinterpret_cast<const uint8_t*>("AB"), all));
    ASSERT_TRUE(type.AddSignature(2, 2, 2, reinterpret_cast<const uint8_t*>("CD"), all));
    ASSERT_TRUE(type.AddSignature(0, 0, 2, reinterpret_cast<const uint8_t*>("XY"), any));
    struct Case {
        const char* data;
        bool matches;
    } cases[] = {{"ABCD", true}, {"XYZZ", true}, {"ABCE", false}, {"AXCD", false}};
    // "ABCE" and "AXCD" each satisfy one half of the inner group, which is not enough, and neither
    // starts with "XY".
    for (const Case& c : cases) {
        FileTypeMatch match;
        EXPECT_EQ(type.Match(Span(ToBytes(c.data)), &match, true), c.matches) << c.data;
    }
    // An unknown parent gives back the top set of the list named by the tail bit, not an error
    // value. AddSignature differs here, as it refuses an unknown set. The failed tail request also
    // uses up no number, since the first real tail group still gets index 0.
    EXPECT_EQ(type.AddGroup(true, 99), kHeadTopSet);
    EXPECT_EQ(type.AddGroup(true, 99 | kTailSetBit), kTailTopSet);
    EXPECT_EQ(type.AddGroup(false, kTailTopSet), kTailSetBit | 0u);
}

TEST(FileTypeDescriptor, ExtensionsByDescendingWeightAndTheDefaultName)
{
    CRFileTypeDescriptor type(FileTypeId("ZIP"), 3, 0);
    EXPECT_EQ(NameOf(type), u"5A4950 File");
    type.AddExtension(u"one", 1);
    EXPECT_EQ(NameOf(type), u"one File");
    type.AddExtension(u"three", 3);
    type.AddExtension(u"three2", 3);
    type.AddExtension(u"two", 2);
    // Empty and null extensions are dropped. Had they been kept, their weight of 9 would put them
    // first and raise the total above 3 + 3 + 2 + 1 = 9. Equal weights keep the order in which
    // they were added, so "three" stays ahead of "three2".
    type.AddExtension(u"", 9);
    type.AddExtension(nullptr, 9);
    const char16_t* expected[] = {u"three", u"three2", u"two", u"one"};
    ASSERT_EQ(type.GetExtensionCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(std::u16string(type.GetExtension(i)), expected[i]);
    EXPECT_EQ(type.GetExtensionWeight(1), 3);
    EXPECT_EQ(type.GetExtensionWeight(4), 0);
    EXPECT_EQ(type.GetExtension(4), nullptr);
    EXPECT_EQ(type.GetExtensionWeightTotal(), 9);
    EXPECT_EQ(NameOf(type), u"three File") << "the first extension names a type without a text";

    CRFileTypeDescriptor named(FileTypeId("ZIP"), 3, 0);
    // The first argument selects a pattern into which the text is put, and a text wins over the
    // extension. A null text leaves the %1 placeholder visible, and 0 uses the text as it stands.
    named.SetText(0xC021, u"ZIP");
    named.AddExtension(u"zip", 1);
    EXPECT_EQ(NameOf(named), u"ZIP Archive");
    named.SetText(0xC021, nullptr);
    EXPECT_EQ(NameOf(named), u"%1 Archive");
    named.SetText(0, u"Plain");
    EXPECT_EQ(NameOf(named), u"Plain");
    // The size counts the terminator, so four units hold three characters.
    char16_t small[4];
    named.GetName(small, 4);
    EXPECT_EQ(std::u16string(small), u"Pla");
}

TEST(FileTypeDescriptor, TextFlagsInstallTheTextParsers)
{
    const Bytes text = ToBytes(std::string(600, 'a').replace(0, 40, "The quick brown fox jumps over the dog.\n"));
    struct Case {
        uint32_t flags;
        bool parser;
    } cases[] = {{TXT_ANSI, true},
                 {TXT_UNICODE, true},
                 {TXT_ANSI | NO_DEFAULT_PARSER, false},
                 {TXT_ANSI | TXT_UNICODE, true},
                 {0, true},
                 {NO_DEFAULT_PARSER, false}};
    for (const Case& c : cases) {
        CRFileTypeDescriptor type(7, 10, c.flags);
        // The masked field is compared as a whole, not bit by bit, so a combination of flags
        // counts as installed only when it equals one of the two values.
        const bool installed = (c.flags & 0x7000) == TXT_ANSI || (c.flags & 0x7000) == TXT_UNICODE;
        EXPECT_EQ((type.GetFlags() & HAS_PARSER) != 0, installed) << std::hex << c.flags;
        // The offset lies above 4 GiB so that the default parser's narrowing shows: 0x100000200
        // keeps 0x200 in its low 32 bits.
        std::unique_ptr<CRFTParser> parser(type.CreateParser(Span(text), 0x100000200ull));
        if (c.flags == TXT_UNICODE) {
            // The Unicode creator is installed: it is made whatever the data.
            ASSERT_NE(parser, nullptr);
            EXPECT_NE(dynamic_cast<CRFTParserUnicode*>(parser.get()), nullptr);
            continue;
        }
        EXPECT_EQ(parser != nullptr, c.parser) << std::hex << c.flags;
        if (parser == nullptr) continue;
        EXPECT_NE(dynamic_cast<CRFTParserText*>(parser.get()), nullptr);
        EXPECT_EQ(parser->typeId, 7u);
        if (!installed) {
            EXPECT_EQ(parser->fileSize, 0x200u) << "the default parser takes the low 32 bits of the offset";
            EXPECT_EQ(parser->nextOffset, 0x200u);
        }
    }
    CRFileTypeDescriptor binary(8, 1, 0);
    EXPECT_EQ(binary.CreateParser(Span(Bytes(64, 0)), 0), nullptr) << "zeros are no text";
    EXPECT_EQ(binary.CreateParser(CBufRef(), 0), nullptr);
}

// The check is a plain function without a context argument, so it reports through a global. Set
// this to false before a Match whose run is to be observed.
bool g_checkRan = false;
bool RecordingCheck(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    // Recorded before the refusals below, so a check that ran and said no still counts as run.
    g_checkRan = true;
    if (!head || span.size < 2) return false;
    result->typeId = 0x77;
    result->weight = 0x0A01;
    result->size = 1234;
    return true;
}

TEST(FileTypeDescriptor, CheckRunsAfterTheListOrAlone)
{
    CRFileTypeDescriptor checkOnly(9, 1, 0);
    checkOnly.SetCheck(&RecordingCheck);
    EXPECT_EQ(checkOnly.GetFlags(), HAS_CHECK);
    FileTypeMatch match;
    g_checkRan = false;
    EXPECT_TRUE(checkOnly.Match(Span(Bytes{1, 2}), &match, true));
    EXPECT_TRUE(g_checkRan);
    // The check's own id replaces the descriptor's id, which is 9.
    EXPECT_EQ(match.typeId, 0x77u);
    EXPECT_EQ(match.size, 1234u);
    EXPECT_FALSE(checkOnly.Match(Span(Bytes{1}), &match, true));

    CRFileTypeDescriptor withList(10, 1, 0);
    const uint8_t mz[2] = {'M', 'Z'};
    withList.AddSignature(0, 0, 2, mz, kHeadTopSet);
    withList.SetCheck(&RecordingCheck);
    g_checkRan = false;
    EXPECT_FALSE(withList.Match(Span(ToBytes("PE")), &match, true));
    EXPECT_FALSE(g_checkRan) << "a failed list does not run the check";
    EXPECT_TRUE(withList.Match(Span(ToBytes("MZ")), &match, true));
    EXPECT_TRUE(g_checkRan);
    // Without a function the list alone decides, so "MZ" still matches although HAS_CHECK stays
    // set.
    withList.SetCheck(nullptr);
    EXPECT_NE(withList.GetFlags() & HAS_CHECK, 0u) << "a null check keeps the flag";
    EXPECT_TRUE(withList.Match(Span(ToBytes("MZ")), &match, true));
    EXPECT_FALSE(withList.Match(Span(ToBytes("MZ")), &match, false)) << "no tail list";
}

TEST(FileTypeDescriptor, TailSlackCountsZerosAndTheRange)
{
    CRFileTypeDescriptor type(11, 1, 0);
    const uint8_t end[4] = {'E', 'N', 0, 0};
    ASSERT_TRUE(type.AddSignature(-4, -4, 4, end, kTailTopSet));
    // The pattern ends flush with the end of the file, so the slack is just its two trailing
    // zeros.
    EXPECT_EQ(type.GetTailSlack(), 2u);
    ASSERT_TRUE(type.AddSignature(-10, -40, 4, end, kTailTopSet));
    // At its farthest the pattern starts 40 bytes before the end and stops 36 before it; its two
    // zeros make 38. The larger slack counts, not the sum of both signatures.
    EXPECT_EQ(type.GetTailSlack(), 2u + 36u);
}

// Range leaves: the Boyer-Moore search equals a plain search over the range.
TEST(FileTypeDescriptor, RangeSearchEqualsPlainSearch)
{
    std::mt19937 random(20240601);
    for (int round = 0; round < 300; ++round) {
        const uint32_t m = 1 + random() % 6;
        Bytes pattern(m);
        // Three letters and short patterns make full and partial matches frequent, which exercises
        // the skips of the search. The fixed seed repeats the same rounds on each run.
        for (uint8_t& b : pattern) b = uint8_t('a' + random() % 3);
        const int32_t from = int32_t(random() % 40), to = from + int32_t(random() % 60);
        CRFileTypeDescriptor type(12, 1, 0);
        ASSERT_TRUE(type.AddSignature(from, to, m, pattern.data(), kHeadTopSet));
        // The data has at least the needed length, so a refusal means the pattern was not found.
        // The extra 0 to 7 bytes may hold a match starting past the range, which must not count.
        Bytes data(type.HeadList().NeededLength() + random() % 8);
        for (uint8_t& b : data) b = uint8_t('a' + random() % 3);
        bool plain = false;
        const int64_t base = type.GetWindowStart(true);
        // Offsets are made relative to the window start, and the far end of the range is itself an
        // allowed start.
        for (int64_t p = from - base; p <= to - base && !plain; ++p)
            plain = uint64_t(p) + m <= data.size() && std::memcmp(&data[size_t(p)], pattern.data(), m) == 0;
        FileTypeMatch match;
        EXPECT_EQ(type.Match(Span(data), &match, true), plain) << "round " << round;
    }
    EXPECT_TRUE(WeightGreater(PatternWeight(reinterpret_cast<const uint8_t*>("abcd"), 4),
                              [] {
                                  CRFileTypeDescriptor t(13, 1, 0);
                                  t.AddSignature(0, 100, 4, reinterpret_cast<const uint8_t*>("abcd"), kHeadTopSet);
                                  return t.GetSignatureWeight(true);
                              }()))
        << "a range weighs less than the same fixed pattern";
}

}  // namespace
