// The $LogFile source over logs made by a small generator: names from
// operations 2 and 14, a run list restored from operations 5, 9 and 11,
// records spanning pages, tail copies, a log that has wrapped, a log whose
// size or runs claim more pages than it holds.
#include "engine/ntfs/ntfs_logfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/ntfs/tests/ntfs_record_builder.h"

using namespace ntfs_tests;

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kFirstRecord = 0x40;

// Client data of one operation record.
std::vector<uint8_t> Client(uint16_t redo, uint16_t undo, const std::vector<uint8_t>& redoData,
                            const std::vector<uint8_t>& undoData, uint16_t targetAttr, uint16_t attrOffset,
                            uint64_t vcn, uint16_t cbo = 0)
{
    std::vector<uint8_t> c(0x28, 0);
    PutLe16(&c[0], redo);
    PutLe16(&c[2], undo);
    PutLe16(&c[4], 0x28);
    PutLe16(&c[6], uint16_t(redoData.size()));
    const uint16_t undoAt = uint16_t((0x28 + redoData.size() + 7) & ~size_t(7));
    PutLe16(&c[8], undoAt);
    PutLe16(&c[0xA], uint16_t(undoData.size()));
    PutLe16(&c[0x10], targetAttr);
    PutLe16(&c[0x12], attrOffset);
    PutLe16(&c[0x14], cbo);
    std::memcpy(&c[0x18], &vcn, 8);
    AppendBytes(c, redoData);
    c.resize(undoAt, 0);
    AppendBytes(c, undoData);
    return c;
}

std::vector<uint8_t> IndexEntry(const std::u16string& name, uint8_t space = 1)
{
    std::vector<uint8_t> key = FileNameValue(5, name, space);
    std::vector<uint8_t> e(16, 0);
    const uint64_t reference = 0x123456;
    std::memcpy(e.data(), &reference, 6);
    PutLe16(&e[8], uint16_t((16 + key.size() + 7) & ~size_t(7)));
    PutLe16(&e[10], uint16_t(key.size()));
    AppendBytes(e, key);
    e.resize(Le16(&e[8]), 0);
    return e;
}

class LogBuilder {
public:
    explicit LogBuilder(uint32_t pages, int16_t major = 1, int16_t minor = 1)
        : m_bytes(size_t(pages) * kPage, 0), m_pages(pages)
    {
        for (uint32_t r = 0; r < 2; ++r) {
            uint8_t* p = &m_bytes[r * kPage];
            std::memcpy(p, "RSTR", 4);
            PutLe16(p + 4, 0x1E);
            PutLe32(p + 0x14, kPage);
            PutLe16(p + 0x1A, uint16_t(minor));
            PutLe16(p + 0x1C, uint16_t(major));
            Protect(p, kPage, 0x1E);
        }
        for (uint32_t i = 2; i < pages; ++i) std::memset(&m_bytes[i * kPage], 0xFF, kPage);
    }
    void DamageRestart(uint32_t r) { m_bytes[r * kPage] = 'X'; }

    // Starts writing at a page, in a lap of the circular area.
    void At(uint32_t page, uint64_t lap = 0)
    {
        m_page = page;
        m_offset = kFirstRecord;
        m_lap = lap;
        Open(page);
    }
    // A tail copy: its last-end LSN lies past its last LSN.
    void MarkTailCopy(uint32_t page) { m_tail[page] = true; }

    uint64_t Add(const std::vector<uint8_t>& client, uint32_t type = 1)
    {
        const uint64_t total = 48 + ((client.size() + 7) & ~size_t(7));
        if (m_offset + 48 > kPage) Next();
        const uint64_t lsn = m_lap * m_pages * (kPage / 8) + (uint64_t(m_page) * kPage + m_offset) / 8;
        std::vector<uint8_t> record(total, 0);
        std::memcpy(&record[0], &lsn, 8);
        PutLe32(&record[0x18], uint32_t(client.size()));
        PutLe32(&record[0x20], type);
        if (m_offset + total > kPage) PutLe16(&record[0x28], 1);
        std::memcpy(&record[48], client.data(), client.size());
        m_lastLsn[m_page] = lsn;
        size_t done = 0;
        while (done < total) {
            const size_t n = std::min<size_t>(total - done, kPage - m_offset);
            std::memcpy(&m_bytes[m_page * kPage + m_offset], &record[done], n);
            done += n;
            m_offset += uint32_t(n);
            m_free[m_page] = m_offset;
            if (done < total) Next();
        }
        return lsn;
    }

    IRIO* Finish()
    {
        for (auto [page, free] : m_free) {
            uint8_t* p = &m_bytes[page * kPage];
            PutLe64(p + 8, int64_t(m_lastLsn[page]));
            PutLe16(p + 0x18, uint16_t(free));
            PutLe64(p + 0x20, int64_t(m_lastLsn[page] + (m_tail[page] ? 100 : 0)));
            Protect(p, kPage, 0x28);
        }
        return CreateMemRefIo(CBufRef(m_bytes.data(), uint32_t(m_bytes.size())), false);
    }

private:
    void Open(uint32_t page)
    {
        uint8_t* p = &m_bytes[page * kPage];
        std::memset(p, 0, kPage);
        std::memcpy(p, "RCRD", 4);
        m_free[page] = kFirstRecord;
    }
    void Next()
    {
        ++m_page;
        m_offset = kFirstRecord;
        Open(m_page);
    }

    std::vector<uint8_t> m_bytes;
    uint32_t m_pages;
    uint32_t m_page = 2;
    uint32_t m_offset = kFirstRecord;
    uint64_t m_lap = 0;
    std::map<uint32_t, uint32_t> m_free;
    std::map<uint32_t, uint64_t> m_lastLsn;
    std::map<uint32_t, bool> m_tail;
};

std::vector<std::string> Names(const CNtfsLogFileSource& source)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < source.NameCount(); ++i) {
        const SLogNameItem* item = source.NameAt(i);
        std::string n = item->origin == 0 ? "record:" : "entry:";
        for (uint32_t u = 0; u < item->value[0x40]; ++u) n += char(item->value[0x42 + 2 * u]);
        out.push_back(n);
    }
    return out;
}

std::vector<uint8_t> NameOnly(const std::u16string& name) { return Client(14, 0, IndexEntry(name), {}, 0, 0, 0); }

TEST(NtfsLogFile, NamesFromDirectoryRecordsAndIndexEntries)
{
    LogBuilder log(8);
    log.At(2);
    std::vector<uint8_t> dir =
        RecordBuilder(1024, 0x30, 41, 3).Resident(0x30, FileNameValue(5, u"olddir")).Build(false);
    dir.resize(Le32(&dir[0x18]));
    log.Add(Client(2, 3, dir, {}, 0, 0, 10, 2));  // record 41
    std::vector<uint8_t> file =
        RecordBuilder(1024, 0x30, 42, 1).Resident(0x30, FileNameValue(5, u"plainfile")).Build(false);
    file.resize(Le32(&file[0x18]));
    log.Add(Client(2, 3, file, {}, 0, 0, 10, 4));  // not a directory
    log.Add(NameOnly(u"entry"));
    log.Add(NameOnly(u"DOSNAME~1"));
    log.Add(Client(14, 0, IndexEntry(u"short", 2), {}, 0, 0, 0));  // DOS namespace: not taken
    std::vector<uint8_t> bad = IndexEntry(u"bad");
    PutLe16(&bad[10], 60);  // key shorter than a file name
    log.Add(Client(14, 0, bad, {}, 0, 0, 0));
    IRIO* io = log.Finish();
    CNtfsLogFileSource source(io, 4096, 1024, 512);
    EXPECT_EQ(Names(source), (std::vector<std::string>{"record:olddir", "entry:entry", "entry:DOSNAME~1"}));
    EXPECT_EQ(source.NameAt(0)->reference, 41u);
    EXPECT_EQ(source.NameAt(1)->reference, 0x123456u);
    EXPECT_EQ(source.EntryCount(41), 1u);
    EXPECT_EQ(source.EntryCount(42), 1u);
    io->Release();
}

// The record an operation changed is its target VCN times the cluster
// size plus its cluster block offset, in records: a VCN whose position
// leaves the 64-bit range names no record, where wrapped it named 41.
TEST(NtfsLogFile, ATargetPositionPastThe64BitRangeNamesNoRecord)
{
    LogBuilder log(8);
    log.At(2);
    const std::vector<uint8_t> update = {1, 2, 3, 4};
    log.Add(Client(7, 7, update, update, 0, 0, 10, 2));                        // record 41
    log.Add(Client(7, 7, update, update, 0, 0, (uint64_t(1) << 52) + 10, 2));  // 2^64 + record 41
    if_ptr<IRIO> io(log.Finish());
    CNtfsLogFileSource source(io.get(), 4096, 1024, 512);
    EXPECT_EQ(source.EntryCount(41), 1u);
}

TEST(NtfsLogFile, SpanningRecordsTailCopiesAndAMismatchedLsn)
{
    struct Case {
        const char* what;
        int16_t major, minor;
        bool damagedFirstRestart;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"1.1: tail copies skipped", 1, 1, false, {"entry:spanned", "entry:page5", "entry:after"}},
        {"1.1 from the second restart page", 1, 1, true, {"entry:spanned", "entry:page5", "entry:after"}},
        {"1.0: tail copies read",
         1,
         0,
         false,
         {"entry:tail2", "entry:tail3", "entry:spanned", "entry:page5", "entry:after"}},
    };
    for (const Case& c : cases) {
        LogBuilder log(10, c.major, c.minor);
        if (c.damagedFirstRestart) log.DamageRestart(0);
        log.At(2);
        log.Add(NameOnly(u"tail2"));
        log.MarkTailCopy(2);
        log.At(3);
        log.Add(NameOnly(u"tail3"));
        log.MarkTailCopy(3);
        log.At(4);
        // 6000 bytes of client data: over two pages.
        std::vector<uint8_t> spanned = Client(14, 0, IndexEntry(u"spanned"), std::vector<uint8_t>(6000, 0x33), 0, 0, 0);
        log.Add(spanned);
        log.Add(NameOnly(u"page5"));
        log.At(6);
        log.Add(NameOnly(u"after"));
        IRIO* io = log.Finish();
        CNtfsLogFileSource source(io, 4096, 1024, 512);
        EXPECT_EQ(Names(source), c.names) << c.what;
        io->Release();
    }
    // A record whose LSN does not match its place ends its page.
    LogBuilder log(8);
    log.At(2);
    log.Add(NameOnly(u"one"));
    std::vector<uint8_t> raw = NameOnly(u"two");
    log.Add(raw);
    log.Add(NameOnly(u"three"));
    log.At(3);
    log.Add(NameOnly(u"four"));
    IRIO* io = log.Finish();
    // Move the second record's LSN by one page.
    std::vector<uint8_t> bytes(8 * kPage);
    io->Read(bytes.data(), 0, uint32_t(bytes.size()), nullptr);
    io->Release();
    const uint32_t second = 2 * kPage + kFirstRecord + 48 + uint32_t((NameOnly(u"one").size() + 7) & ~size_t(7));
    PutLe64(&bytes[second], LeI64(&bytes[second]) + kPage / 8 + 1);
    io = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
    CNtfsLogFileSource source(io, 4096, 1024, 512);
    EXPECT_EQ(Names(source), (std::vector<std::string>{"entry:one", "entry:four"}));
    io->Release();
}

TEST(NtfsLogFile, AWrappedLogIsReadOnFromTheStartOfTheCircularArea)
{
    LogBuilder log(6);
    log.At(2, 1);
    log.Add(NameOnly(u"newest"), 0);  // a record of no known type
    log.At(3, 1);
    log.Add(NameOnly(u"first"));
    log.At(4);
    log.Add(NameOnly(u"older"));
    log.At(5);
    log.Add(NameOnly(u"oldest"));
    IRIO* io = log.Finish();
    CNtfsLogFileSource source(io, 4096, 1024, 512);
    EXPECT_EQ(Names(source),
              (std::vector<std::string>{"entry:newest", "entry:first", "entry:older", "entry:oldest", "entry:newest"}));
    io->Release();
}

// The log's bytes laid out as a run list would: stored pieces of the log
// and holes, under a declared size.
struct LogPiece {
    bool hole;
    int64_t from;  // in the log's bytes (stored pieces)
    int64_t length;
};

IRIO* LaidOutLog(IRIO* log, int64_t declaredSize, const std::vector<LogPiece>& pieces)
{
    IRIO* file = CreateChunkedFile(log, declaredSize);
    if_ptr<IRInterface> part(file->QueryInterface(IID_ChunksFile));
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(part.get());
    for (const LogPiece& p : pieces)
        EXPECT_TRUE(chunks->AppendChunk(p.hole ? CRFileChunk{kChunkZeroFilled, 0, 0, p.length, 0, 0}
                                               : CRFileChunk{kChunkStored, p.from, p.length, p.length, 0, 0}));
    return file;
}

// A size field or a run list that claims far more pages than the log
// holds: the reader walks the pages the allocation holds, passes a run of
// pages without data in one step, and finds the records either side of
// it, where it walked the claimed pages one by one to the end of the
// 64-bit range before.
TEST(NtfsLogFile, PagesBeyondTheAllocationAndLongHolesAreNotWalked)
{
    // Every page of the circular area written: none reads as never written.
    LogBuilder log(9);
    for (uint32_t page = 2; page < 9; ++page) {
        log.At(page);
        log.Add(page == 2 ? NameOnly(u"before") : page == 8 ? NameOnly(u"after") : Client(0, 0, {}, {}, 0, 0, 0));
    }
    if_ptr<IRIO> bytes(log.Finish());
    constexpr int64_t kLog = 9 * kPage;
    constexpr int64_t kHuge = int64_t(1) << 50;
    const struct {
        const char* what;
        int64_t declared;
        std::vector<LogPiece> pieces;
    } cases[] = {
        {"a data size of 2^62 over the log's runs", int64_t(1) << 62, {{false, 0, kLog}}},
        {"a sparse run of 2^50 bytes after the log", kLog + kHuge, {{false, 0, kLog}, {true, 0, kHuge}}},
        {"three pages without data inside the log",
         kLog,
         {{false, 0, 5 * kPage}, {true, 0, 3 * kPage}, {false, 8 * kPage, kPage}}},
    };
    for (const auto& c : cases) {
        if_ptr<IRIO> laid(LaidOutLog(bytes.get(), c.declared, c.pieces));
        CNtfsLogFileSource source(laid.get(), 4096, 1024, 512);
        EXPECT_EQ(Names(source), (std::vector<std::string>{"entry:before", "entry:after"})) << c.what;
    }
}

TEST(NtfsLogFile, ARunListRestoredFromCreateUpdateAndSizes)
{
    // The original run list: 10 clusters at 100, 5 at +50, 20 at +300.
    const std::vector<uint8_t> original = {0x11, 0x0A, 0x64, 0x11, 0x05, 0x32, 0x21, 0x14, 0x2C, 0x01, 0x00};
    struct Case {
        const char* what;
        int64_t allocatedClusters;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"as it was", 35, original},
        {"last run lengthened to the allocated size",
         40,
         {0x11, 0x0A, 0x64, 0x11, 0x05, 0x32, 0x21, 0x19, 0x2C, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        const uint16_t attrAt = 0x38;
        // CreateAttribute: the attribute with its first run only.
        std::vector<uint8_t> created = RecordBuilder(1024, 0x30, 40)
                                           .NonResident(0x80, {0x11, 0x0A, 0x64, 0x00}, 9, 10 * 4096, 10 * 4096)
                                           .Build(false);
        created = std::vector<uint8_t>(created.begin() + attrAt, created.begin() + attrAt + 0x48);
        std::vector<uint8_t> sizes(32, 0);
        PutLe64(&sizes[0], c.allocatedClusters * 4096);
        PutLe64(&sizes[8], 130000);
        PutLe64(&sizes[16], 130000);
        LogBuilder log(8);
        log.At(2);
        log.Add(Client(5, 6, created, {}, attrAt, 0, 10));
        log.Add(Client(9, 9, original, {0x00}, attrAt, 0x40, 10));
        log.Add(Client(11, 11, sizes, {}, attrAt, 0, 10));
        IRIO* io = log.Finish();
        CNtfsLogFileSource source(io, 4096, 1024, 512);
        ASSERT_EQ(source.EntryCount(40), 3u) << c.what;
        // The record as deletion left it: the run list empty, the sizes 0.
        std::vector<uint8_t> record =
            RecordBuilder(1024, 0x30, 40).NonResident(0x80, std::vector<uint8_t>(8, 0), 0, 0, 0).Build();
        CSingleMftRecParser parser;
        ASSERT_TRUE(parser.Init(40, record.data(), 1024));
        ASSERT_TRUE(parser.NextAttribute(&source)) << c.what;
        const SNtfsAttrDesc& d = parser.Current();
        EXPECT_EQ(std::vector<uint8_t>(d.value, d.value + d.valueLength), c.expected) << c.what;
        SNtfsNonResHeader h;
        ASSERT_TRUE(ReadNonResHeader(d, &h));
        EXPECT_EQ(h.allocatedSize, c.allocatedClusters * 4096) << c.what;
        EXPECT_EQ(h.dataSize, 130000);
        EXPECT_EQ(h.initializedSize, 130000);
        EXPECT_EQ(h.lastVcn, c.allocatedClusters - 1) << c.what;
        EXPECT_FALSE(parser.NextAttribute(&source));
        // Without a source the run list stays empty.
        std::vector<uint8_t> again =
            RecordBuilder(1024, 0x30, 40).NonResident(0x80, std::vector<uint8_t>(8, 0), 0, 0, 0).Build();
        ASSERT_TRUE(parser.Init(40, again.data(), 1024));
        ASSERT_TRUE(parser.NextAttribute(nullptr));
        EXPECT_EQ(parser.Current().value[0], 0);
        io->Release();
    }
}

TEST(NtfsLogFile, SpanningRecordsOverOneMebibyteAndBrokenPagesAreSteppedOver)
{
    LogBuilder log(8);
    log.At(2);
    std::vector<uint8_t> client = NameOnly(u"huge");
    log.Add(client);
    IRIO* io = log.Finish();
    std::vector<uint8_t> bytes(8 * kPage);
    io->Read(bytes.data(), 0, uint32_t(bytes.size()), nullptr);
    io->Release();
    // The client length claims almost 4 GiB: rounded up in 32 bits it
    // would seem to fit.
    uint8_t* page = &bytes[2 * kPage];
    // Undo the page's protection to edit the record, then redo it.
    const std::vector<uint8_t> saved(page, page + kPage);
    for (uint32_t i = 1; i < 9; ++i) std::memcpy(page + 512 * i - 2, page + 0x28 + 2 * i, 2);
    PutLe32(page + kFirstRecord + 0x18, 0xFFFFFFFC);
    Protect(page, kPage, 0x28);
    io = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
    CNtfsLogFileSource source(io, 4096, 1024, 512);
    EXPECT_EQ(source.NameCount(), 0u);
    io->Release();
}

}  // namespace
