// The drive object over image files and loop devices: probe, sector split,
// bounce buffer, retries and the error hook, simulated bad sectors, the
// control record, volume locks and write refusal.
#include "engine/drives/drive_wnt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/volume_locator.h"
#include "engine/io/io_hook.h"
#include "engine/io/os_device.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/region_list.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/trace_flags.h"
#include "platform/win32/file_api.h"
#include "platform/win32/piece_reads.h"
#include "platform/win32/win_errors.h"
#include "testsupport/loop_device.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// The process id keeps test processes running side by side apart. A folder that already exists is
// used as it is, so the same name gives the same folder throughout one process.
std::string ScratchFolder(const char* name)
{
    const char* base = std::getenv("TEST_TMPDIR");
    std::string folder =
        std::string(base != nullptr ? base : "/tmp") + "/drive_wnt_" + name + "_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    return folder;
}

// The multiplication spreads the offset so that neighbours differ: offsets 0, 1 and 2 give 0, 187
// and 119. Bytes 512 apart differ too, so a sector put in the wrong place shows up. The result
// depends on bits 13 to 20 of the product, so the pattern repeats every 2 MiB.
uint8_t PatternByte(uint64_t offset) { return uint8_t((offset * 2654435761u) >> 13); }

// An existing file is truncated first. The stream closes on return, so the data has been handed to
// the system before a drive opens the path.
void WritePattern(const std::string& path, uint64_t size)
{
    std::vector<uint8_t> data(size);
    for (uint64_t i = 0; i < size; ++i) data[i] = PatternByte(i);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
}

// Reads the backing file directly and not through the drive object, which makes it an independent
// check. The buffer starts zeroed, so bytes beyond the end of the file come back as 0.
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, uint32_t length)
{
    std::vector<uint8_t> data(length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(data.data()), length);
    return data;
}

// Widens byte by byte without decoding, so the paths must be plain ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The name's length is in bytes and includes the terminator: a path of 10 characters is passed as
// 22 bytes. Type 16 describes a whole disk and 17 a volume.
if_ptr<IRInfosRW> DriveInfos(uint32_t type, const std::string& path, uint32_t mode)
{
    if_ptr<IRInfosRW> infos(CreateObjInfos(type, 0, nullptr));
    const std::u16string name = Wide(path);
    infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(name.c_str()), uint32_t(name.size() + 1) * 2), 0, 0);
    SetInfoDword(infos.get(), DI_ACCESS_MODE, &mode);
    return infos;
}

// 0xDEADBEEF in an expectation means the info is absent, as for the sector size of an image file.
uint32_t Dword(IRInfos* infos, InfoId id, uint32_t absent = 0xDEADBEEF)
{
    uint32_t value = absent;
    QueryInfoDword(infos, id, value);
    return value;
}

bool Has(IRInfos* infos, InfoId id) { return infos->GetInfo(id, CBufRef()); }

// An absent info reads as 0 here, so this helper cannot tell a missing value from a stored zero.
uint64_t Qword(IRInfos* infos, InfoId id)
{
    uint64_t value = 0;
    QueryInfoQword(infos, id, value);
    return value;
}

// The four words are the shift of the largest piece, the limit on that shift, the shift of the
// buffer alignment and the shift of the sector size. {18, 18, 1, 9} thus means pieces up to 256
// KiB, buffers at even addresses and sectors of 512 bytes. An info that cannot be read gives four
// zeros.
std::vector<uint32_t> Control(IRInfos* infos)
{
    uint32_t words[4] = {};
    infos->GetInfo(DI_CONTROL, CBufRef(words, sizeof words));
    return std::vector<uint32_t>(words, words + 4);
}

// A file that is missing or does not start with a number gives 0.
uint64_t SysNumber(const std::string& path)
{
    std::ifstream in(path);
    uint64_t value = 0;
    in >> value;
    return value;
}

// Gives the smallest shift whose power of two is at least n: 0 and 1 give 0, 512 gives 9 and 513
// gives 10. n must not exceed 2^63, the largest power the shift can form.
uint32_t CeilLog2(uint64_t n)
{
    uint32_t shift = 0;
    while ((uint64_t(1) << shift) < n) ++shift;
    return shift;
}

// Where the drive reads: an image file, or a loop device over one.
struct SourceCase {
    // Also used as the test's suffix and in the scratch folder's name, so it must be unique among
    // the cases and made of letters and digits.
    const char* name;
    bool loop;
    const char* options;
    uint32_t sectorSize;
    // Has to agree with `-r` in the options: the write test then expects a refusal and an
    // unchanged file.
    bool readOnly;
};

// m_device is what the drive opens, either the image itself or the loop device over it. m_file is
// the image in both cases, so contents can be checked without going through the drive.
class DriveSource : public ::testing::TestWithParam<SourceCase> {
protected:
    void SetUp() override
    {
        const SourceCase& c = GetParam();
        m_folder = ScratchFolder(c.name);
        m_file = m_folder + "/disk.img";
        WritePattern(m_file, 4 * kMiB);
        ASSERT_EQ(truncate(m_file.c_str(), off_t(64 * kMiB)), 0);  // sparse after the pattern
        m_device = m_file;
        if (c.loop) {
            QM_REQUIRE_LOOP_DEVICES();
            ASSERT_TRUE(m_loop.Attach(m_file, 64 * kMiB, c.options));
            m_device = m_loop.Path();
        }
    }
    // The loop device is detached before its backing file is removed. This also runs for the plain
    // file case, where nothing was attached.
    void TearDown() override
    {
        m_loop.Detach();
        unlink(m_file.c_str());
        rmdir(m_folder.c_str());
    }

    std::string m_folder, m_file, m_device;
    testsupport::LoopDevice m_loop;
};

TEST_P(DriveSource, ProbeSizesAndReads)
{
    const SourceCase& c = GetParam();
    if_ptr<IRInfosRW> infos = DriveInfos(16, m_device, kIoAccessRead);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    EXPECT_EQ(io->GetSize(), int64_t(64 * kMiB));
    EXPECT_EQ(Qword(infos.get(), DI_SIZE), 64 * kMiB);
    EXPECT_EQ(Qword(infos.get(), DI_PART_SIZE), 64 * kMiB);
    if (c.loop) {
        EXPECT_EQ(Dword(infos.get(), DI_SECSIZE), c.sectorSize);
        // The queue limits of sysfs, bounded as set-up bounds them.
        const std::string queue = "/sys/block/" + m_device.substr(5) + "/queue/";
        // The smaller of the two limits counts. With 1280 KiB and 128 segments, for example, n is
        // min(1310720, 524288) = 524288, whose shift of 19 is then cut to 18.
        const uint64_t n =
            std::min(SysNumber(queue + "max_sectors_kb") * 1024, SysNumber(queue + "max_segments") * 4096);
        const uint32_t shift = std::min<uint32_t>(CeilLog2(n), 18);
        // dma_alignment is a mask, so one is added before taking the shift: 511 becomes 512 and
        // gives 9. The result is kept between 1 and 12, that is between 2 and 4096 bytes.
        const uint32_t align =
            std::max<uint32_t>(1, std::min<uint32_t>(CeilLog2(SysNumber(queue + "dma_alignment") + 1), 12));
        EXPECT_EQ(Control(infos.get()), (std::vector<uint32_t>{shift, 18, align, CeilLog2(c.sectorSize)}));
    } else {
        EXPECT_EQ(Dword(infos.get(), DI_SECSIZE), 0xDEADBEEFu);                  // not known for a file: 512 is used
        EXPECT_EQ(Control(infos.get()), (std::vector<uint32_t>{18, 18, 1, 9}));  // no adapter limits
    }
    // The kernel gives a loop device no vendor or model: no identity record,
    // so the entry keeps a name of its own. Its bus type is none.
    EXPECT_FALSE(Has(infos.get(), DI_IDENTIFY_OS));
    EXPECT_FALSE(Has(infos.get(), DI_IDENTIFY));
    CInfoBytes boot(infos.get(), DI_BOOT_SEC_BIN_HDD);
    // The saved boot sector is one whole sector of the device, so it has 4096 bytes in the loop4k
    // case.
    ASSERT_EQ(boot.Count(), c.sectorSize);
    EXPECT_EQ(std::memcmp(boot.Data(), ReadFileBytes(m_file, 0, c.sectorSize).data(), c.sectorSize), 0);

    // One byte inside a sector, a range across sectors into an odd address,
    // a large aligned range.
    struct Read {
        uint64_t offset;
        uint32_t length;
        uint32_t misalign;
    };
    // The last entry crosses offset 8192, a sector boundary for both 512 and 4096 bytes, with just
    // one byte on either side. The ranges all end within the first 4 MiB, where the image has its
    // pattern and not zeros.
    const Read reads[] = {{511, 1, 0}, {1000, 100000, 1}, {4096 * 3 + 7, 300000, 3}, {0, 1048576, 0}, {8191, 2, 1}};
    // The two extra pages leave room for up to 4095 bytes of rounding plus the misalignment, even
    // with the 1 MiB read.
    std::vector<uint8_t> storage(1048576 + 4096 * 2);
    for (const Read& r : reads) {
        uint8_t* buffer =
            reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t(4095)) +
            r.misalign;
        CRIoStatus status;
        EXPECT_EQ(io->Read(buffer, int64_t(r.offset), r.length, &status), r.length) << r.offset;
        EXPECT_EQ(status.statusCode, 0u);
        EXPECT_EQ(std::memcmp(buffer, ReadFileBytes(m_file, r.offset, r.length).data(), r.length), 0) << r.offset;
    }
}

TEST_P(DriveSource, OneByteWriteChangesExactlyThatByte)
{
    const SourceCase& c = GetParam();
    // Read access is needed for the write too: changing one byte means reading the sector around
    // it and writing it back whole.
    if_ptr<IRInfosRW> infos = DriveInfos(16, m_device, kIoAccessRead | kIoAccessWrite);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    const std::vector<uint8_t> before = ReadFileBytes(m_file, 0, 65536);
    // The complement always differs from the old byte, so a write that did nothing cannot pass.
    const uint8_t value = uint8_t(~before[511]);
    CRIoStatus status;
    const uint32_t written = io->Write(&value, 511, 1, &status);
    // A read-only device still opens with write access asked for. The refusal comes from Write,
    // which returns 0.
    if (c.readOnly) {
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(status.statusCode, kStatusWriteProtected);
        EXPECT_EQ(ReadFileBytes(m_file, 0, 65536), before);
        return;
    }
    ASSERT_EQ(written, 1u);
    EXPECT_EQ(status.statusCode, 0u);
    std::vector<uint8_t> expected = before;
    expected[511] = value;
    EXPECT_EQ(ReadFileBytes(m_file, 0, 65536), expected);

    // An odd-address buffer over several sectors goes through the bounce
    // buffer and lands where it belongs.
    std::vector<uint8_t> storage(70000);
    // The start of the vector may be even or odd, so the offset is chosen to make the address odd
    // in either case. The 70000 bytes leave room for the shift.
    uint8_t* odd = storage.data() + ((reinterpret_cast<uintptr_t>(storage.data()) & 1) ? 0 : 1);
    for (uint32_t i = 0; i < 65536; ++i) odd[i] = uint8_t(i * 7);
    // Offset 12288 and length 65536 are multiples of both sector sizes, so the odd address is the
    // one reason for the bounce buffer here.
    ASSERT_EQ(io->Write(odd, 3 * 4096, 65536, &status), 65536u);
    EXPECT_EQ(std::memcmp(ReadFileBytes(m_file, 3 * 4096, 65536).data(), odd, 65536), 0);
}

// A long aligned read reaches the device as pieces in flight side by side,
// as the parts of one long pread do, and its bytes are those of the image;
// so are those of a read the end of the drive cuts short.
TEST_P(DriveSource, LongAlignedReadsGoToTheDeviceAsPiecesSideBySide)
{
    if_ptr<IRInfosRW> infos = DriveInfos(16, m_device, kIoAccessRead);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    // The first control word is the shift of the piece size: 18 gives 262144 bytes, so a read of 1
    // MiB takes four pieces.
    const uint32_t piece = 1u << Control(infos.get())[0];
    ASSERT_LT(piece, 1048576u) << "a 1 MiB read must take pieces";
    std::vector<uint8_t> storage(2 * 1048576 + 4096);
    uint8_t* buffer =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t(4095));
    // Taking the peak also starts a new measurement, so what earlier transfers left must be taken
    // before the read under test.
    TakeFilePiecesTogetherPeak();
    CRIoStatus status;
    ASSERT_EQ(io->Read(buffer, 1048576, 1048576, &status), 1048576u);
    EXPECT_EQ(std::memcmp(buffer, ReadFileBytes(m_file, 1048576, 1048576).data(), 1048576), 0);
    const uint32_t peak = TakeFilePiecesTogetherPeak();
    // Without io_uring (an older kernel, a sandbox) ReadFilePieces reads
    // one piece after the other: the image file tells which holds here.
    HANDLE file = CreateFileA(m_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Two pieces of 4096 bytes serve as the probe: a peak of 2 afterwards means that pieces can be
    // in flight together here.
    ASSERT_EQ(ReadFilePieces(file, buffer, 0, 4096, 2), 2u);
    CloseHandle(file);
    const bool together = TakeFilePiecesTogetherPeak() == 2;
    // With pieces of 256 KiB the peak is 4 if they run together, and 1 if they are read one after
    // the other.
    EXPECT_EQ(peak, together ? 1048576 / piece : 1u) << (together ? "io_uring" : "no io_uring");
    const int64_t size = io->GetSize();
    // 1 MiB is asked for where 300 KiB remain, and the call returns the 307200 bytes that exist.
    // They lie in the sparse part, so the pattern left in the buffer must have been replaced by
    // zeros.
    EXPECT_EQ(io->Read(buffer, size - 300 * 1024, 1048576, &status), 300u * 1024);
    EXPECT_EQ(std::memcmp(buffer, ReadFileBytes(m_file, uint64_t(size) - 300 * 1024, 300 * 1024).data(), 300 * 1024),
              0);
}

INSTANTIATE_TEST_SUITE_P(Sources, DriveSource,
                         ::testing::Values(SourceCase{"file", false, "", 512, false},
                                           SourceCase{"loop", true, "", 512, false},
                                           SourceCase{"loop4k", true, "-b 4096", 4096, false},
                                           SourceCase{"looprw", true, "-r", 512, true}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The error hook and simulated bad sectors

struct HookScript {
    std::vector<uint32_t> answers;  // consumed in order; the last repeats
    // This list and `attempts` get one entry for each call of the hook, so equal indexes belong to
    // the same call.
    std::vector<uint32_t> codesSeen;
    std::vector<uint32_t> attempts;
    size_t next = 0;
};

// The script is found through the status's hookContext, so a test has to set both `hook` and
// `hookContext`. `answers` must hold at least one entry, because the index is limited to size() -
// 1.
uint32_t ScriptedHook(IoRequest* request) noexcept
{
    auto* script = static_cast<HookScript*>(request->status->hookContext);
    script->codesSeen.push_back(request->status->statusCode);
    script->attempts.push_back(request->attempt);
    // With {retry, skip} the first call gets retry, the second skip, and later ones skip again.
    const uint32_t answer = script->answers[std::min(script->next, script->answers.size() - 1)];
    ++script->next;
    return answer;
}

// Trace flag 0x8 turns on simulated bad sectors for a drive created while it is set. The object
// keeps simulating them after the flag is cleared, so the tests run with the old flags in force.
class BadSectors : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ScratchFolder("bad");
        m_file = m_folder + "/disk.img";
        WritePattern(m_file, 2 * kMiB);
        m_saved = GetTraceFlags();
        SetTraceFlags(uint8_t(m_saved | 0x8));
        m_infos = DriveInfos(16, m_file, kIoAccessRead);
        m_io.attach(CreateDriveWNTForInfos(m_infos.get()));
        // The flags belong to the whole process, so they are put back before the assertion can end
        // the set-up.
        SetTraceFlags(m_saved);
        ASSERT_TRUE(m_io);
    }
    void TearDown() override
    {
        m_io.reset();
        unlink(m_file.c_str());
        rmdir(m_folder.c_str());
    }
    // Gives null for a kind with no recorded regions. A test sees regions here only after setting
    // its status's tracker to m_tracker.
    const RegionList* Regions(uint32_t kind) { return m_tracker.Find(kind); }

    std::string m_folder, m_file;
    uint8_t m_saved = 0;
    if_ptr<IRInfosRW> m_infos;
    if_ptr<IRIO> m_io;
    IoRegionsByKind m_tracker;
};

// The read returns the bytes before the bad sector, 1016 * 512 = 520192, although that sector lies
// inside the second 256 KiB piece and not at its start.
TEST_F(BadSectors, FailingHookStopsBeforeSector1016)
{
    HookScript script{{kIoHookFail}, {}, {}, 0};
    CRIoStatus status;
    status.hook = ScriptedHook;
    status.hookContext = &script;
    std::vector<uint8_t> buffer(kMiB);
    EXPECT_EQ(m_io->Read(buffer.data(), 0, uint32_t(kMiB), &status), 520192u);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
    // The hook was asked with the failure already recorded, at the sector.
    ASSERT_EQ(script.codesSeen.size(), 1u);
    EXPECT_EQ(script.codesSeen[0], kStatusReadFailed);
    EXPECT_EQ(std::memcmp(buffer.data(), ReadFileBytes(m_file, 0, 520192).data(), 520192), 0);
}

TEST_F(BadSectors, SkippingFillsWithTheConfiguredPatternAndReportsRegions)
{
    // 600 KiB from 0 in pieces that end at sector 1024: sector 1016 is the
    // only bad one.
    constexpr uint32_t kLength = 600 * 1024;
    // 520192 is a multiple of 4, so the fill begins with 'B' whether the pattern is counted from
    // the bad sector or from offset 0.
    constexpr int64_t kBad = 1016 * 512;
    struct Case {
        std::vector<uint32_t> answers;
        int64_t filled;       // bytes of kind 17 from the bad sector on
        int64_t readOnRetry;  // bytes of kind 5
    };
    const Case cases[] = {
        // Skipped at once: the rest of the piece (sectors 1016-1023) is filled.
        {{kIoHookSkip}, 8 * 512, 0},
        // Retried sector by sector: only sector 1016 is filled, 1017-1023
        // are read on the retry.
        {{kIoHookRetry, kIoHookSkip}, 512, 7 * 512},
    };
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    // The pattern is part of the process-wide configuration, which is why the test clears it again
    // at its end.
    ASSERT_TRUE(config->SetBlob(ConfigBlob::MainBadSecPattern, "BAD!", 4));
    for (const Case& c : cases) {
        HookScript script{c.answers, {}, {}, 0};
        CRIoStatus status;
        status.hook = ScriptedHook;
        status.hookContext = &script;
        // The tracker belongs to the fixture and collects regions across reads, so the first
        // case's regions must go before the second is counted.
        m_tracker.Clear();
        status.tracker = &m_tracker;
        std::vector<uint8_t> buffer(kLength);
        ASSERT_EQ(m_io->Read(buffer.data(), 0, kLength, &status), kLength);
        // Skipping counts as success: the full length is returned and no status code remains, so
        // the tracker is what tells that bytes were filled in.
        EXPECT_EQ(status.statusCode, 0u);
        const std::vector<uint8_t> file = ReadFileBytes(m_file, 0, kLength);
        EXPECT_EQ(std::memcmp(buffer.data(), file.data(), size_t(kBad)), 0);
        for (int64_t i = 0; i < c.filled; ++i) ASSERT_EQ(buffer[size_t(kBad + i)], "BAD!"[i % 4]) << i;
        const size_t after = size_t(kBad + c.filled);
        EXPECT_EQ(std::memcmp(buffer.data() + after, file.data() + after, kLength - after), 0);

        const RegionList* filled = Regions(kIoRegionUnreadableFilled);
        ASSERT_NE(filled, nullptr);
        EXPECT_EQ(filled->TotalLength(), c.filled);
        EXPECT_EQ(filled->At(0).start, kBad);
        const RegionList* read = Regions(kIoRegionReadFirstAttempt);
        ASSERT_NE(read, nullptr);
        const RegionList* retried = Regions(kIoRegionReadOnRetry);
        // Without a retry the kind has no list at all, and null then counts as a length of 0.
        EXPECT_EQ(retried != nullptr ? retried->TotalLength() : 0, c.readOnRetry);
        // The three kinds cover the read without gap or overlap. The first case adds up as 610304
        // + 0 + 4096 and the second as 610304 + 3584 + 512, both 614400.
        EXPECT_EQ(read->TotalLength() + c.readOnRetry + c.filled, int64_t(kLength));
        if (c.readOnRetry != 0) {
            // The first question concerns the failed piece, attempt 0. The second is about sector
            // 1016 failing again on the retry, attempt 1. Sectors 1017 to 1023 then succeed and
            // raise no question.
            EXPECT_EQ(script.attempts, (std::vector<uint32_t>{0, 1}));
        }
    }
    config->SetBlob(ConfigBlob::MainBadSecPattern, nullptr, 0);
}

TEST(DriveStatus, ShortTransferWithoutErrorReachesTheHookAsAFailure)
{
    const std::string folder = ScratchFolder("short");
    const std::string file = folder + "/small.img";
    WritePattern(file, 8192);
    if_ptr<IRInfosRW> infos = DriveInfos(16, file, kIoAccessRead);
    const uint64_t forced = 65536;  // larger than the file: reads past its end come back short
    // The forced size must be in the infos before creation, which takes it in place of the file's
    // 8192 bytes. The drive's own end check then lets the 16384-byte read through to the file.
    SetInfoQword(infos.get(), DI_FORCE_SIZE, &forced);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    EXPECT_EQ(io->GetSize(), 65536);
    HookScript script{{kIoHookFail}, {}, {}, 0};
    CRIoStatus status;
    status.hook = ScriptedHook;
    status.hookContext = &script;
    std::vector<uint8_t> buffer(16384);
    // The 8192 bytes that arrived are still returned, together with the failure in the status.
    EXPECT_EQ(io->Read(buffer.data(), 0, 16384, &status), 8192u);
    ASSERT_EQ(script.codesSeen.size(), 1u);
    EXPECT_EQ(script.codesSeen[0], kStatusReadFailed);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
    io.reset();
    unlink(file.c_str());
    rmdir(folder.c_str());
}

// ---------------------------------------------------------------------------
// The control record

struct PieceLog {
    std::atomic<uint32_t> largest{0};
};

// Returning false lets the real transfer go ahead, so this hook only observes. The largest count
// it sees is the piece size actually used.
bool RecordPieces(void* context, uint32_t, bool, int64_t, uint32_t count, uint32_t*, uint32_t*) noexcept
{
    auto* log = static_cast<PieceLog*>(context);
    if (count > log->largest.load()) log->largest.store(count);
    return false;
}

TEST(DriveControl, RecordIsBoundedAtSetUpAndWhenChanged)
{
    const std::string folder = ScratchFolder("control");
    const std::string file = folder + "/disk.img";
    WritePattern(file, 4 * kMiB);
    if_ptr<IRInfosRW> infos = DriveInfos(17, file, kIoAccessRead);
    // Both shifts of 30 are cut to 18. The zeros are raised to the smallest alignment shift, 1,
    // and to the shift of 512-byte sectors, 9.
    const uint32_t asked[4] = {30, 30, 0, 0};
    infos->SetInfo(DI_CONTROL, CBufRef(const_cast<uint32_t*>(asked), 16), 0, 0);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    EXPECT_EQ(Control(infos.get()), (std::vector<uint32_t>{18, 18, 1, 9}));

    PieceLog log;
    // Installed after creation, so the reads done at set-up do not count towards the largest
    // piece.
    SetOsFileTransferHook(RecordPieces, &log);
    std::vector<uint8_t> buffer(4 * kMiB);
    ASSERT_EQ(io->Read(buffer.data(), 0, uint32_t(4 * kMiB), nullptr), uint32_t(4 * kMiB));
    EXPECT_EQ(log.largest.load(), 1u << 18);

    // A later change: the shift is cut by the limit in force, the new limit
    // of 30 is bounded to 18 as at set-up; a smaller shift is taken.
    if_ptr<IRObj> object(static_cast<IRObj*>(io->QueryInterface(IID_IRObj)));
    ASSERT_TRUE(object);
    struct Change {
        uint32_t record[4];
        uint32_t largestPiece;
    };
    // The first record is repeated on purpose. A shift is cut by the limit in force before the
    // change, so a wrongly stored limit of 30 would show only at the second change, as pieces
    // above 256 KiB.
    const Change changes[] = {{{30, 30, 12, 0}, 1u << 18}, {{30, 30, 12, 0}, 1u << 18}, {{16, 30, 12, 0}, 1u << 16}};
    for (const Change& change : changes) {
        CBufRef value(const_cast<uint32_t*>(change.record), 16);
        // The notice goes straight to the object, as the message sent before DI_CONTROL is
        // written. The infos themselves are not changed here; the next read shows what the object
        // took over.
        SRInfoNotice notice{DI_CONTROL, &value, 0, 0, nullptr};
        EXPECT_NE(object->HandleMessage(kMsgInfoBeforeSet, CBufRef(&notice, sizeof notice)), kMsgRefused);
        log.largest.store(0);
        ASSERT_EQ(io->Read(buffer.data(), 0, uint32_t(4 * kMiB), nullptr), uint32_t(4 * kMiB));
        EXPECT_EQ(log.largest.load(), change.largestPiece);
    }
    // A short record or a deletion is refused.
    uint32_t shortRecord[2] = {12, 12};
    CBufRef shortValue(shortRecord, 8);
    SRInfoNotice shortNotice{DI_CONTROL, &shortValue, 0, 0, nullptr};
    EXPECT_EQ(object->HandleMessage(kMsgInfoBeforeSet, CBufRef(&shortNotice, sizeof shortNotice)), kMsgRefused);
    SRInfoNotice deletion{DI_CONTROL, nullptr, kInfoWriteDelete, 0, nullptr};
    EXPECT_EQ(object->HandleMessage(kMsgInfoBeforeSet, CBufRef(&deletion, sizeof deletion)), kMsgRefused);
    // The hook holds a pointer to `log`, so it has to be removed before `log` goes out of scope.
    SetOsFileTransferHook(nullptr, nullptr);
    object.reset();
    io.reset();
    unlink(file.c_str());
    rmdir(folder.c_str());
}

// ---------------------------------------------------------------------------
// Volume locks and writes on loop partitions

class DriveVolumes : public ::testing::Test {
protected:
    // The table's numbers are in sectors of 512 bytes: the first partition covers 2048 to 18431
    // and the second starts right after it. The image left by an earlier run is removed before the
    // new one is attached.
    void SetUp() override
    {
        QM_REQUIRE_LOOP_DEVICES();
        QM_REQUIRE_TOOL("sfdisk");
        m_folder = ScratchFolder("volumes");
        m_file = m_folder + "/parted.img";
        unlink(m_file.c_str());
        ASSERT_TRUE(m_loop.Attach(m_file, 64 * kMiB, "-P"));
        ASSERT_TRUE(m_loop.WritePartitionTable("start=2048,size=16384,type=83\\nstart=18432,size=32768,type=83\\n", 2));
    }
    void TearDown() override
    {
        m_loop.Detach();
        unlink(m_file.c_str());
        // This folder exists only after the mount test; for other tests the call fails without
        // effect. It must be gone before its parent can be removed.
        rmdir((m_folder + "/mnt").c_str());
        rmdir(m_folder.c_str());
    }

    std::string m_folder, m_file;
    testsupport::LoopDevice m_loop;
};

TEST_F(DriveVolumes, LockHoldsTheVolumeExclusivelyAndCounts)
{
    if_ptr<IRInfosRW> infos = DriveInfos(17, m_loop.Partition(1), kIoAccessRead);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    EXPECT_EQ(Qword(infos.get(), DI_PART_PAR_OFS), 2048u * 512);
    EXPECT_EQ(Dword(infos.get(), DI_PART_PAR_NUM_SYS), 1u);
    EXPECT_EQ(Dword(infos.get(), DI_PART_BASIC_SYSCODE), 0x83u);
    if_ptr<IRVolumeLock> lock(static_cast<IRVolumeLock*>(io->QueryInterface(IID_IRVolumeLock)));
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->Lock());
    ASSERT_TRUE(lock->Lock());
    // On Linux, O_EXCL without O_CREAT on a block device fails while someone else holds the device
    // exclusively. The open thus probes the lock from outside the object.
    int other = open(m_loop.Partition(1).c_str(), O_RDONLY | O_EXCL);
    EXPECT_EQ(other, -1);
    EXPECT_TRUE(lock->Unlock());
    other = open(m_loop.Partition(1).c_str(), O_RDONLY | O_EXCL);
    EXPECT_EQ(other, -1) << "one lock is still counted";
    EXPECT_TRUE(lock->Unlock());
    other = open(m_loop.Partition(1).c_str(), O_RDONLY | O_EXCL);
    // The open succeeds once the second Unlock has brought the count to 0, which shows that the
    // device was really given back.
    EXPECT_GE(other, 0);
    if (other >= 0) close(other);
    // A physical drive has no volume lock, a volume no partition mapper.
    if_ptr<IRInterface> mapper(io->QueryInterface(IID_IRSystemPartitionMapper));
    EXPECT_FALSE(mapper);
}

TEST_F(DriveVolumes, WriteUnderAMountedFileSystemIsRefused)
{
    QM_REQUIRE_TOOL("mkfs.ext4");
    const std::string partition = m_loop.Partition(2);
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext4 -q -F '" + partition + "'"));
    ASSERT_TRUE(m_loop.Mount(partition, m_folder + "/mnt"));
    const uint64_t start = 18432ull * 512;
    // The first 1024 bytes of an ext4 volume are never written by the file
    // system (its superblock and tables, which the kernel updates while
    // mounted, come after them): they show whether the refused write left
    // anything behind.
    const std::vector<uint8_t> before = ReadFileBytes(m_file, start, 1024);
    const std::vector<uint8_t> written(1024, 0xEE);
    // If the area already held 0xEE, the later comparison could not show a write.
    ASSERT_NE(before, written);

    struct Case {
        uint32_t type;
        std::string device;
        uint64_t offset;
    };
    // Both cases aim at the same bytes: offset 0 of the partition is offset 18432 * 512 = 9437184
    // of the disk. The refusal must therefore also work when the mounted volume is reached through
    // the whole disk.
    const Case cases[] = {{17, partition, 0}, {16, m_loop.Path(), start}};
    for (const Case& c : cases) {
        if_ptr<IRInfosRW> infos = DriveInfos(c.type, c.device, kIoAccessRead | kIoAccessWrite);
        if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
        ASSERT_TRUE(io) << c.device;
        if (c.type == 17) {
            if_ptr<IRVolumeLock> lock(static_cast<IRVolumeLock*>(io->QueryInterface(IID_IRVolumeLock)));
            ASSERT_TRUE(lock);
            // The mounted file system holds the partition, so the lock is refused and
            // DI_VOLUME_LOCKED must not be set.
            EXPECT_FALSE(lock->Lock());
            EXPECT_FALSE(Has(infos.get(), DI_VOLUME_LOCKED));
        }
        std::vector<uint8_t> data(4096, 0xEE);
        CRIoStatus status;
        EXPECT_EQ(io->Write(data.data(), int64_t(c.offset), 4096, &status), 0u) << c.device;
        EXPECT_EQ(status.statusCode, kStatusLockFailed) << c.device;
        EXPECT_EQ(ReadFileBytes(m_file, start, 1024), before) << c.device;
    }

    // Switched off for volumes, the write goes ahead (here: on the disk
    // beside the file system, so nothing mounted is harmed).
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    config->volumeLockSwitches.store(2);
    if_ptr<IRInfosRW> infos = DriveInfos(16, m_loop.Path(), kIoAccessRead | kIoAccessWrite);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    const uint8_t mark = 0x5A;
    CRIoStatus status;
    // Byte 700 is in sector 1, after the partition table's sector 0 and well before the first
    // partition at sector 2048.
    EXPECT_EQ(io->Write(&mark, 700, 1, &status), 1u);
    // The switches are process-wide and are put back before the last check.
    config->volumeLockSwitches.store(0);
    EXPECT_EQ(ReadFileBytes(m_file, 700, 1)[0], mark);
}

}  // namespace

namespace {

// Fails every transfer that reaches into the last 4 KiB of a 4 MiB file.
bool FailTail(void*, uint32_t, bool write, int64_t offset, uint32_t count, uint32_t* done, uint32_t* osError) noexcept
{
    constexpr int64_t kBadStart = 4 * 1024 * 1024 - 4096;
    // A piece that ends exactly at 4190208 still passes, as do writes. A piece from 4161536 with
    // 32768 bytes reaches into the tail: 28672 bytes are reported as done, then the error.
    if (write || offset + int64_t(count) <= kBadStart) return false;
    *done = offset < kBadStart ? uint32_t(kBadStart - offset) : 0;
    *osError = ERROR_CRC;
    // Returning true replaces the real transfer with the outcome set above.
    return true;
}

TEST(DriveVolumeTail, FailuresInTheLastBytesGoToTheHook)
{
    const std::string folder = ScratchFolder("tail");
    const std::string file = folder + "/volume.img";
    WritePattern(file, 4 * kMiB);
    // A volume whose usable size is not known: its last 16 KiB are where
    // the system's size is not trusted, yet a failure there is no success.
    if_ptr<IRInfosRW> infos = DriveInfos(17, file, kIoAccessRead);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    // Installed after creation, so the probe at set-up still sees an intact file.
    SetOsFileTransferHook(FailTail, nullptr);
    struct Case {
        uint32_t answer;
        uint32_t returned;
        uint32_t status;
        uint32_t kind;
    };
    // The read covers the last 32768 bytes, of which the final 4096 fail. Failing returns the
    // 28672 bytes before them and records the rest as unreadable. Skipping returns the full length
    // with status 0 and records the same 4096 bytes as filled.
    const Case cases[] = {{kIoHookFail, 28672, kStatusReadFailed, kIoRegionUnreadable},
                          {kIoHookSkip, 32768, 0, kIoRegionUnreadableFilled}};
    for (const Case& c : cases) {
        HookScript script{{c.answer}, {}, {}, 0};
        IoRegionsByKind tracker;
        CRIoStatus status;
        status.hook = ScriptedHook;
        status.hookContext = &script;
        status.tracker = &tracker;
        std::vector<uint8_t> buffer(32768);
        EXPECT_EQ(io->Read(buffer.data(), int64_t(4 * kMiB) - 32768, 32768, &status), c.returned);
        EXPECT_EQ(status.statusCode, c.status);
        // One question is expected per read: neither answer may lead to a second one for the same
        // tail.
        EXPECT_EQ(script.codesSeen.size(), 1u);
        const RegionList* bad = tracker.Find(c.kind);
        ASSERT_NE(bad, nullptr) << c.answer;
        EXPECT_EQ(bad->At(0).start, int64_t(4 * kMiB) - 4096);
        EXPECT_EQ(bad->TotalLength(), 4096);
    }
    SetOsFileTransferHook(nullptr, nullptr);
    io.reset();
    unlink(file.c_str());
    rmdir(folder.c_str());
}

}  // namespace

namespace {

class DriveMapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        QM_REQUIRE_LOOP_DEVICES();
        QM_REQUIRE_TOOL("sfdisk");
        m_folder = ScratchFolder("mapper");
        m_file = m_folder + "/parted.img";
        unlink(m_file.c_str());
        ASSERT_TRUE(m_loop.Attach(m_file, 64 * kMiB, "-P"));
        // Entry 3 is the extended container, sectors 26624 to 59391, and the last entry lies
        // inside it. Logical partitions are numbered from 5, so the numbers are 1, 2, 3 and 5,
        // with no 4.
        ASSERT_TRUE(
            m_loop.WritePartitionTable("start=2048,size=8192,type=83\\nstart=10240,size=16384,type=7\\n"
                                       "start=26624,size=32768,type=5\\nstart=28672,size=4096,type=c\\n",
                                       5));
    }
    void TearDown() override
    {
        m_loop.Detach();
        unlink(m_file.c_str());
        rmdir(m_folder.c_str());
    }

    std::string m_folder, m_file;
    testsupport::LoopDevice m_loop;
};

TEST_F(DriveMapper, PartitionsAreFoundInTheLayoutByNumberOrPosition)
{
    if_ptr<IRInfosRW> infos = DriveInfos(16, m_loop.Path(), kIoAccessRead);
    if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
    ASSERT_TRUE(io);
    if_ptr<IRSystemPartitionMapper> mapper(
        static_cast<IRSystemPartitionMapper*>(io->QueryInterface(IID_IRSystemPartitionMapper)));
    ASSERT_TRUE(mapper);
    // This is the highest number and not the count, which would be 4.
    EXPECT_EQ(mapper->GetMaxPartitionNumber(), 5);
    struct Case {
        int32_t number;  // -1: not given
        int64_t start;   // -1: no position
        int64_t size;
        bool found;
        uint32_t mapped;
    };
    const Case cases[] = {
        {1, -1, 0, true, 1},
        {5, -1, 0, true, 5},
        {3, -1, 0, false, 0},                     // the extended container is never matched by number
        {-1, 26624 * 512, 32768 * 512, true, 3},  // by position it is
        {2, 10240 * 512, 16384 * 512, true, 2},
        {2, 2048 * 512, 8192 * 512, false, 0},  // number and position disagree
        {7, -1, 0, false, 0},
    };
    for (const Case& c : cases) {
        // Type 32 describes the partition to look for; the drive that receives the result is
        // described by `target`, of type 17.
        if_ptr<IRInfosRW> partition(CreateObjInfos(32, 0, nullptr));
        if (c.number >= 0) {
            const uint32_t number = uint32_t(c.number);
            SetInfoDword(partition.get(), DI_PART_PAR_NUM_SYS, &number);
        }
        // A position is given as start and size together, both in bytes. Without a start neither
        // info is set, so the mapper has just the number to go by.
        if (c.start >= 0) {
            const uint64_t start = uint64_t(c.start), size = uint64_t(c.size);
            SetInfoQword(partition.get(), DI_PART_PAR_OFS, &start);
            SetInfoQword(partition.get(), DI_PART_SIZE, &size);
        }
        // A new target for each case, so a number found there cannot be left over from the one
        // before.
        if_ptr<IRInfosRW> target(CreateObjInfos(17, 0, nullptr));
        EXPECT_EQ(mapper->MapPartition(partition.get(), target.get()), c.found) << c.number << " " << c.start;
        if (c.found) {
            EXPECT_EQ(Dword(target.get(), DI_PART_PAR_NUM_SYS), c.mapped);
        }
    }
    // With neither number nor position there is nothing to match, and the mapper refuses.
    if_ptr<IRInfosRW> nothing(CreateObjInfos(32, 0, nullptr));
    if_ptr<IRInfosRW> target(CreateObjInfos(17, 0, nullptr));
    EXPECT_FALSE(mapper->MapPartition(nothing.get(), target.get()));
    // After the reset the layout has to be obtained anew, and the unchanged disk must give the
    // same answer.
    mapper->ResetLayout();
    EXPECT_EQ(mapper->GetMaxPartitionNumber(), 5);
}

TEST(DriveReset, ResetsAreTriedOnlyWhenAllowedAndNotAgainAfterFailing)
{
    const std::string folder = ScratchFolder("reset");
    const std::string file = folder + "/disk.img";
    WritePattern(file, 65536);
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    // The results are the same with resets forbidden and allowed, since a file supports neither
    // kind. A new drive is created in each round, after the switch is set.
    for (uint32_t enable : {0u, 1u}) {
        config->enableReset.store(enable);
        if_ptr<IRInfosRW> infos = DriveInfos(16, file, kIoAccessRead);
        if_ptr<IRIO> io(CreateDriveWNTForInfos(infos.get()));
        ASSERT_TRUE(io);
        if_ptr<IRDriveExtension> extension(static_cast<IRDriveExtension*>(io->QueryInterface(IID_IRDriveExtension)));
        ASSERT_TRUE(extension);
        // An image file has neither reset: both fail, and are not tried again.
        EXPECT_FALSE(extension->Reset());
        EXPECT_FALSE(extension->Reset());
        // No SCSI or ATA pass-through on a file either.
        uint8_t identify[512];
        // 0xEC is the ATA command IDENTIFY DEVICE; a result of 0 means that no data came back.
        EXPECT_EQ(extension->AtaCommand(0xEC, 0, identify, sizeof identify), 0u);
        // A SCSI INQUIRY command: operation code 0x12, with 36 as the allocation length in byte 4.
        const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
        EXPECT_EQ(extension->ScsiCommand(ScsiBuffer{const_cast<uint8_t*>(cdb), 6}, nullptr, nullptr, false),
                  kScsiStatusFailed);
    }
    config->enableReset.store(0);
    unlink(file.c_str());
    rmdir(folder.c_str());
}

}  // namespace
