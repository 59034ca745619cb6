// The archive builder's recovery paths over real volume files with injected
// faults: a full disk in a volume that holds data or right after a header,
// the notice before each new volume, a header that cannot be rewritten,
// continue mode over an invalid old file, and removing what was written.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive_test_support.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/tests/log_dispatcher_test_sink.h"

using namespace img_test;

namespace {

constexpr uint32_t kHeader = 52;

VolumeHeader HeaderOf(const std::string& path)
{
    const std::vector<uint8_t> bytes = FileBytes(path);
    VolumeHeader header;
    EXPECT_TRUE(bytes.size() >= kHeader && ParseVolumeHeader(bytes.data(), &header)) << path;
    return header;
}

// A builder over a faulty folder provider; owns its callback reference.
struct FaultyBuild {
    VolumeFaults faults;
    RecordingCallback* callback = nullptr;
    std::unique_ptr<CKSIArchiveBuilderImp> builder;
    ImgStatus status;

    FaultyBuild(const std::string& base, uint64_t split, bool withCallback, CArcGetFiles* reading = nullptr)
    {
        if (withCallback) callback = new RecordingCallback;
        ArchiveParams params;
        params.splitSize = split;
        builder.reset(CreateArchiveBuilder(&status, reading, new FaultyMakeFiles(base, &faults), callback, params));
        EXPECT_NE(nullptr, builder) << std::hex << status.code;
    }
    ~FaultyBuild()
    {
        builder.reset();
        if (callback != nullptr) callback->Release();
    }
    uint32_t Append(const std::vector<uint8_t>& data)
    {
        return builder->Append(data.data(), uint32_t(data.size()), &status);
    }
    uint32_t Finish()
    {
        builder->Finish(nullptr, 0, &status);
        return status.code;
    }
};

TEST(ArchiveBuilder, DiskFullInAVolumeWithDataCompletesItAndStartsTheNext)
{
    // Volume 1's medium takes 6000 bytes although the split size is larger;
    // with and without a callback the builder completes the volume at its
    // real size and goes on in volume 2, asking first when it can.
    for (bool withCallback : {true, false}) {
        const std::string folder = Folder(withCallback ? "full-data-asked" : "full-data-silent");
        const std::vector<uint8_t> data = RandomBytes(20000, 11);
        {
            FaultyBuild build(folder + "/disk.ksm", 1 << 20, withCallback);
            build.faults.fileLimits[1] = {6000};
            ASSERT_EQ(data.size(), build.Append(data)) << std::hex << build.status.code;
            ASSERT_EQ(0u, build.Finish()) << std::hex << build.status.code;
            if (withCallback) {
                // One notice before each volume, with no failure in it.
                ASSERT_EQ(2u, build.callback->seen.size());
                for (uint32_t v = 1; v <= 2; ++v) {
                    const RecordingCallback::Seen& notice = build.callback->seen[v - 1];
                    EXPECT_EQ(v, notice.volume);
                    EXPECT_EQ(0x31u, notice.flags & 0xFF);
                    EXPECT_EQ(0u, notice.statusCode);
                }
                EXPECT_EQ(folder + "/disk2.ksm",
                          std::string(build.callback->seen[1].path.begin(), build.callback->seen[1].path.end()));
            }
            EXPECT_TRUE(build.faults.deleted.empty());
        }
        EXPECT_EQ(6000u, FileSize(folder + "/disk.ksm"));
        const VolumeHeader first = HeaderOf(folder + "/disk.ksm");
        EXPECT_EQ(1u, first.moreVolumes);
        EXPECT_EQ(6000u, first.fileSize);
        EXPECT_EQ(0u, HeaderOf(folder + "/disk2.ksm").moreVolumes);
        ImgStatus status;
        EXPECT_EQ(data, ReadAll(folder + "/disk2.ksm", &status)) << std::hex << status.code;
    }
}

TEST(ArchiveBuilder, DiskFullRightAfterAHeaderDeletesTheVolumeAndRecreatesIt)
{
    const std::string folder = Folder("full-header");
    const std::vector<uint8_t> data = RandomBytes(9000, 12);
    {
        FaultyBuild build(folder + "/disk.ksm", 4096, true);
        // The first volume 2 holds only its header when the medium is full.
        build.faults.fileLimits[2] = {kHeader};
        ASSERT_EQ(data.size(), build.Append(data)) << std::hex << build.status.code;
        ASSERT_EQ(0u, build.Finish());
        EXPECT_EQ(std::vector<uint32_t>{2}, build.faults.deleted);
        EXPECT_EQ(2u, build.faults.created[2]);
        // Notices for volumes 1 and 2, the disk-full write request, the
        // notice for volume 2 again, then volume 3.
        const std::vector<RecordingCallback::Seen>& seen = build.callback->seen;
        ASSERT_EQ(5u, seen.size());
        EXPECT_EQ(2u, seen[2].volume);
        EXPECT_EQ(0x10u, seen[2].flags & 0x30);
        EXPECT_EQ(kStatusDiskFull, seen[2].statusCode);
        EXPECT_EQ(0u, seen[2].flags & kVolumeRequestHopeless) << "a new medium can cure a full disk";
        EXPECT_EQ(2u, seen[3].volume);
        EXPECT_EQ(0u, seen[3].statusCode);
        EXPECT_EQ(3u, seen[4].volume);
    }
    ImgStatus status;
    EXPECT_EQ(data, ReadAll(folder + "/disk.ksm", &status)) << std::hex << status.code;
}

TEST(ArchiveBuilder, TheNoticeBeforeANewVolumeCanStopTheBuild)
{
    const std::string folder = Folder("notice-stops");
    FaultyBuild build(folder + "/disk.ksm", 4096, true);
    build.callback->answers = {0, kStatusCancelled};
    const std::vector<uint8_t> data = RandomBytes(6000, 13);
    EXPECT_EQ(4096u - kHeader, build.Append(data));
    EXPECT_EQ(kStatusCancelled, build.status.code);
    ASSERT_EQ(2u, build.callback->seen.size());
    EXPECT_EQ(2u, build.callback->seen[1].volume);
    EXPECT_EQ(0u, build.faults.created[2]) << "volume 2 is not created after the refusal";
    EXPECT_FALSE(Exists(folder + "/disk2.ksm"));
}

TEST(ArchiveBuilder, AHeaderThatCannotBeRewrittenFailsTheCompletion)
{
    // A volume completed inside Append (the split size reached) and the
    // last volume completed by Finish.
    struct Case {
        const char* name;
        uint32_t failingVolume;
        size_t dataSize;
    } cases[] = {{"split", 1, 6000}, {"last", 1, 1000}};
    for (const Case& c : cases) {
        const std::string folder = Folder((std::string("rewrite-") + c.name).c_str());
        FaultyBuild build(folder + "/disk.ksm", 4096, false);
        build.faults.writeAtFailsFor = c.failingVolume;
        const std::vector<uint8_t> data = RandomBytes(c.dataSize, 14);
        const uint32_t put = build.Append(data);
        if (c.dataSize > 4096 - kHeader) {
            EXPECT_EQ(4096u - kHeader, put) << c.name;
            EXPECT_EQ(kStatusWriteFailed, build.status.code) << c.name;
            continue;
        }
        ASSERT_EQ(c.dataSize, put);
        EXPECT_EQ(kStatusWriteFailed, build.Finish()) << c.name;
        EXPECT_TRUE(build.faults.commits.empty()) << "a failed archive is not committed";
        // The volume still says it is being written: readers refuse it.
        EXPECT_EQ(kVolumeSizeWriting, HeaderOf(folder + "/disk.ksm").fileSize);
        ImgStatus status;
        EXPECT_TRUE(ReadAll(folder + "/disk.ksm", &status).empty());
        EXPECT_EQ(kArchiveSizeMismatch, status.code) << std::hex << status.code;
    }
}

TEST(ArchiveBuilder, ContinueModeMovesAnInvalidFileAsideAndLogsIt)
{
    const std::string folder = Folder("continue-invalid");
    const std::string base = folder + "/disk.ksm";
    {
        std::ofstream(base) << "not an image archive, but somebody's file";
    }
    LogRecord log;
    const int32_t sink = AddLogHandler(new RecordingHandler(&log), nullptr, 1);
    ASSERT_GE(sink, 0);
    const std::vector<uint8_t> data = RandomBytes(5000, 15);
    {
        FaultyBuild build(base, 4096, false, CreateImgFsGetFiles(nullptr, U16(base).c_str()));
        ASSERT_EQ(data.size(), build.Append(data)) << std::hex << build.status.code;
        ASSERT_EQ(0u, build.Finish());
        uint32_t length = 0;
        const char16_t* names = build.builder->GetReplacedFileNames(&length);
        ASSERT_NE(nullptr, names);
        const std::u16string expected = U16(base) + u'\0' + U16(folder + "/$bad001$disk.ksm") + u'\0';
        EXPECT_EQ(expected, std::u16string(names, length));
    }
    RemoveLogSink(sink);
    EXPECT_EQ("not an image archive, but somebody's file",
              std::string(reinterpret_cast<const char*>(FileBytes(folder + "/$bad001$disk.ksm").data()),
                          FileBytes(folder + "/$bad001$disk.ksm").size()));
    const std::vector<std::u16string> texts = log.Texts();
    const std::u16string invalid = u"Existing image file " + U16(base) + u" is invalid, performing full backup";
    const std::u16string renamed = u"Existing " + U16(base) + u" is invalid (";
    bool sawInvalid = false, sawRenamed = false;
    for (const std::u16string& t : texts) {
        sawInvalid = sawInvalid || t.find(invalid) != std::u16string::npos;
        if (t.find(renamed) != std::u16string::npos &&
            t.find(u") and was renamed to " + U16(folder + "/$bad001$disk.ksm")) != std::u16string::npos)
            sawRenamed = true;
    }
    EXPECT_TRUE(sawInvalid);
    EXPECT_TRUE(sawRenamed);
    ImgStatus status;
    EXPECT_EQ(data, ReadAll(base, &status)) << std::hex << status.code;
}

TEST(ArchiveBuilder, ContinueModeAddsVolumesAndDeleteRemovesOnlyThose)
{
    const std::string folder = Folder("continue-valid");
    const std::string base = folder + "/disk.ksm";
    const std::vector<uint8_t> first = RandomBytes(6000, 16);
    Build(base, first, 4096);
    ASSERT_TRUE(Exists(folder + "/disk2.ksm"));
    const std::vector<uint8_t> more = RandomBytes(9000, 17);
    {
        // Continued, then given up: only the new volumes go.
        FaultyBuild build(base, 4096, false, CreateImgFsGetFiles(nullptr, U16(base).c_str()));
        ASSERT_EQ(more.size(), build.Append(more)) << std::hex << build.status.code;
        EXPECT_TRUE(Exists(folder + "/disk3.ksm"));
        EXPECT_TRUE(Exists(folder + "/disk5.ksm"));
        EXPECT_TRUE(build.builder->DeleteCreatedVolumes());
        EXPECT_EQ((std::vector<uint32_t>{3, 4, 5}), build.faults.deleted);
    }
    EXPECT_FALSE(Exists(folder + "/disk3.ksm"));
    EXPECT_FALSE(Exists(folder + "/disk5.ksm"));
    ImgStatus status;
    EXPECT_EQ(first, ReadAll(base, &status)) << "the old archive is untouched " << std::hex << status.code;
    {
        // Continued and finished: one archive holding both.
        FaultyBuild build(base, 4096, false, CreateImgFsGetFiles(nullptr, U16(base).c_str()));
        ASSERT_EQ(more.size(), build.Append(more)) << std::hex << build.status.code;
        ASSERT_EQ(0u, build.Finish());
        EXPECT_EQ(5u, build.builder->GetVolumeCount());
    }
    std::vector<uint8_t> both = ReadAll(base, &status);
    ASSERT_EQ(0u, status.code) << std::hex << status.code;
    // The old last volume keeps its own table, padding and trailer after its
    // data; the new table lists only the data.
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(expected, both);
}

TEST(ArchiveBuilder, DeleteCreatedVolumesOfANewArchive)
{
    const std::string folder = Folder("delete-new");
    FaultyBuild build(folder + "/disk.ksm", 4096, false);
    EXPECT_FALSE(build.builder->DeleteCreatedVolumes()) << "nothing written, nothing deleted";
    const std::vector<uint8_t> data = RandomBytes(10000, 18);
    ASSERT_EQ(data.size(), build.Append(data));
    ASSERT_TRUE(Exists(folder + "/disk3.ksm"));
    // Volume 3 is still being written: it is dropped without completion.
    EXPECT_TRUE(build.builder->DeleteCreatedVolumes());
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), build.faults.deleted);
    for (const char* name : {"/disk.ksm", "/disk2.ksm", "/disk3.ksm"}) EXPECT_FALSE(Exists(folder + name)) << name;
}

}  // namespace
