#include "engine/filetypes/file_type_recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "brute_force_recognize.h"
#include "planted_heads.h"
#include "builtin_support.h"
#include "sample_files.h"
#include "sample_type_rows.h"
#include "type_test_support.h"

namespace {

class RecognizerTest : public FreshRegistry {
protected:
    // Every built-in type, registered afresh, in the recogniser.
    static void AddEveryBuiltinType(CRFileTypesRecognizerImp& r)
    {
        ASSERT_TRUE(RegisterFileTypeGroups());
        ASSERT_TRUE(RegisterBuiltinFileTypes());
        uint64_t cursor = 0;
        for (uint32_t id = 0; NextFileType(&id, &cursor);) r.AddType(id);
    }
    // Where a type sits in the array: byte bucket b (0..255), level 256+i,
    // or 300 for the rest.
    static uint32_t Placement(const CRFileTypesRecognizerImp& r, uint32_t id)
    {
        for (uint32_t i = 0; i < r.TypeCount(); ++i) {
            if (r.TypeAt(i)->GetId() != id) continue;
            for (uint32_t b = 0; b < 256; ++b)
                if (i < r.ByteEnd(b)) return b;
            for (uint32_t level = 0; level < 4; ++level)
                if (i < r.LevelEnd(level)) return 256 + level;
            return 300;
        }
        return 999;
    }
};

TEST_F(RecognizerTest, IndexPlacements)
{
    struct Case {
        const char* what;
        uint32_t id;
        const char* signatures;
        uint32_t placement;
    } cases[] = {
        {"one word at 0", 0x11, "[0] 50 4B 03 04", 0x50},
        {"any of one word", 0x12, "any of ([0] \"070701\"; [0] \"070702\"; [0] \"070707\")", 0x30},
        {"several words at 0", 0x13, "any of ([0] \"AB\"; [0] \"CD\")", 256},
        {"free at 0 and 2", 0x14, "[3] \"NTFS\"", 258},
        {"word at 2", 0x15, "[2] \"-lh1-\"", 257},
        {"far in", 0x16, "[1080] 53 EF", 300},
        {"any of with a free alternative", 0x17, "any of ([10] \"XYZW\"; [0] \"QRST\")", 300},
        {"range", 0x80000018, nullptr, 300},
    };
    CRFileTypesRecognizerImp r(1);
    for (const Case& c : cases) {
        ASSERT_TRUE(BeginFileType(c.id, 3, 0));
        if (c.signatures != nullptr) {
            ASSERT_TRUE(AddSignatureText(c.id, c.signatures)) << c.what;
        } else {
            ASSERT_TRUE(
                AddFileTypeSignatureRange(c.id, 0, 40, 4, reinterpret_cast<const uint8_t*>("RNGE"), kHeadTopSet));
        }
        ASSERT_TRUE(CommitFileType(c.id));
        ASSERT_TRUE(r.AddType(c.id)) << c.what;
    }
    for (const Case& c : cases) EXPECT_EQ(Placement(r, c.id), c.placement) << c.what;
    EXPECT_TRUE(r.WordBit(0, 0x4B50));
    EXPECT_TRUE(r.WordBit(2, 0x4654));
    EXPECT_EQ(r.GetMaxWindowEnd(), 1082u);
    EXPECT_EQ(r.GetWindowStartCount(), 2u);
    EXPECT_EQ(r.GetWindowStartAt(1), 1024u);
    EXPECT_EQ(r.GetWindowStartAt(2), 0u);

    // "NTFS" at 3 is reached through bitmap 2 only.
    Bytes boot(512, 0);
    std::memcpy(&boot[3], "NTFS    ", 8);
    FileTypeMatch match;
    EXPECT_EQ(r.Recognize(Span(boot), &match)->GetId(), 0x14u);
    Bytes zip = {0x50, 0x4B, 0x03, 0x04, 0, 0, 0, 0};
    EXPECT_EQ(r.Recognize(Span(zip), &match)->GetId(), 0x11u);
    zip[2] = 5;
    zip[3] = 6;
    EXPECT_EQ(r.Recognize(Span(zip), &match), nullptr);

    r.Clear();
    EXPECT_EQ(r.TypeCount(), 0u);
    EXPECT_EQ(r.GetWindowStartCount(), 1u);
    EXPECT_EQ(r.GetWindowStartAt(0), 0u);
    EXPECT_EQ(r.GetMaxWindowEnd(), 0u);
}

TEST_F(RecognizerTest, ShortSpansLeaveTheResultAlone)
{
    AddSimpleType(0x21, ToBytes("ABCD"));
    CRFileTypesRecognizerImp r(0);
    ASSERT_TRUE(r.AddType(0x21));
    FileTypeMatch match;
    match.typeId = 0xDEAD;
    match.windowStart = 7;
    const Bytes seven = ToBytes("ABCDEFG");
    EXPECT_EQ(r.Recognize(Span(seven), &match), nullptr);
    EXPECT_EQ(match.typeId, 0xDEADu);
    EXPECT_EQ(match.windowStart, 7u);
    EXPECT_EQ(r.Recognize(CBufRef(), &match), nullptr);
    EXPECT_NE(r.Recognize(Span(ToBytes("ABCDEFGH")), &match), nullptr);
}

TEST_F(RecognizerTest, TiesGoToTheLaterTypeAndUserTypesWin)
{
    AddSimpleType(0x31, ToBytes("SAME"));
    AddSimpleType(0x32, ToBytes("SAME"));
    AddSimpleType(0x33, ToBytes("SAM"));  // weaker
    CRFileTypesRecognizerImp r(0);
    for (uint32_t id : {0x31u, 0x32u, 0x33u}) ASSERT_TRUE(r.AddType(id));
    FileTypeMatch match;
    const Bytes data = ToBytes("SAME....");
    EXPECT_EQ(r.Recognize(Span(data), &match)->GetId(), 0x32u);
    EXPECT_EQ(match.typeId, 0x32u);

    ASSERT_TRUE(BeginFileType(0x80000001, 3, 0));
    ASSERT_TRUE(AddFileTypeSignature(0x80000001, 4, 1, reinterpret_cast<const uint8_t*>("."), kHeadTopSet));
    ASSERT_TRUE(CommitFileType(0x80000001));
    ASSERT_TRUE(r.AddType(0x80000001));
    AddSimpleType(0x34, ToBytes("SAME..."));  // stronger, but built in
    ASSERT_TRUE(r.AddType(0x34));
    EXPECT_EQ(r.Recognize(Span(data), &match)->GetId(), 0x80000001u);
}

// The types past the byte buckets are found through their filter groups: a
// byte filter on the last byte of a span (whose word would run past the
// end), two types on one word (the later wins the tie), a word filter far
// in, and spans cut short of the signature.
TEST_F(RecognizerTest, FilterGroupsFindTypesUpToTheSpanEnd)
{
    AddSimpleType(0x51, ToBytes("Z"), 9);
    AddSimpleType(0x52, ToBytes("QR"), 12);
    AddSimpleType(0x53, ToBytes("QR"), 12);
    AddSimpleType(0x54, ToBytes("ST"), 12);
    AddSimpleType(0x55, ToBytes("far!"), 300);
    CRFileTypesRecognizerImp r(1);
    for (uint32_t id : {0x51u, 0x52u, 0x53u, 0x54u, 0x55u}) ASSERT_TRUE(r.AddType(id));
    ASSERT_TRUE(r.GroupedDispatch());
    for (uint32_t i = 0; i < r.TypeCount(); ++i) {
        if (r.TypeAt(i)->GetId() != 0x51) continue;
        EXPECT_EQ(r.FilterAt(i).offset, 9u);
        EXPECT_EQ(r.FilterAt(i).mask, 0x00FF);
        EXPECT_EQ(r.FilterAt(i).words[0], 'Z');
    }

    auto span = [](uint32_t size, uint32_t at, const char* text) {
        Bytes b(size, 0x20);
        for (uint32_t i = 0; text[i] != 0 && at + i < size; ++i) b[at + i] = uint8_t(text[i]);
        return b;
    };
    struct Case {
        const char* what;
        Bytes data;
        uint32_t id;  // 0: none
    } cases[] = {
        {"byte filter on the last byte", span(10, 9, "Z"), 0x51},
        {"byte filter inside", span(64, 9, "Z"), 0x51},
        {"a tie in one group", span(14, 12, "QR"), 0x53},
        {"the other word of the group", span(14, 12, "ST"), 0x54},
        {"word cut at the end", span(13, 12, "QR"), 0},
        {"far in", span(304, 300, "far!"), 0x55},
        {"far in, cut", span(303, 300, "far!"), 0},
        {"nothing", span(800, 0, ""), 0},
    };
    for (const Case& c : cases) {
        FileTypeMatch fast, slow;
        const CRFileType* found = r.Recognize(Span(c.data), &fast);
        EXPECT_EQ(found != nullptr ? found->GetId() : 0u, c.id) << c.what;
        EXPECT_EQ(found, BruteForceRecognize(r, Span(c.data), &slow)) << c.what;
    }
}

// More filter groups than the lanes that compare groups all at once, and a
// group with more words than a lane holds: those are looked up one by one,
// with the same answers, for spans long enough for every group and spans cut
// short of the far ones.
TEST_F(RecognizerTest, GroupsBeyondTheLanesAreLookedUpInTurn)
{
    CRFileTypesRecognizerImp r(1);
    uint32_t id = 0x2000;
    std::vector<std::pair<uint32_t, uint32_t>> planted;  // id, offset
    for (uint32_t offset = 8; offset < 8 + 2 * CRFileTypesRecognizerImp::kLanes + 6; offset += 2, ++id) {
        AddSimpleType(id, Bytes{uint8_t('a' + offset % 26), uint8_t(0x80 + offset)}, int32_t(offset));
        ASSERT_TRUE(r.AddType(id));
        planted.emplace_back(id, offset);
    }
    for (uint32_t n = 0; n < CRFileTypesRecognizerImp::kLaneWords + 3; ++n, ++id) {
        AddSimpleType(id, Bytes{uint8_t(0x41 + n), 0x7E}, 100);
        ASSERT_TRUE(r.AddType(id));
        planted.emplace_back(id, 100);
    }
    ASSERT_TRUE(r.GroupedDispatch());
    for (const auto& [type, offset] : planted) {
        for (const size_t size : {size_t(200), size_t(offset) + 2}) {
            const CRFileTypeDescriptor* descriptor = FindFileTypeDescriptor(type);
            ASSERT_NE(descriptor, nullptr);
            const Bytes head = PlantHead(descriptor->HeadList(), size);
            FileTypeMatch fast, slow;
            const CRFileType* found = r.Recognize(Span(head), &fast);
            EXPECT_EQ(found, BruteForceRecognize(r, Span(head), &slow)) << offset << " " << size;
            EXPECT_EQ(found != nullptr ? found->GetId() : 0u, type) << offset << " " << size;
            Bytes changed = head;
            changed[offset + 1] ^= 0x01;  // the second byte: no other type holds it there
            EXPECT_EQ(r.Recognize(Span(changed), &fast), nullptr) << offset << " " << size;
        }
    }
}

// More types past the buckets than the grouped look-up holds: each is then
// tested in turn, with the same answers.
TEST_F(RecognizerTest, ManyTypesPastTheBucketsAreTestedInTurn)
{
    CRFileTypesRecognizerImp r(1);
    const uint32_t count = CRFileTypesRecognizerImp::kMaxGroupedTypes + 8;
    for (uint32_t n = 0; n < count; ++n) {
        AddSimpleType(0x1000 + n, Bytes{uint8_t(n), uint8_t(n >> 8), 0x77}, 10 + int32_t(n % 5));
        ASSERT_TRUE(r.AddType(0x1000 + n));
    }
    EXPECT_FALSE(r.GroupedDispatch());
    for (uint32_t n : {0u, 1u, 255u, 256u, count - 1}) {
        Bytes data(32, 0);
        data[10 + n % 5] = uint8_t(n);
        data[11 + n % 5] = uint8_t(n >> 8);
        data[12 + n % 5] = 0x77;
        FileTypeMatch fast, slow;
        const CRFileType* found = r.Recognize(Span(data), &fast);
        EXPECT_EQ(found, BruteForceRecognize(r, Span(data), &slow)) << n;
        EXPECT_EQ(found != nullptr ? found->GetId() : 0u, 0x1000 + n);
    }
    r.Clear();
    EXPECT_TRUE(r.GroupedDispatch());
}

// Uniform sectors (zeros, erased ones) pass the word filters of heads that
// allow a blank word somewhere, such as the TrueVision and dBase ones; the
// byte test turns them away before Match, and turns nothing away that Match
// would take.
TEST_F(RecognizerTest, ByteTestsTurnUniformSectorsAwayExactly)
{
    CRFileTypesRecognizerImp r(1);
    ASSERT_NO_FATAL_FAILURE(AddEveryBuiltinType(r));
    Bytes tga(1024, 0), dbf(1024, 0);
    tga[2] = 2;  // an uncompressed true-colour picture
    dbf[0] = 3;
    dbf[14] = 1;
    struct Case {
        const char* id;
        Bytes head;
    } cases[] = {{"_256", tga}, {"DBF", dbf}};
    for (const Case& c : cases) {
        uint32_t index = 0;
        while (index < r.TypeCount() && IdText(r.TypeAt(index)->GetId()) != c.id) ++index;
        ASSERT_LT(index, r.TypeCount()) << c.id;
        EXPECT_TRUE(r.FilterAt(index).byteTest) << c.id;
        EXPECT_TRUE(r.PassesFilters(index, Span(c.head))) << c.id;
        for (uint8_t fill : {0x00, 0xFF}) EXPECT_FALSE(r.PassesFilters(index, Span(Bytes(1024, fill)))) << c.id;
    }
    for (uint32_t fill = 0; fill < 256; ++fill) {
        const Bytes uniform(4096, uint8_t(fill));
        for (uint32_t i = 0; i < r.TypeCount(); ++i) {
            FileTypeMatch match;
            if (!r.PassesFilters(i, Span(uniform))) {
                EXPECT_FALSE(r.TypeAt(i)->Match(Span(uniform), &match, true)) << IdText(r.TypeAt(i)->GetId());
            }
        }
    }
}

// The first bytes of a block choose the filter groups it is probed in: a
// byte a type's head list rules out there turns the type away. Over every
// built-in type: a head that Match takes passes, the same head with a
// ruled-out byte there is refused by Match, and so is any uniform sector
// that a lead byte turns away.
TEST_F(RecognizerTest, LeadBytesTurnAwayOnlyWhatMatchRefuses)
{
    CRFileTypesRecognizerImp r(1);
    ASSERT_NO_FATAL_FAILURE(AddEveryBuiltinType(r));
    auto indexOf = [&](const char* id) {
        uint32_t index = 0;
        while (index < r.TypeCount() && IdText(r.TypeAt(index)->GetId()) != id) ++index;
        return index;
    };
    const uint32_t bmp = indexOf("BMP"), text = indexOf("TXTA");
    ASSERT_LT(bmp, r.TypeCount());
    ASSERT_LT(text, r.TypeCount());
    EXPECT_TRUE(r.LeadAllows(bmp, 0, 'B'));
    EXPECT_TRUE(r.LeadAllows(bmp, 1, 'M'));
    EXPECT_FALSE(r.LeadAllows(bmp, 0, 'M'));
    EXPECT_FALSE(r.LeadAllows(bmp, 1, 0));
    for (uint32_t value = 0; value < 256; ++value) EXPECT_TRUE(r.LeadAllows(text, 0, uint8_t(value)));

    uint32_t matched = 0, refused = 0;
    for (uint32_t i = 0; i < r.TypeCount(); ++i) {
        const CRFileTypeDescriptor* type = FindFileTypeDescriptor(r.TypeAt(i)->GetId());
        ASSERT_NE(type, nullptr);
        const Bytes planted = PlantHead(type->HeadList(), std::max<size_t>(type->HeadList().NeededLength(), 16) + 64);
        FileTypeMatch match;
        if (!type->Match(Span(planted), &match, true)) continue;
        ++matched;
        for (uint32_t p = 0; p < CRFileTypesRecognizerImp::kLeadBytes; ++p) {
            EXPECT_TRUE(r.LeadAllows(i, p, planted[p])) << IdText(type->GetId()) << " byte " << p;
            for (uint32_t value = 0; value < 256; ++value) {
                if (r.LeadAllows(i, p, uint8_t(value))) continue;
                Bytes changed = planted;
                changed[p] = uint8_t(value);
                ++refused;
                EXPECT_FALSE(type->Match(Span(changed), &match, true))
                    << IdText(type->GetId()) << " byte " << p << " = " << value;
            }
        }
    }
    EXPECT_GT(matched, 100u);
    EXPECT_GT(refused, 10000u);
    for (uint32_t fill = 0; fill < 256; ++fill) {
        const Bytes uniform(4096, uint8_t(fill));
        for (uint32_t i = 0; i < r.TypeCount(); ++i) {
            FileTypeMatch match;
            if (!r.LeadAllows(i, 0, uint8_t(fill)) || !r.LeadAllows(i, 1, uint8_t(fill))) {
                EXPECT_FALSE(r.TypeAt(i)->Match(Span(uniform), &match, true)) << IdText(r.TypeAt(i)->GetId());
            }
        }
    }
}

// The first-use replay follows the index list: two equal types keep the
// winner they had when committed live, whatever their hash buckets.
TEST_F(RecognizerTest, ReplayKeepsTheLiveOrderOfTies)
{
    CRFileTypesRecognizerImp live(1);
    AddFileTypeListener(&live);
    // 'MP4' lands in a later bucket than '3G2'; it is registered first.
    const uint32_t mp4 = FileTypeId("MP4"), g32 = FileTypeId("3G2");
    ASSERT_GT(mp4 % 149, g32 % 149);
    AddSimpleType(mp4, Bytes{0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
    AddSimpleType(g32, Bytes{0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
    RemoveFileTypeListener(&live);
    const Bytes data = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'};
    FileTypeMatch match;
    ASSERT_EQ(live.Recognize(Span(data), &match)->GetId(), g32);

    CRFileTypesRecognizerImp replayed(1);
    CRFileTypesRecognizer* targets[] = {&replayed};
    OfferRegisteredFileTypes(targets, 1);
    EXPECT_EQ(replayed.Recognize(Span(data), &match)->GetId(), g32);
}

// The global recognisers learn commits as they happen and are emptied by a
// reset.
TEST_F(RecognizerTest, GlobalRecognisersFollowTheRegistry)
{
    AddSimpleType(0x41, ToBytes("GLOBAL!!"));
    CRFileTypesRecognizer* raw = GetFileTypesRecognizer(1);
    CRFileTypesRecognizer* general = GetFileTypesRecognizer(0);
    EXPECT_EQ(GetFileTypesRecognizer(7), general);
    EXPECT_EQ(raw->GetKind(), 1u);
    FileTypeMatch match;
    EXPECT_NE(raw->Recognize(Span(ToBytes("GLOBAL!!")), &match), nullptr);
    AddSimpleType(0x42, ToBytes("LATER..."), 0, NO_SCAN);
    EXPECT_NE(general->Recognize(Span(ToBytes("LATER...")), &match), nullptr);
    EXPECT_EQ(raw->Recognize(Span(ToBytes("LATER...")), &match), nullptr);
    ResetFileTypes();
    EXPECT_EQ(raw->Recognize(Span(ToBytes("GLOBAL!!")), &match), nullptr);
}

// User types: a range, a tail, a weak one-byte head and an any-of.
void AddUserTypes()
{
    const uint32_t user1 = 0x80000010, user2 = 0x80000011, user3 = 0x80000012;
    ASSERT_TRUE(BeginFileType(user1, 0x80000001, 0));
    ASSERT_TRUE(AddFileTypeSignatureRange(user1, 0, 300, 3, reinterpret_cast<const uint8_t*>("Kq7"), kHeadTopSet));
    ASSERT_TRUE(CommitFileType(user1));
    ASSERT_TRUE(BeginFileType(user2, 0x80000001, 0));
    ASSERT_TRUE(AddSignatureText(user2, "[0] 50 4B + [-2] 0D 0A"));
    ASSERT_TRUE(CommitFileType(user2));
    ASSERT_TRUE(BeginFileType(user3, 0x80000001, 0));
    ASSERT_TRUE(AddSignatureText(user3, "any of ([1] E5; [6] E5 E5)"));
    ASSERT_TRUE(CommitFileType(user3));
}

void ExpectRecognisersEqualBruteForce(uint32_t seed)
{
    CRFileTypesRecognizer* recognizers[] = {GetFileTypesRecognizer(0), GetFileTypesRecognizer(1)};
    // Spans: random bytes, each type's signatures planted (intact and with a
    // byte changed), runs of zeros, 0xFF and text.
    std::mt19937 random(seed);
    std::vector<Bytes> spans;
    for (int i = 0; i < 300; ++i) {
        Bytes b(8 + random() % 1200);
        for (uint8_t& x : b) x = uint8_t(random() % 4 == 0 ? 0 : random());
        spans.push_back(b);
    }
    uint64_t cursor = 0;
    for (uint32_t id = 0; NextFileType(&id, &cursor);) {
        const CRFileTypeDescriptor* type = FindFileTypeDescriptor(id);
        const SignatureList& head = type->HeadList();
        const Bytes planted = PlantHead(head, head.NeededLength() + 16 + random() % 64);
        spans.push_back(planted);
        // A byte changed near the start or anywhere (signatures lie deep in
        // some types), and the span cut short of the whole signature.
        for (int k = 0; k < 5; ++k) {
            Bytes changed = planted;
            const size_t reach = k < 3 ? std::min<size_t>(changed.size(), 24) : changed.size();
            changed[random() % reach] ^= uint8_t(1 + random() % 255);
            spans.push_back(changed);
        }
        if (planted.size() > 8)
            spans.emplace_back(planted.begin(), planted.begin() + long(8 + random() % (planted.size() - 8)));
        // The head at the start of a few sectors of random bytes.
        Bytes sectors(std::max<size_t>(planted.size(), 1536));
        for (uint8_t& x : sectors) x = uint8_t(random());
        std::copy(planted.begin(), planted.end(), sectors.begin());
        spans.push_back(sectors);
    }
    // The real samples, from their start and from a few steps inside.
    if (HaveTool("which zip lame convert exiftool")) {
        for (const char* name : {"plain.zip", "word.docx", "tone.mp3", "cover.mp3", "exif.jpg", "plain.jpg",
                                 "canon.tif", "big_endian.tif", "tone.wav", "zip64.zip"}) {
            const Bytes file = Sample(name);
            for (size_t at = 0; at < file.size() && at < 8192; at += 512)
                spans.emplace_back(file.begin() + long(at), file.begin() + long(std::min(file.size(), at + 2048)));
        }
    }
    spans.push_back(Bytes(4096, 0));
    spans.push_back(Bytes(4096, 0xFF));
    spans.push_back(
        ToBytes(std::string(2048, 'x').replace(0, 60, "Plain English text, with a line end.\r\nAnd more.\r\n")));
    Bytes wide(2048);
    for (size_t i = 0; i < wide.size(); i += 2) wide[i] = uint8_t("Wide text, one line.\r\n"[i / 2 % 22]);
    spans.push_back(wide);
    for (const Bytes& span : spans) {
        for (const CRFileTypesRecognizer* r : recognizers) {
            FileTypeMatch fast, slow;
            const CRFileType* a = r->Recognize(Span(span), &fast);
            const CRFileType* b = BruteForceRecognize(*r, Span(span), &slow);
            ASSERT_EQ(a, b) << "kind " << r->GetKind() << " span of " << span.size() << " starting " << int(span[0])
                            << " " << int(span[1]);
            EXPECT_EQ(fast.typeId, slow.typeId);
            EXPECT_EQ(fast.weight, slow.weight);
            EXPECT_EQ(fast.windowStart, slow.windowStart);
            // The sector's own answer never turns away a type found in a
            // span that starts with it.
            if (a != nullptr && span.size() >= 512) {
                ASSERT_TRUE(static_cast<const CRFileTypesRecognizerImp*>(r)->MayStartInSector(span.data()))
                    << "kind " << r->GetKind() << " type " << IdText(a->GetId()) << " span of " << span.size();
            }
        }
    }
}

// The sector's own answer turns away the sectors that no type starts in,
// whatever follows them: blank and random ones; text and heads it lets
// through.
TEST_F(RecognizerTest, SectorAnswerTurnsAwaySectorsNoTypeStartsIn)
{
    ASSERT_TRUE(RegisterFileTypeGroups());
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    const auto* r = static_cast<const CRFileTypesRecognizerImp*>(GetFileTypesRecognizer(1));
    EXPECT_FALSE(r->MayStartInSector(Bytes(512, 0).data()));
    EXPECT_TRUE(r->MayStartInSector(ToBytes(std::string(512, 'x').replace(0, 7, "Text.\r\n")).data()));
    const Bytes zip = ToBytes(std::string("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10) + std::string(502, 0));
    EXPECT_TRUE(r->MayStartInSector(zip.data()));
    std::mt19937 random(79);
    uint32_t turned = 0;
    for (int i = 0; i < 400; ++i) {
        Bytes sector(512);
        for (uint8_t& x : sector) x = uint8_t(random());
        FileTypeMatch match;
        const bool found = r->Recognize(Span(sector), &match) != nullptr;
        const bool may = r->MayStartInSector(sector.data());
        ASSERT_TRUE(may || !found);
        turned += may ? 0 : 1;
    }
    EXPECT_GE(turned, 360u);
}

// Without text: no text type and no type whose head weighs below the floor
// is found, and where the whole recognition finds a type that is neither,
// the same type.
TEST_F(RecognizerTest, RecognitionWithoutTextFindsTheStrongTypesTheWholeOneFinds)
{
    ASSERT_TRUE(RegisterFileTypeGroups());
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    const auto* r = static_cast<const CRFileTypesRecognizerImp*>(GetFileTypesRecognizer(1));
    std::vector<Bytes> spans = {
        ToBytes(std::string(512, 'x').replace(0, 28, "Plain words of a text file.\n")),
        ToBytes(std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(502, 'z')),
        ToBytes(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(496, 1)),
        ToBytes(std::string("GIF89a\x40\0\x30\0\xf7\0\0", 13) + std::string(499, 2)),
    };
    std::mt19937 random(108);
    for (int i = 0; i < 600; ++i) {
        Bytes sector(512);
        for (uint8_t& x : sector) x = uint8_t(random());
        spans.push_back(sector);
    }
    uint32_t strong = 0, texts = 0;
    for (const Bytes& span : spans) {
        FileTypeMatch whole, without;
        const CRFileType* any = r->Recognize(Span(span), &whole);
        const CRFileType* found = r->RecognizeNoText(Span(span), &without);
        const bool text = any != nullptr && (any->GetFlags() & (TXT_ANSI | TXT_UNICODE)) != 0;
        texts += text ? 1 : 0;
        if (found != nullptr) {
            EXPECT_EQ(found->GetFlags() & (TXT_ANSI | TXT_UNICODE), 0u);
            EXPECT_FALSE(WeightGreater(CRFileTypesRecognizerImp::kStartFloor, without.weight));
        }
        if (any != nullptr && !text && !WeightGreater(CRFileTypesRecognizerImp::kStartFloor, whole.weight)) {
            EXPECT_EQ(found, any);
            ++strong;
        }
    }
    EXPECT_GE(strong, 3u);
    EXPECT_GE(texts, 1u);
}

TEST_F(RecognizerTest, BothRecognisersEqualBruteForce)
{
    ASSERT_GE(RegisterSampleTypes(), 40u);
    AddUserTypes();
    ExpectRecognisersEqualBruteForce(77);
}

// The whole built-in table with the same user types: the word filters reach
// past the first eight bytes, where the table's own signatures sit.
TEST_F(RecognizerTest, BothRecognisersEqualBruteForceOverTheBuiltinTable)
{
    ASSERT_TRUE(RegisterFileTypeGroups());
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    AddUserTypes();
    ExpectRecognisersEqualBruteForce(78);
}

}  // namespace
