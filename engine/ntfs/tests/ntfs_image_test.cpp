// The NTFS objects over the fixture images, checked against The Sleuth Kit:
// every stream's bytes against icat, chunk lists against istat, the scan's
// items against istat and fls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "engine/io/file_chunks.h"
#include "engine/ntfs/ntfs_attr.h"
#include "engine/runtime/byte_order.h"
#include "engine/ntfs/ntfs_journal_readers.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/ntfs/tests/ntfs_image_fixture.h"
#include "engine/ntfs/tests/ntfs_log_capture.h"

using namespace ntfs_tests;

namespace {

// Opens records of real NTFS images, scans the images for NTFS structures, and checks the results
// mostly against what the Sleuth Kit tools print. A test unpacks an image into a scratch folder,
// so the tools can read the file while the engine reads the same bytes in memory. The scan tests
// set the volume at an uneven offset on a larger disk, and every expected position is shifted by
// kVolumeAt. The helpers that return a stream or an attribute list hand over a reference that the
// caller must release.
IRFileAttr* AttrsOf(IRIO* file) { return static_cast<IRFileAttr*>(file->QueryInterface(IID_IRFileAttr)); }

// The stream of a file with the attribute type and id, with a reference.
IRIO* StreamOf(IRIO* file, uint32_t type, uint32_t id)
{
    IRFileAttr* attrs = AttrsOf(file);
    if (attrs == nullptr) return nullptr;
    IRIO* found = nullptr;
    for (uint32_t i = 0; i < attrs->GetCount() && found == nullptr; ++i) {
        AttrDescriptor d;
        // An id of 0 matches any id, so StreamOf(file, 128, 0) gives the first $DATA stream. The
        // loop ends at the first stream that opens.
        if (attrs->GetAttrInfo(i, &d) && d.kind == type && (id == 0 || d.id == id))
            found = static_cast<IRIO*>(attrs->OpenAttr(nullptr, i, IID_IRIO));
    }
    // The stream is used after its attribute list is released; it holds its own reference.
    attrs->Release();
    return found;
}

struct ImageCase {
    const char* name;
    const char* reference;  // the image icat reads (the unpatched one for the variants)
};

class NtfsImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(NtfsImage, EveryStreamReadsAsIcatReadsIt)
{
    REQUIRE_TOOLS("fls", "icat", "tsk_recover");
    testsupport::ScratchDir dir("ntfs-streams");
    Image image, reference;
    ASSERT_TRUE(Unpack(GetParam().name, dir.Path(), &image));
    // For the plain cases both calls unpack to the same path and the second writes the same bytes
    // again. The bytes in memory stay separate.
    ASSERT_TRUE(Unpack(GetParam().reference, dir.Path(), &reference));
    const SleuthKitStreams tsk(reference.path, dir.Path());
    int checked = 0;
    // Paths, records and ids come from the reference image, while the streams are opened in the
    // image under test, so a variant must read like the unpatched one.
    for (const FlsEntry& e : Fls(reference.path)) {
        // icat reads nothing of the wholly sparse bad-cluster stream.
        if (e.kind != "r/r" || e.type != 128 || e.path == "$BadClus:$Bad") continue;
        // A variant's $MFT holds its patched byte; it is compared below.
        if (e.record == 0 && std::string(GetParam().name) != GetParam().reference) continue;
        // All attributes are asked for, because named streams are listed only then and fls lists
        // them too.
        IRIO* file = OpenNtfsFile(OpenParams(image), e.record, -1, nullptr, nullptr, true);
        ASSERT_NE(file, nullptr) << e.path;
        IRIO* stream = StreamOf(file, 128, e.id);
        ASSERT_NE(stream, nullptr) << e.path;
        const std::string expected = tsk.Read(e);
        const std::string got = ReadAll(stream);
        EXPECT_EQ(got.size(), expected.size()) << e.path;
        // Compared as a plain truth value, so a mismatch does not print whole streams; the sizes
        // above give the first hint.
        EXPECT_TRUE(got == expected) << e.path;
        stream->Release();
        file->Release();
        ++checked;
    }
    // If fls printed nothing, the loop would check nothing and still pass. This makes sure real
    // entries were compared.
    EXPECT_GT(checked, 20);
    // $MFT itself, as opened from record 0.
    EXPECT_TRUE(ReadAll(image.mft) == scan_tests::RunTool("icat " + image.path + " 0"));
}

// The first three images are their own reference. The unit variants are compared with ntfs-4096.
INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsImage,
                         ::testing::Values(ImageCase{"ntfs-512", "ntfs-512"}, ImageCase{"ntfs-4096", "ntfs-4096"},
                                           ImageCase{"ntfs-65536", "ntfs-65536"},
                                           ImageCase{"ntfs-4096-unit0", "ntfs-4096"},
                                           ImageCase{"ntfs-4096-unit1", "ntfs-4096"},
                                           ImageCase{"ntfs-4096-unit4", "ntfs-4096"}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // Test names may not contain a dash, so ntfs-4096-unit0 becomes
                             // ntfs_4096_unit0.
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Asks ifind for the record number of a path. The path goes into the command unquoted, so it must
// not contain blanks or shell characters. Output that does not start with a number gives 0, which
// is also the number of $MFT's record.
int64_t RecordOf(const std::string& image, const std::string& path)
{
    return std::atoll(scan_tests::RunTool("ifind -n " + path + " " + image).c_str());
}

// The clusters a stream's chunks cover, -1... for holes as istat prints 0.
std::vector<int64_t> ChunkClusters(IRIO* stream, uint32_t cluster)
{
    std::vector<int64_t> out;
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(stream->QueryInterface(IID_ChunksFile));
    // A stream without a chunk list gives an empty result.
    if (chunks == nullptr) return out;
    for (uint32_t i = 0; i < chunks->GetCount(); ++i) {
        CRFileChunk c;
        chunks->GetChunk(i, &c);
        // Each started cluster gives one entry. With 4096-byte clusters, a chunk of 12288 bytes at
        // parent offset 40960 gives 10, 11, 12, and a zero-filled one of that length gives 0, 0,
        // 0. A length of 5000 gives two entries.
        for (int64_t at = 0; at < c.length; at += cluster)
            out.push_back(c.type == kChunkZeroFilled ? 0 : (c.parentOffset + at) / cluster);
    }
    chunks->Release();
    return out;
}

TEST(NtfsFile, ChunkListsMatchIstatAndTheLinkedFileHoldsEveryName)
{
    REQUIRE_TOOLS("istat", "ifind");
    testsupport::ScratchDir dir("ntfs-chunks");
    for (const char* name : {"ntfs-512", "ntfs-4096", "ntfs-65536"}) {
        Image image;
        ASSERT_TRUE(Unpack(name, dir.Path(), &image));
        for (const char* path : {"/frag.bin", "/sparse.bin", "/plain.bin"}) {
            const int64_t record = RecordOf(image.path, path);
            IRIO* file = OpenNtfsFile(OpenParams(image), record, -1, nullptr, nullptr, false);
            ASSERT_NE(file, nullptr);
            IRIO* data = StreamOf(file, 128, 0);
            ASSERT_NE(data, nullptr);
            // The prefix has no id, so istat's numbers for every $DATA attribute of the record
            // would be joined. The files compared here must therefore have a single cluster list.
            EXPECT_EQ(ChunkClusters(data, image.params.clusterSize),
                      IstatClusters(image.path, record, "Type: $DATA (128-"))
                << name << path;
            data->Release();
            file->Release();
        }
        const int64_t linked = RecordOf(image.path, "/linked.bin");
        IRIO* file = OpenNtfsFile(OpenParams(image), linked, -1, nullptr, nullptr, false);
        ASSERT_NE(file, nullptr);
        IRFileAttr* attrs = AttrsOf(file);
        // Counts $FILE_NAME attributes, type 48 or 0x30. They are listed even though the file is
        // opened without all attributes.
        uint32_t names = 0;
        for (uint32_t i = 0; i < attrs->GetCount(); ++i) {
            AttrDescriptor d;
            if (attrs->GetAttrInfo(i, &d) && d.kind == 48) ++names;
        }
        attrs->Release();
        const std::string stat = scan_tests::RunTool("istat " + image.path + " " + std::to_string(linked));
        uint32_t expected = 0;
        // Each search starts one character after the last hit, so every heading in istat's output
        // is counted once.
        for (size_t at = stat.find("Type: $FILE_NAME"); at != std::string::npos;
             at = stat.find("Type: $FILE_NAME", at + 1))
            ++expected;
        // A $FILE_NAME takes at least 0x18 + 0x42 bytes, 90, before its name. A hundred of them
        // need over 9000, more than a 1024- or 4096-byte record holds, so the names must be
        // gathered from several records.
        EXPECT_GE(expected, 100u) << name;
        EXPECT_EQ(names, expected) << name;
        file->Release();
    }
}

TEST(NtfsFile, ADamagedSystemRecordIsDumpedOnce)
{
    testsupport::ScratchDir dir("ntfs-dump");
    Image image;
    ASSERT_TRUE(Unpack("ntfs-4096", dir.Path(), &image));
    // Break $LogFile's run list in memory: its first pair claims 9 length bytes.
    const int64_t at = image.params.mftPosition + 2 * image.params.mftRecordSize;
    // The patch goes into the bytes the image's volume was made over, so $MFT, opened before it,
    // reads the damaged record.
    uint8_t* record = image.bytes.data() + at;
    // The first attribute's offset is at 0x14 of the record, and each attribute has its length at
    // +4. The walk ends only at a $DATA attribute, so the record must have one.
    uint32_t a = Le16(record + 0x14);
    while (Le32(record + a) != 0x80) a += Le32(record + a + 4);
    // A non-resident attribute keeps the offset of its run list at 0x20. The low half of a run's
    // first byte is the count of length bytes: 0x19 says 9, one more than a 64-bit number has.
    record[a + Le16(record + a + 0x20)] = 0x19;
    // A volume with a property set of its own, as partitions have.
    IRIO* volume = CreateAttributedFile(kAttrFileKeepList | kAttrFileOwnInfos);
    ASSERT_NE(volume, nullptr);
    auto* append = static_cast<IRFileAttrAppend*>(volume->QueryInterface(IID_IRFileAttrAppend));
    AttrDescriptor main;
    main.kind = kAttrKindData;
    ASSERT_TRUE(append->Append(main, image.volume, kAttrAppendSizeFromStream));
    append->Release();
    // Only the volume is replaced; the records are still read through the image's own $MFT.
    SNtfsOpenParams open{image.params, volume, image.mft};
    LogCapture log;
    // The file is released before the second open, so whatever prevents a second dump must outlive
    // the file object.
    for (int i = 0; i < 2; ++i) {
        IRIO* file = OpenNtfsFile(open, 2, -1, nullptr, nullptr, false);
        // The damaged run list does not keep the file from opening.
        ASSERT_NE(file, nullptr);
        file->Release();
    }
    volume->Release();
    EXPECT_EQ(log.Count(u"Dumping $MFT record 2 due to events mask 0x"), 1u);
    // 46 49 4C 45 is "FILE", the record's signature, so the dump starts at the start of the
    // record.
    EXPECT_EQ(log.Count(u"00000000: 46 49 4C 45"), 1u);
}

// ---- Scan ----

constexpr uint32_t kBlock = 131072, kReserve = 8192;
// This is 3584 bytes. The first block edge, 131072, then falls at volume byte 127488, which is 31
// clusters of 4096 and 512 bytes. Cluster 31 is thus split between two blocks, and the scan must
// use the reserve to see it whole.
constexpr int64_t kVolumeAt = 7 * 512;  // off the 128 KiB grid

struct Scanned {
    // The scanner is ended by Destroy and not by delete, so this holder does it on leaving the
    // scope, also after a failed assertion.
    CRNtfsScanner* scanner = CreateNtfsScanner(nullptr, nullptr, u"NTFS");
    ~Scanned() { scanner->Destroy(); }
};

// Feeds the disk in steps of kBlock, each with the next kReserve bytes behind it, so structures
// that cross a block edge are visible. A disk of 300000 bytes gives blocks at 0, 131072 and
// 262144, with 139264, 139264 and 37856 bytes copied.
void ScanInBlocks(CRNtfsScanner* scanner, const std::vector<uint8_t>& disk)
{
    std::vector<uint8_t> block(kBlock + kReserve);
    for (int64_t at = 0; at < int64_t(disk.size()); at += kBlock) {
        const size_t n = std::min<size_t>(block.size(), disk.size() - size_t(at));
        // The last block is short but is passed at full size. Without the clearing, its end would
        // still hold bytes of the previous block, and these would be scanned again at wrong
        // positions.
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data(), disk.data() + at, n);
        ASSERT_TRUE(scanner->Scan(at, block.data(), uint32_t(block.size()), kReserve));
    }
}

// The zeros behind the image leave room after its last sector, where the second boot sector lies.
std::vector<uint8_t> OnDisk(const Image& image)
{
    std::vector<uint8_t> disk(size_t(kVolumeAt), 0);
    disk.insert(disk.end(), image.bytes.begin(), image.bytes.end());
    disk.resize(disk.size() + 65536, 0);
    return disk;
}

TEST(NtfsScanner, ItemsMatchIstatAndFlsInBlocksAndAsOneBuffer)
{
    REQUIRE_TOOLS("istat", "fls", "ifind");
    testsupport::ScratchDir dir("ntfs-scan");
    for (const char* name : {"ntfs-512", "ntfs-4096", "ntfs-65536"}) {
        Image image;
        ASSERT_TRUE(Unpack(name, dir.Path(), &image));
        const std::vector<uint8_t> disk = OnDisk(image);
        // Kept to show after both scans that the scanner left its input unchanged.
        const std::vector<uint8_t> copy = disk;
        Scanned blocks, whole;
        ScanInBlocks(blocks.scanner, disk);
        // The whole disk as a single buffer has no block edges, so it needs no reserve.
        ASSERT_TRUE(whole.scanner->Scan(0, disk.data(), uint32_t(disk.size()), 0));
        EXPECT_TRUE(disk == copy) << "the scan wrote into its buffer";
        const uint32_t cluster = image.params.clusterSize, size = image.params.mftRecordSize;
        // The clusters of $MFT in file order, one entry each, so the index is the cluster number
        // within the MFT.
        const std::vector<int64_t> mft = IstatClusters(image.path, 0, "Type: $DATA (128-");
        // Gives a record's place on the disk. With 4096-byte clusters and 1024-byte records,
        // record 6 is at MFT byte 6144: the cluster at index 1, then 2048 bytes into it. An index
        // past the list throws.
        auto where = [&](int64_t number) {
            const uint64_t byte = uint64_t(number) * size;
            return kVolumeAt + mft.at(byte / cluster) * cluster + int64_t(byte % cluster);
        };
        // A set, because a file with several names or streams has several lines in fls but one
        // record.
        std::set<int64_t> numbers;
        for (const FlsEntry& e : Fls(image.path))
            if (e.kind != "V/V")  // the tool's own virtual entries
                numbers.insert(e.record);
        ASSERT_GT(numbers.size(), 300u);
        for (Scanned* s : {&blocks, &whole}) {
            CSGNtfsFiles& files = s->scanner->Files();
            ASSERT_GT(files.GetCount(), 0u) << name;
            SSENtfsFiles first;
            ASSERT_TRUE(files.ItemAt(0, &first));
            EXPECT_EQ(first.firstNumber, 0) << name;
            EXPECT_EQ(first.position, kVolumeAt + image.params.mftPosition) << name;
            // Every allocated record fls lists lies in a run that numbers it
            // where istat 0 puts it.
            bool mirror = false;
            std::vector<SSENtfsFiles> runs(files.GetCount());
            for (uint32_t i = 0; i < files.GetCount(); ++i) {
                ASSERT_TRUE(files.ItemAt(i, &runs[i]));
                EXPECT_EQ(runs[i].recordSize, size);
                // A run holds one hash for each of its records.
                EXPECT_EQ(runs[i].HashCount(), runs[i].size / size) << name << " run " << i;
                // The mirror of the first MFT records must also show up, as a run that starts at
                // the boot sector's mirror position.
                mirror |= runs[i].position == kVolumeAt + image.params.mftMirrorPosition;
            }
            for (const int64_t number : numbers) {
                const int64_t at = where(number);
                bool numbered = false;
                // A run counts only if it covers the position and knows its first number; -1 means
                // it does not. A run from record 0 that starts 6144 bytes before the position
                // gives 6 with 1024-byte records.
                for (const SSENtfsFiles& run : runs)
                    numbered |= run.position <= at && at < run.position + run.size && run.firstNumber != -1 &&
                                run.firstNumber + (at - run.position) / size == number;
                EXPECT_TRUE(numbered) << name << " record " << number;
            }
            EXPECT_TRUE(mirror) << name;
            // Index blocks: the root folder's and the big folder's.
            for (const char* folder : {"/", "/many", "/links"}) {
                // The root folder is always record 5 in NTFS; the others are looked up by path.
                const int64_t record = std::string(folder) == "/" ? 5 : RecordOf(image.path, folder);
                // Within this loop, blocks is the folder's cluster list and hides the scanner of
                // the same name.
                const std::vector<int64_t> blocks = IstatClusters(image.path, record, "Type: $INDEX_ALLOCATION");
                ASSERT_FALSE(blocks.empty()) << folder;
                bool found = false;
                CSGNtfsDiskIdxAllocs& idx = s->scanner->IndexBlocks();
                for (uint32_t i = 0; i < idx.GetCount(); ++i) {
                    CSENtfsDiskIdxAlloc item;
                    idx.ItemAt(i, &item);
                    // The folder's first cluster holds its first index block, hence the expected
                    // vcn 0 below.
                    if (item.position == kVolumeAt + blocks[0] * cluster) {
                        found = true;
                        EXPECT_EQ(item.directory, record) << name << folder;
                        EXPECT_EQ(item.vcn, 0) << name << folder;
                    }
                }
                EXPECT_TRUE(found) << name << folder;
            }
            // Both boot sectors.
            std::set<int64_t> boots;
            for (uint32_t i = 0; i < s->scanner->BootSectors().GetCount(); ++i) {
                CSENtfsPart part;
                s->scanner->BootSectors().ItemAt(i, &part);
                boots.insert(part.position);
                EXPECT_EQ(part.params.clusterSize, cluster);
            }
            // NTFS keeps a copy of the boot sector in the volume's last sector. The sets must be
            // equal, so a boot sector reported anywhere else fails as well.
            EXPECT_EQ(boots, (std::set<int64_t>{kVolumeAt, kVolumeAt + int64_t(image.bytes.size()) - 512})) << name;
        }
        // Equal counts show that cutting the disk into blocks neither splits runs nor reports
        // items of the overlapping reserve twice.
        EXPECT_EQ(blocks.scanner->Files().GetCount(), whole.scanner->Files().GetCount()) << name;
        EXPECT_EQ(blocks.scanner->IndexBlocks().GetCount(), whole.scanner->IndexBlocks().GetCount()) << name;
    }
}

// A contiguous MFT of 4096 records, each a copy of one of the fixture's
// file records numbered in turn; then the same disk with its 64 KiB chunks
// swapped in pairs, as a RAID 0 assembled in the wrong order shows it.
TEST(NtfsScanner, MisorderedRaidChunksLogTheWarningThePlainImageDoesNot)
{
    testsupport::ScratchDir dir("ntfs-raid");
    Image image;
    ASSERT_TRUE(Unpack("ntfs-4096", dir.Path(), &image));
    const uint32_t size = image.params.mftRecordSize;
    const uint8_t* model = image.bytes.data() + image.params.mftPosition + 64 * size;
    // The model must really be a file record, or the copies would give the scan nothing to find.
    ASSERT_EQ(Le32(model), kSigFile);
    std::vector<uint8_t> disk(4096 * size_t(size));
    for (uint32_t i = 0; i < 4096; ++i) {
        std::memcpy(&disk[size_t(i) * size], model, size);
        // 0x2C is the record's own number. It lies well before the last two bytes of the sector,
        // which NTFS protects with the update sequence, so the copy stays valid.
        PutLe32(&disk[size_t(i) * size + 0x2C], i);
    }
    std::vector<uint8_t> swapped = disk;
    // With 1024-byte records a chunk holds 64 of them, so the numbers then run 64 to 127, 0 to 63,
    // 192 to 255, 128 to 191 and so on.
    for (size_t at = 0; at + 131072 <= swapped.size(); at += 131072)
        std::swap_ranges(swapped.begin() + long(at), swapped.begin() + long(at + 65536),
                         swapped.begin() + long(at + 65536));
    // One capture serves both scans, so the plain disk must come first: its check for no warning
    // would otherwise see those of the swapped disk.
    LogCapture log;
    {
        Scanned s;
        ScanInBlocks(s.scanner, disk);
        // Consecutive numbers without a break form a single run.
        EXPECT_EQ(s.scanner->Files().GetCount(), 1u);
        EXPECT_EQ(s.scanner->Files().Stats().jumps, 0u);
    }
    // The scanner is already destroyed here, so anything it logged on the way out is counted too.
    EXPECT_EQ(log.Count(u"If you are scanning RAID"), 0u);
    {
        Scanned s;
        ScanInBlocks(s.scanner, swapped);
        // At 1024 bytes a record the disk has 64 chunks, and after the swap the numbering breaks
        // at each of the 63 borders between them, well above 32.
        EXPECT_GT(s.scanner->Files().Stats().jumps, 32u);
    }
    EXPECT_GT(log.Count(u"If you are scanning RAID"), 0u);
}

TEST(NtfsIndexBlockReader, YieldsFlsNamesOfAFolderLessThoseInItsRoot)
{
    REQUIRE_TOOLS("fls", "ifind");
    testsupport::ScratchDir dir("ntfs-indx");
    Image image;
    ASSERT_TRUE(Unpack("ntfs-4096", dir.Path(), &image));
    const int64_t folder = RecordOf(image.path, "/many");
    IRIO* file = OpenNtfsFile(OpenParams(image), folder, -1, nullptr, nullptr, true);
    ASSERT_NE(file, nullptr);
    // A large folder keeps its entries in two attributes: 0xA0 holds the index blocks and 0x90 the
    // root. The reader covers only the blocks, so the root's names are collected separately.
    IRIO* blocks = StreamOf(file, 0xA0, 0);
    IRIO* root = StreamOf(file, 0x90, 0);
    ASSERT_NE(blocks, nullptr);
    ASSERT_NE(root, nullptr);
    // Names held in the root itself.
    std::set<std::string> inRoot;
    const std::string rootValue = ReadAll(root);
    const uint8_t* v = reinterpret_cast<const uint8_t*>(rootValue.data());
    // The offset of the first entry counts from 0x10, where the index header starts. Each entry
    // has its length at +8 and its flags at +12; flag 2 marks the closing entry, which has no
    // name.
    for (uint64_t o = 0x10 + Le32(v + 0x10); o + 16 <= rootValue.size() && (v[o + 12] & 2) == 0; o += Le16(v + o + 8)) {
        std::string n;
        // The key starts 16 bytes into the entry, with the name's length in characters at 0x40 and
        // its UTF-16 text at 0x42. Only the low byte of each unit is kept, which is enough for
        // ASCII names.
        for (uint32_t i = 0; i < v[o + 16 + 0x40]; ++i) n += char(v[o + 16 + 0x42 + 2 * i]);
        inRoot.insert(n);
    }
    std::set<std::string> expected;
    for (const FlsEntry& e : Fls(image.path, "-F")) (void)e;
    std::istringstream in(scan_tests::RunTool("fls " + image.path + " " + std::to_string(folder)));
    std::string line;
    while (std::getline(in, line)) {
        // The name follows the colon and tab, two characters.
        const std::string n = line.substr(line.find(":\t") + 2);
        if (!inRoot.count(n)) expected.insert(n);
    }
    std::set<std::string> got;
    CIndexBlockReader reader(blocks);
    EXPECT_EQ(reader.BlockSize(), 4096u);
    // Key is read only after Next has returned true.
    while (reader.Next()) {
        const uint8_t* key = reader.Key();
        if (key[0x41] == 2) continue;  // DOS names, which fls does not list
        std::string n;
        for (uint32_t i = 0; i < key[0x40]; ++i) n += char(key[0x42 + 2 * i]);
        // The key begins with the reference to the parent folder. Its low 48 bits are the record
        // number; the upper 16 are a sequence number and are left out.
        EXPECT_EQ(Le48(key), uint64_t(folder));
        got.insert(n);
    }
    EXPECT_EQ(got, expected);
    // No name is in both sets, since expected leaves out the root's, so the sum is the folder's
    // full count.
    EXPECT_EQ(got.size() + inRoot.size(), 300u);
    blocks->Release();
    root->Release();
    file->Release();
}

}  // namespace
