#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "archive_test_support.h"

using namespace img_test;

namespace {

TEST(Archive, TheSplitExampleAndOpeningFromAnyVolume)
{
    const std::string folder = Folder("example");
    const std::vector<uint8_t> data = RandomBytes(2621440, 1);
    Build(folder + "/disk.ksm", data, 1048576);
    EXPECT_EQ(1048576u, FileSize(folder + "/disk.ksm"));
    EXPECT_EQ(1048576u, FileSize(folder + "/disk2.ksm"));
    EXPECT_EQ(526336u, FileSize(folder + "/disk3.ksm"));
    // The last volume: header, 524392 data bytes, the table, 1832 bytes of
    // padding and the trailer.
    MemoryImgIO last;
    {
        ImgStatus status;
        std::unique_ptr<IImgIO> v3(CreateFileVolume(&status, nullptr, U16(folder + "/disk3.ksm").c_str(), false));
        ASSERT_NE(nullptr, v3);
        last.bytes.resize(v3->GetSize());
        v3->Read(last.bytes.data(), 0, uint32_t(last.bytes.size()), &status);
    }
    VolumeTrailer trailer;
    ASSERT_TRUE(ParseVolumeTrailer(3, last.bytes.data() + last.bytes.size() - 36, &trailer));
    EXPECT_EQ(3u, trailer.count);
    EXPECT_EQ(1832u, trailer.padding);
    uint64_t entries[3];
    std::memcpy(entries, last.bytes.data() + 52 + 524392, 24);
    EXPECT_EQ(1048524u, entries[0]);
    EXPECT_EQ(1048524u, entries[1]);
    EXPECT_EQ(524392u, entries[2]);
    VolumeHeader header;
    ASSERT_TRUE(ParseVolumeHeader(last.bytes.data(), &header));
    EXPECT_EQ(3u, header.volumeNumber);
    EXPECT_EQ(0u, header.moreVolumes);
    EXPECT_EQ(526336u, header.fileSize);

    for (const char* name : {"/disk.ksm", "/disk2.ksm", "/disk3.ksm"}) {
        ImgStatus status;
        EXPECT_EQ(data, ReadAll(folder + name, &status)) << name << std::hex << " " << status.code;
    }
}

TEST(Archive, KindTwoAndTablesAcrossVolumes)
{
    // Split sizes that put the table across the last two volumes, or leave
    // a final volume with only header, padding and trailer.
    for (uint64_t split : {4096ull, 4096ull + 16, 5000ull}) {
        for (uint32_t kind : {2u, 3u}) {
            const std::string folder = Folder("across");
            const std::vector<uint8_t> data = RandomBytes(20000 + split % 7, uint32_t(split));
            Build(folder + "/d.img", data, split, kind);
            ImgStatus status;
            EXPECT_EQ(data, ReadAll(folder + "/d.img", &status))
                << split << " kind " << kind << std::hex << " " << status.code;
        }
    }
}

TEST(Archive, SplitSizeAndOpenOrderRules)
{
    ArchiveParams params;
    params.splitSize = 4095;
    ImgStatus status;
    EXPECT_EQ(nullptr, CreateArchiveBuilder(&status, nullptr, CreateMemBufMakeFiles(nullptr), nullptr, params));
    EXPECT_EQ(0x2B420000u, status.code);
    params.kind = 4;
    EXPECT_EQ(nullptr, CreateArchiveBuilder(&status, nullptr, CreateMemBufMakeFiles(nullptr), nullptr, params));

    // The first volume of a set whose last one is missing.
    const std::string folder = Folder("nolast");
    Build(folder + "/disk.ksm", RandomBytes(10000, 3), 4096);
    std::remove((folder + "/disk3.ksm").c_str());
    ReadAll(folder + "/disk.ksm", &status);
    EXPECT_EQ(0x2B430000u, status.code);
}

class RenamedVolumeAnswer : public CRMultiVolImgCallback {
public:
    std::u16string path;
    uint32_t asked = 0;
    uint32_t flags = 0;
    uint32_t Ask(VolumeRequest* request) noexcept override
    {
        ++asked;
        flags = request->flags;
        CopyImgText(request->path, kImgStatusPathChars, path.c_str());
        return asked > 3 ? 0x20000 : 0;
    }
};

TEST(Archive, AMissingVolumeIsAskedForAndTheUsersPathServes)
{
    const std::string folder = Folder("missing");
    const std::vector<uint8_t> data = RandomBytes(12000, 4);
    Build(folder + "/disk.ksm", data, 4096);
    ASSERT_EQ(0, std::rename((folder + "/disk2.ksm").c_str(), (folder + "/moved.bin").c_str()));
    RenamedVolumeAnswer* callback = new RenamedVolumeAnswer;
    callback->path = U16(folder + "/moved.bin");
    ImgStatus status;
    CRArchiveReader* reader =
        CreateArchiveReader(&status, CreateImgFsGetFiles(nullptr, U16(folder + "/disk3.ksm").c_str()), callback);
    ASSERT_NE(nullptr, reader) << std::hex << status.code;
    EXPECT_FALSE(reader->AreAllVolumesOpen());
    std::vector<uint8_t> bytes(data.size());
    EXPECT_EQ(data.size(), reader->Read(bytes.data(), 0, uint32_t(bytes.size()), &status)) << std::hex << status.code;
    EXPECT_EQ(data, bytes);
    EXPECT_EQ(1u, callback->asked);
    EXPECT_EQ(0x420u, callback->flags & 0x420);
    EXPECT_EQ(0u, callback->flags & 0x200) << "a missing file can be found again";
    delete reader;
    callback->Release();
}

TEST(Archive, HostileTablesAreRefused)
{
    const std::string folder = Folder("hostile");
    Build(folder + "/disk.ksm", RandomBytes(3000, 5), 1 << 20);
    const std::string path = folder + "/disk.ksm";
    const uint64_t size = FileSize(path);
    struct Case {
        const char* name;
        uint64_t at;
        uint32_t value;
        uint32_t expected;
    } cases[] = {
        {"count 0", size - 8, 0, 0x2B410500},
        {"count past the data", size - 8, 0x40000000, 0x2B410500},
        {"padding past the data", size - 4, 0x7FFFFFFF, 0x2B410500},
        {"zero entry", 52 + 3000, 0, 0x2B410500},
        {"recorded size", 44, 12345, 0x2B410600},
    };
    for (const Case& c : cases) {
        const std::string copy = folder + "/copy.ksm";
        std::system(("cp '" + path + "' '" + copy + "'").c_str());
        FILE* f = std::fopen(copy.c_str(), "r+b");
        std::fseek(f, long(c.at), SEEK_SET);
        std::fwrite(&c.value, 4, 1, f);
        std::fclose(f);
        ImgStatus status;
        EXPECT_TRUE(ReadAll(copy, &status).empty()) << c.name;
        EXPECT_EQ(c.expected, status.code) << c.name << std::hex << " " << status.code;
    }
}

}  // namespace

TEST(Archive, AFailedReadInAnOpenVolumeIsAskedAboutAndRetried)
{
    const std::string folder = Folder("read-retry");
    const std::string base = folder + "/disk.ksm";
    const std::vector<uint8_t> data = RandomBytes(12000, 6);
    Build(base, data, 4096);
    struct Case {
        const char* name;
        uint32_t answer;
        uint32_t expectedBytes;  // read before giving up
        uint32_t expectedCode;
    } cases[] = {
        {"retry", 0, 12000, 0},
        {"give up", kStatusCancelled, 4096 - 52, kStatusCancelled},
    };
    for (const Case& c : cases) {
        VolumeFaults faults;
        RecordingCallback* callback = new RecordingCallback;
        callback->answers = {c.answer};
        ImgStatus status;
        std::unique_ptr<CRArchiveReader> reader(
            CreateArchiveReader(&status, new FaultyGetFiles(base, &faults), callback));
        ASSERT_NE(nullptr, reader) << std::hex << status.code;
        ASSERT_TRUE(reader->AreAllVolumesOpen());
        const uint32_t openedBefore = faults.opened[2];
        faults.readFailsFor = 2;
        faults.readFailures = 1;
        std::vector<uint8_t> bytes(data.size());
        EXPECT_EQ(c.expectedBytes, reader->Read(bytes.data(), 0, uint32_t(bytes.size()), &status)) << c.name;
        EXPECT_EQ(c.expectedCode, status.code) << c.name << std::hex << " " << status.code;
        ASSERT_EQ(1u, callback->seen.size()) << c.name;
        const RecordingCallback::Seen& request = callback->seen[0];
        EXPECT_EQ(2u, request.volume);
        EXPECT_EQ(kStatusReadFailed, request.statusCode);
        EXPECT_EQ(0x101u, request.flags) << "mode 0 carries the read's detail and may be retried";
        EXPECT_EQ(U16(folder + "/disk2.ksm"), request.path);
        if (c.answer == 0) {
            EXPECT_EQ(data, bytes) << c.name;
            EXPECT_EQ(openedBefore + 1, faults.opened[2]) << "the volume is closed and opened again";
        }
        reader.reset();
        callback->Release();
    }
}
