// The known-file-type scanner with fake types, a fake recogniser and fake
// raw parsers: a sector starting "FT" + letter is a start of the letter's
// type ("S" after the letter: a 32-bit size follows at byte 4); a sector
// whose content ends in "END!" holds a tail.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/ft_parser.h"
#include "engine/scan/file_types_scanner.h"

namespace {

enum class ParserKind { None, Sized, States, Slow, Liar, Rejects, Fails, Marks, Walks, Claims, Unchecked, Breaks };

class CFakeType final : public CRFileType {
public:
    CFakeType(uint32_t id, uint32_t flags, ParserKind parser, MatchWeight fid = MakeWeight(1, 30))
        : m_id(id), m_flags(flags), m_parser(parser), m_fid(fid)
    {
    }
    uint32_t GetId() const noexcept override { return m_id; }
    uint32_t GetGroup() const noexcept override { return 3; }
    uint32_t GetParentType() const noexcept override { return 0; }
    void GetName(char16_t* buffer, uint32_t capacity) const noexcept override
    {
        if (capacity != 0) buffer[0] = 0;
    }
    uint32_t GetExtensionCount() const noexcept override { return 0; }
    int32_t GetExtensionWeightTotal() const noexcept override { return 0; }
    const char16_t* GetExtension(uint32_t) const noexcept override { return nullptr; }
    uint16_t GetExtensionWeight(uint32_t) const noexcept override { return 0; }
    MatchWeight GetSignatureWeight(bool head) const noexcept override { return head ? m_fid : MakeWeight(1, 30); }
    uint32_t GetWindowStart(bool) const noexcept override { return 0; }
    uint32_t GetWindowEnd(bool) const noexcept override { return 8; }
    uint32_t GetTailSlack() const noexcept override { return 0; }
    uint32_t GetFlags() const noexcept override { return m_flags; }
    bool Match(CBufRef span, FileTypeMatch* result, bool head) const noexcept override
    {
        const auto* b = static_cast<const uint8_t*>(span.data);
        if (head || span.size < 4 || std::memcmp(b + span.size - 4, "END!", 4) != 0) return false;
        result->typeId = m_id;
        return true;
    }
    CRFTParser* CreateParser(CBufRef, uint64_t) const noexcept override;

    MatchWeight Fid() const { return m_fid; }

private:
    uint32_t m_id;
    uint32_t m_flags;
    ParserKind m_parser;
    MatchWeight m_fid;
};

// Fails: claims the next sector, then finds its structure broken. Marks:
// an end mark parser, each sector that begins "MARK" an end 4 bytes in.
// Sized: the size at byte 4 of the file, verified at once. Slow: learns
// its end (5120) only when fed at 1024 or later. Liar: claims an end far
// past its data. Rejects: turns its type to 0 at its first feed past 0.
class CFakeParser final : public CRFTParser {
public:
    explicit CFakeParser(ParserKind kind) : m_kind(kind) {}
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override
    {
        const auto* b = static_cast<const uint8_t*>(buffer.data);
        switch (m_kind) {
        case ParserKind::Sized:
            if (offset == 0) {
                uint32_t size;
                std::memcpy(&size, b + 4, 4);
                fileSize = verifiedEnd = nextOffset = size;
            }
            return offset + buffer.size >= nextOffset ? kFeedEndFound : kFeedContinue;
        case ParserKind::States:
            // The size at byte 4, taken from the header at once (a BMP
            // parser's way): the end is found before its bytes are read.
            if (offset == 0) {
                uint32_t size;
                std::memcpy(&size, b + 4, 4);
                fileSize = nextOffset = verifiedEnd = size;
            }
            return kFeedEndFound;
        case ParserKind::Slow:
            if (offset < 1024) {
                nextOffset = offset;
                return kFeedContinue;
            }
            fileSize = verifiedEnd = nextOffset = 5120;
            return kFeedEndFound;
        case ParserKind::Liar:
            nextOffset = uint64_t(1) << 40;
            return kFeedContinue;
        case ParserKind::Walks:
            // A chain walked element by element, the size so far the end of
            // the last whole one (here the first, of 1000 bytes), the one
            // being read running on.
            nextOffset = offset + buffer.size;
            fileSize = verifiedEnd = 1000;
            return kFeedContinue;
        case ParserKind::Claims:
            // An 8-byte header checked, then a body of the size at byte 4
            // claimed unread; "OK" right after it ends the file, checked
            // to there; anything else there fails the structure.
            if (offset == 0) {
                uint32_t size;
                std::memcpy(&size, b + 4, 4);
                nextOffset = size;
                verifiedEnd = 8;
            }
            if (offset > nextOffset) {
                endUnknown = true;
                return kFeedStop;
            }
            if (offset + buffer.size < nextOffset + 2) return kFeedContinue;
            if (std::memcmp(b + (nextOffset - offset), "OK", 2) == 0) {
                fileSize = verifiedEnd = nextOffset += 2;
                return kFeedEndFound;
            }
            endUnknown = true;
            return kFeedStop;
        case ParserKind::Unchecked:
            // Ends at once at the size at byte 4, having checked 8 bytes
            // (a header's stated size, the body unread).
            if (offset == 0) {
                uint32_t size;
                std::memcpy(&size, b + 4, 4);
                fileSize = nextOffset = size;
                verifiedEnd = 8;
            }
            return kFeedEndFound;
        case ParserKind::Fails:
            if (offset < 1024) {
                nextOffset = 1024;
                return kFeedContinue;
            }
            endUnknown = true;
            return kFeedStop;
        case ParserKind::Breaks:
            // Checks every byte given up to 1536, where its data breaks off.
            if (offset + buffer.size < 1536) {
                nextOffset = verifiedEnd = offset + buffer.size;
                return kFeedContinue;
            }
            fileSize = verifiedEnd = nextOffset = 1536;
            endCut = true;
            return kFeedStop;
        case ParserKind::Marks:
            endAtLastMark = true;
            nextOffset = offset;
            if (buffer.size >= 4 && std::memcmp(b, "MARK", 4) == 0) fileSize = offset + 4;
            return kFeedContinue;
        case ParserKind::Rejects:
            if (offset == 0) return kFeedContinue;
            typeId = 0;
            return kFeedStop;
        default:
            return kFeedStop;
        }
    }

private:
    ParserKind m_kind;
};

CRFTParser* CFakeType::CreateParser(CBufRef, uint64_t) const noexcept
{
    CFakeParser* parser = m_parser == ParserKind::None ? nullptr : new (std::nothrow) CFakeParser(m_parser);
    if (parser != nullptr && m_parser == ParserKind::Marks) parser->endAtLastMark = true;
    return parser;
}

class CFakeRecognizer final : public CRFileTypesRecognizer {
public:
    bool NextType(uint32_t*, uint64_t*) const noexcept override { return false; }
    bool AddType(uint32_t) noexcept override { return false; }
    void Clear() noexcept override {}
    uint32_t GetMaxWindowEnd() const noexcept override { return 8; }
    uint32_t GetWindowStartCount() const noexcept override { return 1; }
    uint32_t GetWindowStartAt(uint32_t) const noexcept override { return 0; }
    uint32_t GetKind() const noexcept override { return 1; }
    const CRFileType* Recognize(CBufRef span, FileTypeMatch* result) const noexcept override
    {
        const auto* b = static_cast<const uint8_t*>(span.data);
        if (span.size < 8 || b[0] != 'F' || b[1] != 'T') return nullptr;
        const auto found = types.find(b[2]);
        if (found == types.end()) return nullptr;
        result->typeId = found->second->GetId();
        result->weight = found->second->Fid();
        result->windowStart = 0;
        if (b[3] == 'S') {
            uint32_t size;
            std::memcpy(&size, b + 4, 4);
            result->size = size;
        }
        return found->second;
    }
    std::map<uint8_t, const CFakeType*> types;
};

constexpr uint32_t kReserve = 8192;

struct Image {
    std::vector<uint8_t> bytes;
    explicit Image(size_t sectors, uint8_t filler = 0x5A) : bytes(sectors * 512, filler) {}
    void Start(size_t sector, char letter, const char* rest = "")
    {
        uint8_t* s = &bytes[sector * 512];
        s[0] = 'F';
        s[1] = 'T';
        s[2] = uint8_t(letter);
        std::memcpy(s + 3, rest, std::strlen(rest));
    }
    void Size(size_t sector, uint32_t size)
    {
        bytes[sector * 512 + 3] = 'S';
        std::memcpy(&bytes[sector * 512 + 4], &size, 4);
    }
    void Tail(size_t sector, uint32_t endInSector)
    {
        uint8_t* s = &bytes[sector * 512];
        std::memset(s + endInSector, 0, 512 - endInSector);
        std::memcpy(s + endInSector - 4, "END!", 4);
    }
    void ZeroBefore(size_t sector) { std::memset(&bytes[sector * 512 - 8], 0, 8); }
};

class FileTypesScanner : public ::testing::Test {
protected:
    void SetUp() override { scanner = new CRFileTypesScanner(u"Known File Types", nullptr, &recognizer); }
    void TearDown() override { scanner->Destroy(); }

    // One buffer: the image and a zero reserve, as the last block of a scan.
    void ScanImage(const Image& image)
    {
        scanner->Group().SetRunBoundary(true);
        std::vector<uint8_t> buffer(image.bytes);
        buffer.resize(buffer.size() + kReserve, 0);
        EXPECT_TRUE(scanner->Scan(0, buffer.data(), uint32_t(buffer.size()), kReserve));
    }
    struct Item {
        int64_t position;
        int64_t length;
        uint32_t type;
        uint16_t flags;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> Items()
    {
        std::vector<Item> out;
        CFileTypeArray& group = scanner->Group();
        for (uint32_t i = 0; i < group.GetCount(); ++i) {
            uint8_t info[kFileTypeInfoSize];
            group.GetItemInfo(i, CBufRef(info, sizeof info));
            uint32_t type;
            uint16_t flags;
            std::memcpy(&type, info, 4);
            std::memcpy(&flags, info + 6, 2);
            out.push_back(Item{group.GetItemOffset(i), group.GetItemSize(i), type, uint16_t(flags & 7)});
        }
        return out;
    }

    CFakeRecognizer recognizer;
    CRFileTypesScanner* scanner = nullptr;
};

TEST_F(FileTypesScanner, BuffersAgainstTheirReserve)
{
    CFakeType a(0x41, 0, ParserKind::None);
    recognizer.types['A'] = &a;
    Image image(1);
    image.Start(0, 'A');
    EXPECT_FALSE(scanner->Scan(0, image.bytes.data(), 100, 101));
    EXPECT_TRUE(scanner->Scan(0, image.bytes.data(), 100, 100));
    EXPECT_EQ(scanner->Group().GetCount(), 0u) << "a reserve below 512 scans nothing";
    EXPECT_TRUE(scanner->Scan(0, image.bytes.data(), 512, 512));
    EXPECT_EQ(scanner->Group().GetCount(), 1u) << "the sector at the start is scanned in the reserve";
    EXPECT_EQ(scanner->GetCarryPosition(), 0);
    EXPECT_EQ(scanner->GetCarryLength(), 512u);
}

TEST_F(FileTypesScanner, TheSectorInTheReserveIsScannedOnce)
{
    CFakeType a(0x41, 0, ParserKind::None);
    recognizer.types['A'] = &a;
    // Two buffers as the drive scanner hands them: the second starts at the
    // first one's reserve.
    Image image(2 * 16 + 16);  // 8192-byte blocks plus the final reserve
    image.Start(16, 'A');      // at 8192: the first sector of the first reserve
    std::vector<uint8_t> buffer(image.bytes);
    buffer.resize(buffer.size() + kReserve, 0);
    ASSERT_TRUE(scanner->Scan(0, buffer.data(), 2 * kReserve, kReserve));
    EXPECT_EQ(scanner->Group().GetCount(), 1u);
    ASSERT_TRUE(scanner->Scan(kReserve, buffer.data() + kReserve, uint32_t(buffer.size() - kReserve), kReserve));
    ASSERT_EQ(Items().size(), 1u) << "the carry skips the sector already scanned";
    EXPECT_EQ(Items()[0].position, 8192);
}

TEST_F(FileTypesScanner, OpenFilesGrowEndAtTailsAndKeepWhatTheyReachedAtTheRunEnd)
{
    CFakeType tailed(0x54, HAS_TAIL, ParserKind::None);
    CFakeType sized(0x53, 0, ParserKind::None);
    CFakeType open(0x4F, 0, ParserKind::None);
    recognizer.types['T'] = &tailed;
    recognizer.types['S'] = &sized;
    recognizer.types['O'] = &open;
    Image image(40);
    image.Start(0, 'T');
    image.Tail(3, 300);  // ends 300 bytes into sector 3
    image.Start(10, 'S');
    image.Size(10, 1000);
    image.ZeroBefore(10);
    image.Start(20, 'O');
    image.ZeroBefore(20);
    ScanImage(image);
    scanner->Group().SetRunBoundary(false);
    const std::vector<Item> expected = {
        {0, 3 * 512 + 300, 0x54, kFtTail},
        {10 * 512, 1000, 0x53, kFtHeader},
        {20 * 512, 20 * 512, 0x4F, kFtOpen},  // grew to the end of the data
    };
    EXPECT_EQ(Items(), expected);
}

// A strong start ends every guessed file before it, whatever bytes precede
// it (the rest of a file's last sector and the free space after it hold
// whatever the disk held before); a weak or sparse start ends none. A size
// the recogniser stated gives way only to a start that stands alone (zeros
// before it), and a start of a type that continues itself extends the file
// it directly follows.
TEST_F(FileTypesScanner, StrongStartsEndTheGuessesBeforeThemWhateverPrecedesThem)
{
    CFakeType a(0x41, 0, ParserKind::None);
    CFakeType weak(0x57, 0, ParserKind::None, MakeWeight(1, 10));
    CFakeType sized(0x53, 0, ParserKind::None);
    CFakeType going(0x43, CONTINUE_SAME_TYPE, ParserKind::None);
    recognizer.types['A'] = &a;
    recognizer.types['W'] = &weak;
    recognizer.types['S'] = &sized;
    recognizer.types['C'] = &going;
    Image image(40);
    image.Start(0, 'A');
    image.Start(4, 'A');  // after filler bytes: still ends the first file
    image.Start(8, 'W');
    image.ZeroBefore(8);  // alone, but too weak to end any
    image.Start(10, 'A');
    std::memset(&image.bytes[10 * 512 + 4], 0, 200);  // sparse: ends none
    image.Start(12, 'S');
    image.Size(12, 8 * 512);
    image.Start(14, 'A');  // after filler: the stated size holds, the guesses end
    image.Start(22, 'C');
    image.ZeroBefore(22);  // alone: ends every open file
    image.Start(23, 'C');  // right after its own type's file: continues it
    image.Start(26, 'A');  // after filler: ends the continued file
    ScanImage(image);
    const std::vector<Item> expected = {
        {0, 4 * 512, 0x41, kFtOpen},        {4 * 512, 8 * 512, 0x41, kFtOpen},    {8 * 512, 4 * 512, 0x57, kFtOpen},
        {10 * 512, 2 * 512, 0x41, kFtOpen}, {12 * 512, 8 * 512, 0x53, kFtHeader}, {14 * 512, 8 * 512, 0x41, kFtOpen},
        {22 * 512, 4 * 512, 0x43, kFtOpen}, {26 * 512, 14 * 512, 0x41, kFtOpen},
    };
    EXPECT_EQ(Items(), expected);
}

// A start its type's check accepted ends the guesses before it however
// little its signature weighs; a weak start without a check, or a text
// one, does not.
TEST_F(FileTypesScanner, ACheckedStartEndsTheGuessesBeforeItHoweverWeak)
{
    CFakeType a(0x41, 0, ParserKind::None);
    CFakeType checked(0x4B, HAS_CHECK, ParserKind::None, MakeWeight(1, 10));
    CFakeType weak(0x57, 0, ParserKind::None, MakeWeight(1, 10));
    CFakeType text(0x58, TXT_ANSI | HAS_CHECK, ParserKind::None, MakeWeight(1, 10));
    recognizer.types['A'] = &a;
    recognizer.types['K'] = &checked;
    recognizer.types['W'] = &weak;
    recognizer.types['X'] = &text;
    Image image(20);
    image.Start(0, 'A');
    image.Start(4, 'K');                                  // after filler bytes, weak, but checked: ends A
    image.Start(8, 'W');                                  // weak, unchecked: K runs on
    image.Start(10, 'X', "the letters of a text start");  // text: K runs on
    image.Start(14, 'K');
    ScanImage(image);
    const std::vector<Item> expected = {
        {0, 4 * 512, 0x41, kFtOpen},        {4 * 512, 10 * 512, 0x4B, kFtOpen}, {8 * 512, 6 * 512, 0x57, kFtOpen},
        {10 * 512, 4 * 512, 0x58, kFtOpen}, {14 * 512, 6 * 512, 0x4B, kFtOpen},
    };
    EXPECT_EQ(Items(), expected);
}

TEST_F(FileTypesScanner, ParsedFilesAreSkippedAndFalseStartsInsideThemRemoved)
{
    CFakeType slow(0x50, 0, ParserKind::Slow);
    CFakeType b(0x42, 0, ParserKind::None);
    recognizer.types['P'] = &slow;
    recognizer.types['B'] = &b;
    Image image(20);
    image.Start(0, 'P');
    image.Start(1, 'B');  // inside the parsed file, recorded before the parser knew
    image.Start(5, 'B');  // inside, never looked at: skipped
    image.Start(12, 'B');
    image.ZeroBefore(12);
    ScanImage(image);
    const std::vector<Item> expected = {
        {0, 5120, 0x50, kFtVerified},
        {12 * 512, 8 * 512, 0x42, kFtOpen},
    };
    EXPECT_EQ(Items(), expected);
}

// A parser whose structure fails leaves its find to run as one without
// parser: it grows to the next accepted start.
TEST_F(FileTypesScanner, AFailedStructureRunsToTheNextStartAsWithoutParser)
{
    CFakeType f(0x46, 0, ParserKind::Fails);
    CFakeType b(0x42, 0, ParserKind::None);
    recognizer.types['F'] = &f;
    recognizer.types['B'] = &b;
    Image image(12);
    image.Start(0, 'F');
    image.Start(6, 'B');
    image.ZeroBefore(6);
    ScanImage(image);
    const std::vector<Item> expected = {
        {0, 6 * 512, 0x46, kFtOpen},
        {6 * 512, 6 * 512, 0x42, kFtOpen},
    };
    EXPECT_EQ(Items(), expected);
}

// An end mark parser's find ends at the last mark before the next accepted
// start, or before any start found after a mark, and the starts found
// before that end were parts of it; with no mark it runs to the next
// accepted start as a find without parser.
TEST_F(FileTypesScanner, AnEndMarkFindEndsAtTheLastMarkBeforeTheNextStart)
{
    CFakeType m(0x4D, 0, ParserKind::Marks);
    CFakeType b(0x42, 0, ParserKind::None);
    recognizer.types['M'] = &m;
    recognizer.types['B'] = &b;
    Image image(24);
    auto mark = [&](size_t sector) { std::memcpy(&image.bytes[sector * 512], "MARK", 4); };
    image.Start(0, 'M');
    image.Start(1, 'B');  // inside, before the mark: a part of the file
    mark(2);
    mark(4);
    image.Start(5, 'B');
    image.ZeroBefore(5);
    image.Start(8, 'M');
    image.ZeroBefore(8);
    image.Start(12, 'B');
    image.ZeroBefore(12);
    image.Start(14, 'M');
    image.ZeroBefore(14);
    mark(15);
    image.Start(17, 'B');  // after other bytes: not accepted, but after a mark
    ScanImage(image);
    const std::vector<Item> expected = {
        {0, 4 * 512 + 4, 0x4D, kFtTail},    {5 * 512, 3 * 512, 0x42, kFtOpen},  {8 * 512, 4 * 512, 0x4D, kFtOpen},
        {12 * 512, 2 * 512, 0x42, kFtOpen}, {14 * 512, 512 + 4, 0x4D, kFtTail}, {17 * 512, 7 * 512, 0x42, kFtOpen},
    };
    EXPECT_EQ(Items(), expected);
}

// A structure that breaks off after a checked part ends its file there, as
// a guess: the file runs neither to the next start nor to the data's end,
// and starts inside the checked part were parts of it.
TEST_F(FileTypesScanner, AStructureThatBreaksOffEndsItsFileAtTheBreakAsAGuess)
{
    CFakeType k(0x4B, 0, ParserKind::Breaks);
    CFakeType b(0x42, 0, ParserKind::None);
    recognizer.types['K'] = &k;
    recognizer.types['B'] = &b;
    Image image(40);
    image.Start(0, 'K');
    image.Start(1, 'B');   // inside the checked part
    image.Start(30, 'B');  // after random bytes: accepted by nothing
    ScanImage(image);
    const std::vector<Item> expected = {
        {0, 1536, 0x4B, kFtCut},
        {30 * 512, 10 * 512, 0x42, kFtOpen},
    };
    EXPECT_EQ(Items(), expected);
}

TEST_F(FileTypesScanner, ARejectingParserRemovesItsFile)
{
    CFakeType r(0x52, 0, ParserKind::Rejects);
    recognizer.types['R'] = &r;
    Image image(10);
    image.Start(0, 'R');
    ScanImage(image);
    EXPECT_TRUE(Items().empty());
}

// A text start needs 16 characters to its last printable one, 8 of them
// letters: the few printable bytes of binary data or random bytes start no
// text find.
TEST_F(FileTypesScanner, ShortTextStartsAreNotRecorded)
{
    CFakeType text(0x58, TXT_ANSI, ParserKind::None);
    recognizer.types['X'] = &text;
    const struct {
        const char* text;
        bool recorded;
    } cases[] = {
        {"FTXthe letters a", true},                // 16 characters, 13 letters
        {"FTXthe letter", false},                  // 13 characters
        {"FTX 12345 678 90 1234", false},          // 21 characters, 3 letters
        {"FTXa b c d e f g h i j", true},          // 8 letters among blanks
        {"FTX\x01\x02 words\x05\x06\x07", false},  // printable bytes among control ones
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Image image(2, 0);
        std::memcpy(image.bytes.data(), c.text, std::strlen(c.text));
        ScanImage(image);
        EXPECT_EQ(Items().size(), c.recorded ? 1u : 0u);
        scanner->Destroy();
        scanner = new CRFileTypesScanner(u"Known File Types", nullptr, &recognizer);
    }
}

// Inside a file whose structure (its parser) gave its size no start is
// recorded, however many buffers it spans; inside one whose header (the
// recogniser) stated it, no text start: a picture's pixels may read as text.
TEST_F(FileTypesScanner, NoStartInsideAFileOfKnownSize)
{
    CFakeType parsed(0x5A, 0, ParserKind::States);
    CFakeType sized(0x53, 0, ParserKind::None);
    CFakeType text(0x58, TXT_ANSI, ParserKind::None);
    CFakeType a(0x41, 0, ParserKind::None);
    recognizer.types['Z'] = &parsed;
    recognizer.types['S'] = &sized;
    recognizer.types['X'] = &text;
    recognizer.types['A'] = &a;
    Image image(80);
    image.Start(0, 'Z');
    image.Size(0, 38 * 512);  // over three buffers of 16 sectors
    image.Start(4, 'A');
    image.Start(34, 'A');
    image.Start(40, 'S');
    image.Size(40, 12 * 512);
    image.ZeroBefore(40);
    image.Start(42, 'X');  // text inside: not recorded
    image.Start(44, 'A');  // another type inside: recorded
    image.Start(60, 'X');
    image.ZeroBefore(60);
    scanner->Group().SetRunBoundary(true);
    std::vector<uint8_t> buffer(image.bytes);
    buffer.resize(buffer.size() + kReserve, 0);
    for (uint32_t at = 0; at < image.bytes.size(); at += kReserve)
        ASSERT_TRUE(scanner->Scan(at, buffer.data() + at, 2 * kReserve, kReserve));
    std::vector<int64_t> positions;
    for (const Item& item : Items()) positions.push_back(item.position / 512);
    EXPECT_EQ(positions, (std::vector<int64_t>{0, 40, 44, 60}));
}

// What a structure claims without checking it (a chunk's body, a size its
// header stated) is still looked at for starts: the file is cut at the
// first start found there (as a guess) unless its walk goes on to check
// past it, which makes the start a part of the file. Weak and text starts
// there are parts of the file.
TEST_F(FileTypesScanner, AStartInsideAnUncheckedClaimCutsTheFileUnlessAWalkChecksPastIt)
{
    CFakeType claims(0x43, 0, ParserKind::Claims);
    CFakeType unchecked(0x55, 0, ParserKind::Unchecked);
    CFakeType b(0x42, 0, ParserKind::None);
    CFakeType weak(0x57, 0, ParserKind::None, MakeWeight(1, 10));
    CFakeType text(0x58, TXT_ANSI, ParserKind::None);
    recognizer.types['C'] = &claims;
    recognizer.types['U'] = &unchecked;
    recognizer.types['B'] = &b;
    recognizer.types['W'] = &weak;
    recognizer.types['X'] = &text;
    const uint32_t kClaim = 20 * 512;
    const struct {
        const char* what;
        char first;
        uint32_t size;
        char inside;   // the start at sector 10, after filler bytes; 0 for none
        bool confirm;  // "OK" at the claim's end
        std::vector<Item> expected;
    } cases[] = {
        {"checked past the start", 'C', kClaim, 'B', true, {{0, kClaim + 2, 0x43, kFtVerified}}},
        {"checked, nothing inside", 'C', kClaim, 0, true, {{0, kClaim + 2, 0x43, kFtVerified}}},
        // (the walk failed on the look-ahead, before the start was
        // recorded: the start ended it as a guess)
        {"the structure fails", 'C', kClaim, 'B', false, {{0, 5120, 0x43, kFtOpen}, {5120, 15360, 0x42, kFtOpen}}},
        {"the data ends first", 'C', 51200, 'B', false, {{0, 5120, 0x43, kFtCut}, {5120, 15360, 0x42, kFtOpen}}},
        {"a stated size", 'U', kClaim, 'B', false, {{0, 5120, 0x55, kFtCut}, {5120, 15360, 0x42, kFtOpen}}},
        {"a stated size, nothing inside", 'U', kClaim, 0, false, {{0, kClaim, 0x55, kFtHeader}}},
        {"a weak start", 'U', kClaim, 'W', false, {{0, kClaim, 0x55, kFtHeader}}},
        {"a text start", 'U', kClaim, 'X', false, {{0, kClaim, 0x55, kFtHeader}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scanner->Destroy();
        scanner = new CRFileTypesScanner(u"Known File Types", nullptr, &recognizer);
        Image image(40);
        image.Start(0, c.first);
        std::memcpy(&image.bytes[4], &c.size, 4);  // the parser's size; the recogniser states none
        if (c.inside != 0) image.Start(10, c.inside, "the letters of a text start");
        if (c.confirm) std::memcpy(&image.bytes[c.size], "OK", 2);
        ScanImage(image);
        scanner->Group().SetRunBoundary(false);
        EXPECT_EQ(Items(), c.expected);
    }
}

// A text start inside a claim is a part of the claiming file also while a
// file that reads every sector (an end mark parser's) is open beside it.
TEST_F(FileTypesScanner, NoTextStartInsideAClaimWhileAnotherFileIsRead)
{
    CFakeType m(0x4D, 0, ParserKind::Marks);
    CFakeType unchecked(0x55, 0, ParserKind::Unchecked);
    CFakeType text(0x58, TXT_ANSI, ParserKind::None);
    recognizer.types['M'] = &m;
    recognizer.types['U'] = &unchecked;
    recognizer.types['X'] = &text;
    Image image(40);
    image.Start(0, 'M');
    image.Start(2, 'U');
    const uint32_t size = 10 * 512;
    std::memcpy(&image.bytes[2 * 512 + 4], &size, 4);
    image.Start(6, 'X', "the letters of a text start");
    ScanImage(image);
    for (const Item& item : Items()) EXPECT_NE(item.type, 0x58u) << "a text start at " << item.position;
    ASSERT_EQ(Items().size(), 2u);
    EXPECT_EQ(Items()[1], (Item{2 * 512, size, 0x55, kFtHeader}));
}

TEST_F(FileTypesScanner, TheOldestOfTooManyOpenFilesStopsBeingFollowed)
{
    CFakeType a(0x41, 0, ParserKind::None, MakeWeight(1, 10));
    recognizer.types['A'] = &a;
    Image image(kMaxOpenFiles + 10);
    for (size_t s = 0; s <= kMaxOpenFiles; ++s) image.Start(s, 'A');  // weak: none ends another
    ScanImage(image);
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), kMaxOpenFiles + 1);
    EXPECT_EQ(items[0].length, int64_t(kMaxOpenFiles) * 512) << "dropped when the 129th file opened";
    EXPECT_EQ(items[1].length, int64_t(kMaxOpenFiles + 10 - 1) * 512) << "still followed";
}

TEST_F(FileTypesScanner, ATailClosesEveryOpenFileOfItsTypePastOthers)
{
    // Weak starts, so that none ends another.
    CFakeType t(0x54, HAS_TAIL, ParserKind::None, MakeWeight(1, 10));
    CFakeType o(0x4F, 0, ParserKind::None);
    recognizer.types['T'] = &t;
    recognizer.types['O'] = &o;
    Image image(20);
    image.Start(0, 'O');  // another type, listed first
    image.Start(1, 'T');
    image.Start(2, 'T');  // both T files stay open
    image.Tail(5, 100);
    ScanImage(image);
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], (Item{512, 4 * 512 + 100, 0x54, kFtTail}));
    EXPECT_EQ(items[2], (Item{1024, 3 * 512 + 100, 0x54, kFtTail}));
    EXPECT_EQ(items[0].flags, kFtOpen);
}

// A parsed file whose structure was still being read when the data ended
// has the size its structure stated, or else the bytes up to that end,
// marked cut; a size the recogniser stated stays as it was. One whose walk
// had checked nothing yet (its next part lies past the data's end) keeps at
// most 1 MiB.
TEST_F(FileTypesScanner, FilesTheDataEndCutsKeepTheirStatedSizeOrTheBytesToIt)
{
    CFakeType liar(0x4C, 0, ParserKind::Liar);
    CFakeType parsed(0x5A, 0, ParserKind::Sized);
    CFakeType sized(0x53, 0, ParserKind::None);
    CFakeType walked(0x57, 0, ParserKind::Walks);
    recognizer.types['L'] = &liar;
    recognizer.types['Z'] = &parsed;
    recognizer.types['S'] = &sized;
    recognizer.types['W'] = &walked;
    const struct {
        char letter;
        Item expected;
    } cases[] = {
        {'L', {2 * 512, 18 * 512, 0x4C, kFtCut}},      // no size known: to the data's end
        {'Z', {2 * 512, 100 * 512, 0x5A, kFtHeader}},  // the structure states 100 sectors
        {'S', {2 * 512, 100 * 512, 0x53, kFtHeader}},  // the recogniser did
        // A walk still going at the data's end: the file runs on past its
        // last whole element, so the data's end cut it.
        {'W', {2 * 512, 18 * 512, 0x57, kFtCut}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        scanner->Destroy();
        scanner = new CRFileTypesScanner(u"Known File Types", nullptr, &recognizer);
        Image image(20);
        image.Start(2, c.letter);
        image.Size(2, 100 * 512);
        image.ZeroBefore(2);
        ScanImage(image);
        scanner->Group().SetRunBoundary(false);
        EXPECT_EQ(Items(), std::vector<Item>{c.expected});
    }
    // (the data's end 2100 sectors on: the walk that checked nothing keeps 1 MiB)
    scanner->Destroy();
    scanner = new CRFileTypesScanner(u"Known File Types", nullptr, &recognizer);
    Image image(2102);
    image.Start(2, 'L');
    image.ZeroBefore(2);
    ScanImage(image);
    scanner->Group().SetRunBoundary(false);
    EXPECT_EQ(Items(), std::vector<Item>{(Item{2 * 512, 1 << 20, 0x4C, kFtCut})});
}

TEST_F(FileTypesScanner, AParserClaimingAFarEndNeverMovesTheScanBack)
{
    CFakeType liar(0x4C, 0, ParserKind::Liar);
    recognizer.types['L'] = &liar;
    Image image(3 * 32 + 16);
    image.Start(0, 'L');
    std::vector<uint8_t> buffer(image.bytes);
    buffer.resize(buffer.size() + kReserve, 0);
    int64_t carryEnd = 0;
    for (uint32_t block = 0; block < 3; ++block) {
        const int64_t at = int64_t(block) * 16384;
        ASSERT_TRUE(scanner->Scan(at, buffer.data() + at, 16384 + kReserve, kReserve));
        const int64_t end = scanner->GetCarryPosition() + scanner->GetCarryLength();
        EXPECT_GE(end, carryEnd);
        carryEnd = end;
    }
    EXPECT_EQ(Items().size(), 1u);
}

}  // namespace
