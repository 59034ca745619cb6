// The committed golden archives (testdata/images/golden) and the
// independent Python reader (testdata/images/read_archive.py).
//
// The golden archives were written once by the builder from the fixed
// inputs below: frames of every flag set, each carrying the block digest of
// its payload in its extra bytes, enciphered under a password's key
// material (kind 3, three volumes) or the default material (kind 2, one
// volume). Reading them back pins the format; writing them again byte for
// byte pins the constants the format leaves to us (the key derivation's
// generator and the block-digest key, engine/images/image_constants.h) and
// the writer's layout. With QM_WRITE_GOLDEN_ARCHIVE=<folder> set, the
// writing test stores fresh copies there instead of comparing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "archive_test_support.h"
#include "engine/images/image_constants.h"
#include "engine/images/vhash.h"

using namespace img_test;

namespace {

const std::string kTestdata = QM_IMAGES_TESTDATA_DIR;

struct GoldenFrame {
    uint8_t flags;
    std::vector<uint8_t> payload;
};

struct GoldenArchive {
    const char* base;  // file name of volume 1
    std::vector<const char*> volumes;
    uint32_t listed;  // volumes in the table
    uint32_t kind;
    uint64_t archiveId;
    uint64_t split;
    const char* password;  // null: the default key material
    std::vector<GoldenFrame> frames;
};

// Text, zeros and bytes of a fixed generator, like the contents of a disk.
std::vector<uint8_t> GoldenPayload(uint32_t n, uint32_t seed)
{
    static const char kText[] = "Quillmend golden archive: sector, cluster, volume, record. ";
    std::vector<uint8_t> bytes(n);
    uint32_t state = seed;
    for (uint32_t i = 0; i < n; ++i) {
        state = state * 69069u + 1u;
        const uint32_t part = (i / 97) % 3;
        bytes[i] = part == 0 ? uint8_t(kText[i % (sizeof kText - 1)]) : part == 1 ? 0 : uint8_t(state >> 24);
    }
    return bytes;
}

std::vector<GoldenArchive> GoldenArchives()
{
    GoldenArchive framed{"framed.ksm",
                         {"framed.ksm", "framed2.ksm", "framed3.ksm"},
                         2,
                         3,
                         0x0123456789ABCDEFull,
                         4096,
                         "golden password",
                         {}};
    const uint32_t sizes[8] = {0, 1, 3, 9, 2000, 3550, 2600, 3000};
    for (uint8_t flags = 0; flags < 8; ++flags)
        framed.frames.push_back({flags, GoldenPayload(sizes[flags], 1000u + flags)});
    GoldenArchive plain{"plain.img", {"plain.img"}, 1, 2, 0x89ABCDEFull, 1 << 20, nullptr, {}};
    for (uint8_t flags : {4, 5, 6, 7}) plain.frames.push_back({flags, GoldenPayload(100u * flags + 5, 2000u + flags)});
    return {framed, plain};
}

std::vector<uint8_t> Digest(const std::vector<uint8_t>& payload)
{
    VhashContext context;
    VhashSetKey(reinterpret_cast<const uint8_t*>(kBlockDigestKey), &context);
    const Vhash128Result r = Vhash128(payload.data(), payload.size(), &context);
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = uint8_t(r.first >> (8 * i));
        bytes[8 + i] = uint8_t(r.second >> (8 * i));
    }
    return bytes;
}

void SetMaterial(FrameCodingSettings* settings, const char* password)
{
    uint8_t material[40];
    if (password != nullptr)
        DeriveFrameKey(password, -1, material);
    else
        DefaultFrameKey(material);
    std::memcpy(settings->synchro, material, 8);
    std::memcpy(settings->key, material + 8, 32);
}

void WriteGolden(const GoldenArchive& g, const std::string& folder)
{
    ArchiveParams params;
    params.kind = g.kind;
    params.archiveId = g.archiveId;
    params.newId = 0;
    params.splitSize = g.split;
    ImgStatus status;
    std::unique_ptr<CKSIArchiveBuilderImp> builder(CreateArchiveBuilder(
        &status, nullptr, CreateImgFsMakeFiles(U16(folder + "/" + g.base).c_str(), ImgFsMakeSettings{}), nullptr,
        params));
    ASSERT_NE(nullptr, builder) << std::hex << status.code;
    for (const GoldenFrame& f : g.frames) {
        CImgFrame frame;
        SetMaterial(&frame.settings, g.password);
        frame.settings.flags = f.flags;
        frame.settings.level = 6;
        frame.frameType = 0x20;
        const std::vector<uint8_t> digest = Digest(f.payload);
        frame.extra = digest.data();
        frame.extraSize = 16;
        frame.data = f.payload.data();
        frame.dataSize = uint32_t(f.payload.size());
        ASSERT_TRUE(frame.WriteFrame(builder.get(), &status)) << std::hex << status.code;
    }
    builder->Finish(nullptr, 0, &status);
    ASSERT_EQ(0u, status.code) << std::hex << status.code;
}

bool PythonAvailable() { return std::system("python3 -c 'import zlib' >/dev/null 2>&1") == 0; }

// Skips a test without python3, but not under CI, where it must be there.
#define REQUIRE_PYTHON3()                                                             \
    do {                                                                              \
        if (!PythonAvailable()) {                                                     \
            if (std::getenv("CI") != nullptr) FAIL() << "python3 is needed under CI"; \
            GTEST_SKIP() << "python3 is not installed";                               \
        }                                                                             \
    } while (0)

// Runs the Python reader; its exit code.
int RunPythonReader(const std::string& arguments)
{
    const std::string command = "python3 '" + kTestdata + "/read_archive.py' " + arguments;
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<uint8_t> Concatenated(const std::vector<GoldenFrame>& frames)
{
    std::vector<uint8_t> all;
    for (const GoldenFrame& f : frames) all.insert(all.end(), f.payload.begin(), f.payload.end());
    return all;
}

TEST(GoldenArchive, OurReaderReadsEveryFrameByteExact)
{
    for (const GoldenArchive& g : GoldenArchives()) {
        ImgStatus status;
        std::unique_ptr<CRArchiveReader> reader(CreateArchiveReader(
            &status, CreateImgFsGetFiles(nullptr, U16(kTestdata + "/golden/" + g.base).c_str()), nullptr));
        ASSERT_NE(nullptr, reader) << g.base << std::hex << " " << status.code;
        EXPECT_EQ(g.listed, reader->GetVolumeCount());
        ArchiveInfo info;
        reader->GetArchiveInfo(&info);
        EXPECT_EQ(g.kind, info.kind);
        EXPECT_EQ(g.archiveId, info.archiveId);
        CImgFrame frame;
        SetMaterial(&frame.settings, g.password);
        uint64_t at = 0;
        for (const GoldenFrame& f : g.frames) {
            ASSERT_TRUE(frame.ReadFrame(reader.get(), at, 0, &status)) << g.base << std::hex << " " << status.code;
            EXPECT_EQ(0x20u, frame.frameType);
            EXPECT_EQ(f.payload, std::vector<uint8_t>(frame.data, frame.data + frame.dataSize))
                << g.base << " flags " << int(f.flags);
            EXPECT_EQ(Digest(f.payload), std::vector<uint8_t>(frame.extra, frame.extra + frame.extraSize));
            at += frame.frameLength;
        }
        EXPECT_EQ(reader->GetSize(), at) << "the archive data is exactly the frames";
    }
    // The golden set's table starts in volume 2: opened from volume 3
    // first, the table cannot be read before volume 2 is open.
    ImgStatus status;
    EXPECT_EQ(nullptr,
              CreateArchiveReader(&status, CreateImgFsGetFiles(nullptr, U16(kTestdata + "/golden/framed3.ksm").c_str()),
                                  nullptr));
    EXPECT_EQ(kStatusReadFailed, status.code) << std::hex << status.code;
}

TEST(GoldenArchive, TheBuilderWritesItAgainByteIdentical)
{
    const char* regenerate = std::getenv("QM_WRITE_GOLDEN_ARCHIVE");
    for (const GoldenArchive& g : GoldenArchives()) {
        const std::string folder = regenerate != nullptr ? std::string(regenerate) : Folder("golden-again");
        WriteGolden(g, folder);
        if (regenerate != nullptr) continue;
        for (const char* name : g.volumes) {
            const std::vector<uint8_t> committed = FileBytes(kTestdata + "/golden/" + name);
            ASSERT_FALSE(committed.empty()) << name;
            EXPECT_TRUE(committed == FileBytes(folder + "/" + name)) << name << " differs from the committed copy";
        }
        EXPECT_FALSE(Exists(folder + "/framed4.ksm"));
    }
}

TEST(GoldenArchive, ThePythonReaderDecodesIt)
{
    REQUIRE_PYTHON3();
    const std::string out = Folder("golden-python");
    for (const GoldenArchive& g : GoldenArchives()) {
        std::string arguments = "--digest-extra --payload-out '" + out + "/payload' --summary '" + out + "/summary'";
        if (g.password != nullptr) arguments += std::string(" --password '") + g.password + "'";
        for (const char* name : g.volumes) arguments += " '" + kTestdata + "/golden/" + name + "'";
        ASSERT_EQ(0, RunPythonReader(arguments)) << g.base;
        EXPECT_EQ(Concatenated(g.frames), FileBytes(out + "/payload")) << g.base;
        const std::vector<uint8_t> summary = FileBytes(out + "/summary");
        const std::string text(summary.begin(), summary.end());
        EXPECT_NE(std::string::npos, text.find("\"kind\": " + std::to_string(g.kind))) << text;
        EXPECT_NE(std::string::npos, text.find("\"id\": " + std::to_string(g.archiveId))) << text;
    }
    // The reader's own building blocks against published vectors.
    EXPECT_EQ(0, RunPythonReader("--self-test"));
}

TEST(GoldenArchive, ThePythonReaderDecodesFreshArchives)
{
    REQUIRE_PYTHON3();
    // Frames of every flag set with sizes around the block and window
    // bounds, in archives of both kinds cut into many volumes.
    std::vector<GoldenFrame> frames;
    const uint32_t sizes[] = {0, 1, 7, 8, 9, 523, 524, 4096, 65536 + 3};
    uint32_t seed = 1;
    for (uint32_t size : sizes)
        for (uint8_t flags = 0; flags < 8; ++flags) frames.push_back({flags, MixedBytes(size, seed++)});
    for (uint32_t kind : {2u, 3u}) {
        const std::string folder = Folder(kind == 2 ? "fresh-python-2" : "fresh-python-3");
        ArchiveParams params;
        params.kind = kind;
        params.splitSize = 64 * 1024 + 100;
        ImgStatus status;
        std::unique_ptr<CKSIArchiveBuilderImp> builder(CreateArchiveBuilder(
            &status, nullptr, CreateImgFsMakeFiles(U16(folder + "/disk.ksm").c_str(), ImgFsMakeSettings{}), nullptr,
            params));
        ASSERT_NE(nullptr, builder);
        for (const GoldenFrame& f : frames) {
            CImgFrame frame;
            SetMaterial(&frame.settings, "fresh");
            frame.settings.flags = f.flags;
            frame.settings.level = 1;
            frame.data = f.payload.data();
            frame.dataSize = uint32_t(f.payload.size());
            ASSERT_TRUE(frame.WriteFrame(builder.get(), &status)) << std::hex << status.code;
        }
        builder->Finish(nullptr, 0, &status);
        ASSERT_EQ(0u, status.code);
        std::string arguments = "--password fresh --payload-out '" + folder + "/payload'";
        // Every volume the builder wrote, in reverse order: the reader
        // sorts them by their headers.
        const uint32_t count = builder->GetVolumeCount() + 1;
        for (uint32_t v = count; v >= 1; --v) {
            const std::string name = folder + "/disk" + (v == 1 ? std::string() : std::to_string(v)) + ".ksm";
            if (Exists(name)) arguments += " '" + name + "'";
        }
        EXPECT_GT(builder->GetVolumeCount(), 5u);
        ASSERT_EQ(0, RunPythonReader(arguments)) << "kind " << kind;
        EXPECT_TRUE(Concatenated(frames) == FileBytes(folder + "/payload")) << "kind " << kind;
    }
}

TEST(GoldenArchive, ThePythonReaderRefusesDamage)
{
    REQUIRE_PYTHON3();
    // Damage the reader must notice: a flipped payload bit under CRC, a
    // wrong password, a header whose recorded size disagrees, a table entry.
    const std::string folder = Folder("python-damage");
    const GoldenArchive g = GoldenArchives()[0];
    // Layout of the golden set: volume 2 ends with 4033 bytes of frames and
    // the first 11 bytes of the two-entry volume table (at 4085); volume 3
    // holds the table's last 5 bytes, 1955 bytes of padding and the trailer.
    struct Case {
        const char* name;
        const char* volume;  // null: no change
        size_t at;
        uint8_t xorMask;
        const char* password;
    } cases[] = {
        {"intact", nullptr, 0, 0, "golden password"},
        {"wrong password", nullptr, 0, 0, "other password"},
        {"payload bit of the last frame", "framed2.ksm", 4085 - 10, 0x10, "golden password"},
        {"recorded size", "framed2.ksm", 44, 0x01, "golden password"},
        {"more-volumes flag", "framed.ksm", 40, 0x01, "golden password"},
        {"archive id", "framed3.ksm", 28, 0x01, "golden password"},
        {"table entry", "framed2.ksm", 4085, 0x01, "golden password"},
        {"padding", "framed3.ksm", 52 + 5 + 100, 0x01, "golden password"},
        {"trailer count", "framed3.ksm", 2048 - 8, 0x01, "golden password"},
    };
    for (const Case& c : cases) {
        std::string arguments = std::string("--password '") + c.password + "'";
        for (const char* name : g.volumes) {
            std::vector<uint8_t> bytes = FileBytes(kTestdata + "/golden/" + name);
            if (c.volume != nullptr && std::string(name) == c.volume) bytes[c.at] ^= c.xorMask;
            const std::string path = folder + "/" + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(nullptr, f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            arguments += " '" + path + "'";
        }
        const int rc = RunPythonReader(arguments + " 2>/dev/null >/dev/null");
        EXPECT_EQ(std::string(c.name) == "intact" ? 0 : 1, rc) << c.name;
    }
}

}  // namespace
