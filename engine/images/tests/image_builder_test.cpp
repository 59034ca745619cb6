// The image builder end to end: drive-array objects imaged into image files,
// read back through the image data, their records and their sessions.
#include "engine/images/image_builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drives/tests/copy_test_support.h"
#include "engine/drives/tests/log_capture.h"
#include "engine/images/framed_object_reader.h"
#include "engine/images/gost.h"
#include "engine/images/image_objects_import.h"
#include "engine/images/image_sessions.h"
#include "engine/images/tests/archive_test_support.h"
#include "engine/images/tests/memory_archive.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"

using namespace img_test;

namespace {

// Given to the readers wherever a case has no secret. Its 40 bytes match the key length that
// ReadImage::Data takes.
constexpr uint8_t kNoKey[40] = {};
// The array holds 26 characters and a terminator; writing and searching both use sizeof kMarker -
// 1, so the terminator never takes part.
const char kMarker[] = "QUILLMEND-PLAINTEXT-MARKER";
// The tests pass sizeof kPassword as the length, so the terminating zero counts as part of the
// password. Setting, checking and deriving must agree on this, or the derived keys would differ.
const char kPassword[] = "open sesame";

// Builds source data with three kinds of content: a seeded pattern, zeros from size / 3 to size /
// 2, and in the second half a marker every 512 bytes. For 512 KiB the zeros run from 174762 to
// 262143 and the first marker is at 262144.
std::vector<uint8_t> SourceBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes = copy_test::Pattern(size, seed);
    std::fill(bytes.begin() + size / 3, bytes.begin() + size / 2, 0);
    // The bound keeps a whole marker inside the buffer; a last step with too little room is left
    // as pattern.
    for (size_t at = size / 2; at + sizeof kMarker < size; at += 512)
        std::memcpy(bytes.data() + at, kMarker, sizeof kMarker - 1);
    return bytes;
}

// The drive list of the tests: objects by index, each an IRIO and an
// IRInfos; no drive-array queries (no volumes are related to the objects).
class TestList final : public CTRObjWithIfs<IRIfsContainer> {
public:
    // A slot owns one reference to each of its two objects; the list's destructor gives them back.
    struct Slot {
        IRIO* io = nullptr;
        IRInfosRW* infos = nullptr;
    };
    ~TestList() override
    {
        for (Slot& slot : slots) {
            slot.io->Release();
            slot.infos->Release();
        }
    }
    // Takes over the caller's references without adding any, so the caller must not release the
    // two objects afterwards.
    void AddSlot(IRIO* io, IRInfosRW* infos) { slots.push_back(Slot{io, infos}); }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIfsContainer ? PartOf<IRIfsContainer>() : CRObj::GetInterface(id);
    }
    uint32_t GetCount() noexcept override { return uint32_t(slots.size()); }
    // Hands out a reference of its own for the caller, through AddRefInterface or QueryInterface,
    // so that the caller's release leaves the slot's reference intact. A negative index, one past
    // the end or another interface id gives null; the cast to size_t is made only after the sign
    // check.
    IRInterface* GetObject(void*, int32_t index, InterfaceId id) noexcept override
    {
        if (index < 0 || size_t(index) >= slots.size()) return nullptr;
        Slot& slot = slots[size_t(index)];
        if (id == IID_IRIO) return slot.io->AddRefInterface(slot.io);
        if (id == IID_IRInfos || id == IID_IRInfosRW) return slot.infos->QueryInterface(id);
        return nullptr;
    }
    // Refuses every change: the slots are filled through AddSlot before a builder uses the list.
    int32_t SetObject(IRInterface*, int32_t, uint32_t) noexcept override { return -1; }
    std::vector<Slot> slots;
};

// A drive array of test objects: each an IRIO over bytes with a property set.
struct Array {
    Array() : container(new TestList()) {}
    // Gives up the reference that came with the list's creation; the cast picks the interface
    // whose Release is called.
    ~Array() { static_cast<IRIfsContainer*>(container)->Release(); }
    void Add(std::vector<uint8_t> bytes, uint32_t type, const std::u16string& name)
    {
        auto* io = new copy_test::CTestIo(std::move(bytes));
        IRInfosRW* infos = CreateObjInfos(type, 0, name.c_str());
        // Taken before the slot is added, so it equals the position the object is about to get: 0
        // for the first one. Tests use the same number in AddObject and ObjectOf.
        const uint32_t index = uint32_t(container->slots.size());
        SetInfoDword(infos, DI_ARR_IDX, &index);
        // The size is read from io->data because bytes was moved from above and no longer holds
        // the content.
        const uint64_t size = io->data.size();
        infos->SetInfo(DI_SIZE, CBufRef(&size, 8), 0, 0);
        container->AddSlot(static_cast<IRIO*>(io), infos);
    }
    // The downcast holds because Add is what fills the slots here, and it puts in CTestIo objects.
    // Tests use it to change the data between sessions or to hold back reads.
    copy_test::CTestIo* Io(size_t i) { return static_cast<copy_test::CTestIo*>(container->slots[i].io); }
    IRIfsContainer* get() { return container; }
    TestList* container;
};

std::vector<uint8_t> FileBytes(const std::string& path) { return testsupport::ReadWholeFile(path); }

// Lists a folder through ls, so names come without "." and ".." and without hidden files. If the
// pipe cannot be opened the list is empty.
std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    FILE* pipe = popen(("ls -1 '" + folder + "'").c_str(), "r");
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name(line);
        // Cuts the newline that fgets keeps at the end of each name.
        name.erase(name.find_last_not_of('\n') + 1);
        names.push_back(name);
    }
    if (pipe != nullptr) pclose(pipe);
    return names;
}

// Adds up the volumes of an image, however many there are, so that the growth between two sessions
// can be measured.
size_t FolderBytes(const std::string& folder)
{
    size_t total = 0;
    for (const std::string& name : Files(folder)) total += FileBytes(folder + "/" + name).size();
    return total;
}

// Opens a finished image for checking: the constructor reads the archive into memory, makes a data
// reader over it and imports the recorded property sets. Session and ObjectOf then find a set, and
// Data reads back the content that the set describes. The archive is given the address of bytes,
// which is declared before data and so is destroyed after the reader.
struct ReadImage {
    std::vector<uint8_t> bytes;  // the archive data
    std::unique_ptr<CRFramedImageDataReaderImp> data;
    CRInfosImporter sets{4096};
    CADynArray<uint32_t> sessions;

    explicit ReadImage(const std::string& path)
    {
        ImgStatus status;
        bytes = ReadAll(path, &status);
        EXPECT_EQ(status.code, 0u) << std::hex << status.code;
        // Every image is opened without its secret, encrypted ones too: the sets and sessions can
        // be read this way, and the key comes in only when Data reads an object's content.
        data.reset(CreateImageDataReader(&status, new MemoryArchive(&bytes), kNoKey));
        EXPECT_NE(data, nullptr) << std::hex << status.code;
        // If no reader could be made, sets and sessions stay empty, so Session and ObjectOf return
        // null and the tests stop at their null checks.
        if (data) ImportImageObjects(data.get(), &sets, data->GetCodingSettings(), &sessions);
    }
    // The sessions array holds indexes into sets; a session number past its end gives null.
    IRInfosRW* Session(size_t i) { return i < sessions.Count() ? sets.FindInfos(sessions.Items()[i]) : nullptr; }
    // The set imaged from the array index in the last session.
    IRInfosRW* ObjectOf(uint32_t arrayIndex, uint32_t skip = 0)
    {
        for (uint32_t i = 0; i < sets.GetObjectCount(); ++i) {
            IRInfosRW* set = sets.FindInfos(i);
            uint32_t original = 0;
            // The && chain counts skip down only on a set that matches. With skip 0 the first
            // match in import order is returned, with skip 1 the second, which is how the
            // differential test reaches the object of its second session.
            if (set != nullptr && QueryInfoDword(set, DI_IMG_ORG_ARR_IDX, original) && original == arrayIndex &&
                skip-- == 0)
                return set;
        }
        return nullptr;
    }
    // Reads the first size bytes of the object that a set describes. An object that is not found,
    // a reader that cannot be made and a short read all give an empty vector, so a comparison with
    // non-empty source data fails instead of crashing.
    std::vector<uint8_t> Data(IRInfos* set, const uint8_t key[40], uint64_t size)
    {
        uint32_t number = 0;
        EXPECT_TRUE(QueryInfoDword(set, DI_IMG_OBJ_NUM, number));
        ImageFrameLocation location{};
        uint8_t kind = 0;
        // The object may be stored under any of three index kinds, depending on how it was imaged.
        // The first kind found wins, since a nonzero kind stops further lookups.
        for (uint8_t k : {OBJ_INDEX_MAC, OBJ_INDEX_PLAIN, OBJ_INDEX_SPARSE})
            if (kind == 0 && data->LocateObject(number, k, &location)) kind = k;
        if (kind == 0) return {};
        ImgStatus status;
        std::unique_ptr<CRFramedObjectReader> reader(
            CreateFramedObjectReader(&status, data->GetArchive(), kind, location, key, false, kReaderNoLimit));
        if (!reader) return {};
        std::vector<uint8_t> out(size);
        if (reader->Read(out.data(), 0, uint32_t(size), &status) != size) return {};
        return out;
    }
};

// A copy of the marker cut in two by a volume boundary is not found, but the source repeats it
// every 512 bytes, so other copies in the same file still are.
bool HoldsMarker(const std::vector<uint8_t>& bytes)
{
    return std::search(bytes.begin(), bytes.end(), kMarker, kMarker + sizeof kMarker - 1) != bytes.end();
}

// Makes a builder for a new image over the array. A failure is recorded with EXPECT, because
// ASSERT cannot be used in a function that returns a value; callers then have to check for null
// themselves.
std::unique_ptr<CKsiImageBuilder> NewBuilder(Array& array, const std::string& path, uint64_t split)
{
    const std::u16string wide(path.begin(), path.end());
    ImageArchiveSettings settings;
    // The settings only point into wide, which lives until this function returns.
    settings.path = wide.c_str();
    settings.splitSize = split;
    ImgStatus status;
    std::unique_ptr<CKsiImageBuilder> builder(CreateImageBuilder(array.get(), settings, ImgFsMakeSettings{}, &status));
    EXPECT_NE(builder, nullptr) << std::hex << status.code;
    return builder;
}

// Builds the same two objects under five combinations of level, secret and volume size, then
// checks the files on disk, the password check and the data read back. Each case has a folder and
// an array of its own, so the folder holds that case's volumes and nothing else.
TEST(ImageBuilder, ImagesReadBackAtEveryLevelWithPasswordOrKeyInOneOrManyVolumes)
{
    struct Case {
        const char* what;
        uint32_t level;
        int secret;  // 0 none, 1 password, 2 key
        uint64_t split;
    } cases[] = {
        {"level 0", 0, 0, ~0ull},
        {"level 1, password", 1, 1, ~0ull},
        {"level 9, key", 9, 2, ~0ull},
        {"level 0, password, small volumes", 0, 1, 128 * 1024},
        {"level 1, small volumes", 1, 0, 100 * 1024},
    };
    // Two frames of 256 KiB, and two of which the last is partly filled.
    const std::vector<uint8_t> disk = SourceBytes(512 * 1024, 1);
    // 307712 bytes, which is 45568 more than one frame of 262144.
    const std::vector<uint8_t> volume = SourceBytes(300 * 1024 + 512, 2);
    uint8_t key[40];
    DeriveFrameKey("some key", -1, key);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchDir dir("image_builder");
        Array array;
        array.Add(disk, 16, u"Disk one");
        array.Add(volume, 17, u"Volume one");
        const std::string path = dir.File("image.qmi");
        auto builder = NewBuilder(array, path, c.split);
        ASSERT_NE(builder, nullptr);
        ASSERT_TRUE(SetLevelAndSecret(builder.get(), c.level, c.secret, kPassword, sizeof kPassword, key));
        ASSERT_TRUE(builder->SetDescription(u"nightly"));
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, 0, nullptr, nullptr, 0));
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, 1, nullptr, nullptr, 0));
        EXPECT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
        // A finished object stands at the upper end of the scale, 65535.
        EXPECT_EQ(builder->Progress()->GetOpProgress(), 0xFFFF);
        // The builder is destroyed before the files are listed and read, so the checks see what it
        // leaves behind.
        builder.reset();

        const std::vector<std::string> files = Files(dir.Path());
        // A split size of ~0ull leaves the image in one file. For small volumes a lower bound is
        // checked and not an exact count, since the count depends on how far the data is
        // compressed.
        if (c.split != ~0ull)
            EXPECT_GT(files.size(), 3u);
        else
            EXPECT_EQ(files.size(), 1u);
        // Of the five cases the first alone expects the marker. Level 0 with a password must hide
        // it by encryption alone, level 1 without a secret by compression alone.
        bool marker = false;
        for (const std::string& f : files) marker |= HoldsMarker(FileBytes(dir.File(f)));
        EXPECT_EQ(marker, c.secret == 0 && c.level == 0) << "only stored frames in the clear show the marker";

        ReadImage image(path);
        ASSERT_EQ(image.sessions.Count(), 1u);
        IRInfosRW* session = image.Session(0);
        ASSERT_NE(session, nullptr);
        const auto* pw = reinterpret_cast<const uint8_t*>(kPassword);
        if (c.secret == 1) {
            EXPECT_TRUE(CheckImagePassword(session, pw, sizeof kPassword));
            // The length 6 is five letters and the terminator, counted in the same way as for
            // kPassword.
            EXPECT_FALSE(CheckImagePassword(session, reinterpret_cast<const uint8_t*>("wrong"), 6));
            EXPECT_NE(session->GetInfoSize(DI_COMP_IMG_VERIFIER), 40u) << "never the key material itself";
        }
        uint8_t material[40];
        DeriveFrameKey(kPassword, sizeof kPassword, material);
        // A password case must read with the key material derived from the password, over the same
        // length as at build time. A key case reads with the very bytes given to the builder.
        const uint8_t* readKey = c.secret == 1 ? material : c.secret == 2 ? key : kNoKey;
        IRInfosRW* first = image.ObjectOf(0);
        IRInfosRW* second = image.ObjectOf(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(image.Data(first, readKey, disk.size()), disk);
        EXPECT_EQ(image.Data(second, readKey, volume.size()), volume);
        // The second object's set must also record how it was imaged: the flags given to
        // AddObject, and object type 1 for its full data, where the layout region test expects 3.
        uint32_t flags = 0, kind = 0;
        EXPECT_TRUE(QueryInfoDword(second, DI_OP_BACKUP_FLAGS, flags));
        EXPECT_EQ(flags, kImageItemAllData);
        EXPECT_TRUE(QueryInfoDword(second, DI_IMG_IO_OBJ_TYPE, kind));
        EXPECT_EQ(kind, 1u);
        if (c.secret != 0) {
            // Either outcome passes here: Data may return nothing or bytes that differ, as long as
            // the source does not come back without the secret.
            EXPECT_NE(image.Data(first, kNoKey, disk.size()), disk);
        }
    }
}

TEST(ImageBuilder, SettingsAndAddObjectRefuseWhatCannotBeImaged)
{
    testsupport::ScratchDir dir("image_builder");
    Array array;
    array.Add(SourceBytes(64 * 1024, 1), 16, u"Disk");
    array.Add({}, 17, u"Empty");
    auto builder = NewBuilder(array, dir.File("image.qmi"), ~0ull);
    ASSERT_NE(builder, nullptr);
    // A level above the range is lowered to 9, not refused.
    builder->SetCompressionLevel(12);
    EXPECT_EQ(builder->GetCompressionLevel(), 9u);
    EXPECT_FALSE(builder->AddObject(kImageItemAllData, 1, nullptr, nullptr, 0)) << "size 0";
    EXPECT_FALSE(builder->AddObject(kImageItemAllData, 5, nullptr, nullptr, 0)) << "no such object";
    EXPECT_FALSE(builder->AddObject(kImageItemLayoutRegions, 0, nullptr, u"scan.scn", 1)) << "a scan needs data";
    EXPECT_FALSE(builder->AddObject(0x61, 0, nullptr, nullptr, 0)) << "a required match without a base image";
    // An empty password is accepted even though nothing is set by it to protect the image.
    EXPECT_TRUE(builder->SetPassword(nullptr, 0));
    ImageOptions options;
    // Read from a builder whose options were never set, so this is the default snapshot mode.
    builder->GetImageOptions(&options);
    EXPECT_EQ(options.snapshotMode, 0xFFFFFFFFu);
}

// A volume that cannot be created (its folder went away after the builder
// was made) fails the build; the extended status carries the volume
// layer's details: its flags, the system error and the volume's path.
TEST(ImageBuilder, AVolumeThatCannotBeMadeLeavesItsDetailsInTheExtendedStatus)
{
    testsupport::ScratchDir dir("image_builder");
    Array array;
    array.Add(copy_test::Pattern(1 << 20, 9), 16, u"Disk");
    // The image gets a subfolder, so that it can be removed while the scratch folder itself stays.
    mkdir(dir.File("image").c_str(), 0700);
    const std::string path = dir.File("image/image.qmi");
    auto builder = NewBuilder(array, path, ~0ull);
    ASSERT_NE(builder, nullptr);
    ASSERT_TRUE(builder->AddObject(kImageItemAllData, 0, nullptr, nullptr, 0));
    // rmdir works on empty folders only, so files that the builder may already have made are
    // removed first.
    for (const std::string& name : Files(dir.File("image"))) std::remove(dir.File("image/" + name).c_str());
    ASSERT_EQ(rmdir(dir.File("image").c_str()), 0);
    const uint32_t state = builder->Build();
    EXPECT_NE(state, 0u);
    EXPECT_NE(state, 0x10000u);
    SImageErrorDetail detail{};
    // GetError returns the same state as Build and fills detail; the byte comparison below
    // requires GetErrorInfo to show the same record.
    EXPECT_EQ(builder->GetError(&detail), state);
    EXPECT_EQ(std::memcmp(&detail, builder->GetErrorInfo(), sizeof detail), 0);
    EXPECT_NE(detail.value1, 0) << "the volume layer's flags";
    EXPECT_NE(detail.value2, 0) << "the system error";
    // Searched for as a part of the text, because the folder in front of the name differs from run
    // to run.
    EXPECT_NE(std::u16string(detail.longText).find(u"image.qmi"), std::u16string::npos) << "the volume's path";
}

TEST(ImageBuilder, LayoutRegionsOfADiskAreImagedAsASparseObject)
{
    testsupport::ScratchDir dir("image_builder");
    Array array;
    const std::vector<uint8_t> disk = SourceBytes(3 << 20, 8);
    array.Add(disk, 16, u"Disk");
    // Regions after the head: one touching it, one apart, one long.
    const uint64_t regions[][2] = {{30000, 4096}, {1 << 20, 512}, {2 << 20, 600 * 1024}};
    // The property is a plain array of offset and length pairs, here three pairs or 48 bytes. It
    // is what kImageItemLayoutRegions makes the builder read instead of the whole disk.
    array.container->slots[0].infos->SetInfo(DI_PART_LAYOUT_REGS, CBufRef(regions, sizeof regions), 0, 0);
    auto builder = NewBuilder(array, dir.File("image.qmi"), ~0ull);
    ASSERT_TRUE(builder->AddObject(kImageItemLayoutRegions, 0, nullptr, nullptr, 0));
    ASSERT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
    builder.reset();
    ReadImage image(dir.File("image.qmi"));
    IRInfosRW* set = image.ObjectOf(0);
    ASSERT_NE(set, nullptr);
    uint32_t kind = 0;
    EXPECT_TRUE(QueryInfoDword(set, DI_IMG_IO_OBJ_TYPE, kind));
    EXPECT_EQ(kind, 3u);
    // The full disk size is asked for although only the regions were imaged; a sparse object reads
    // as zeros in between.
    const std::vector<uint8_t> back = image.Data(set, kNoKey, disk.size());
    ASSERT_EQ(back.size(), disk.size());
    // The head (63 sectors) merged with the region touching it, and the others.
    auto same = [&](uint64_t from, uint64_t length) {
        return std::equal(back.begin() + from, back.begin() + from + length, disk.begin() + from);
    };
    // The head ends at 63 * 512 = 32256, inside the region from 30000 to 34096, so the merged
    // range is 0 to 34096.
    EXPECT_TRUE(same(0, 34096));
    EXPECT_TRUE(same(1 << 20, 512));
    EXPECT_TRUE(same(2 << 20, 600 * 1024));
    // The source holds pattern bytes up to 1 MiB, where its zeros begin, so zeros read back here
    // show that the gap was not imaged.
    EXPECT_TRUE(std::all_of(back.begin() + 40000, back.begin() + (1 << 20), [](uint8_t b) { return b == 0; }))
        << "nothing between the regions";
}

// Images a disk in full, changes two blocks and appends a second session that compares against the
// first. The growth of the files shows that unchanged blocks were left out, and the read through
// the second session shows that they are still found.
TEST(ImageBuilder, DifferentialSessionAddsOnlyChangedBlocks)
{
    testsupport::ScratchDir dir("image_builder");
    Array array;
    std::vector<uint8_t> disk = SourceBytes(4 << 20, 5);
    array.Add(disk, 16, u"Disk");
    const std::string path = dir.File("image.qmi");
    {
        auto builder = NewBuilder(array, path, ~0ull);
        // The full session is written with a MAC for each block, which gives the comparison in the
        // second session something to match against.
        ASSERT_TRUE(builder->AddObject(kImageItemAllData | kImageItemMacPerBlock, 0, nullptr, nullptr, 0));
        ASSERT_EQ(builder->Build(), 0u);
    }
    // Measured after the builder's scope has ended, so the first session is complete on disk.
    const size_t fullSize = FolderBytes(dir.Path());
    // Change two 256 KiB blocks.
    array.Io(0)->data[300000] ^= 0xFF;
    // Byte 300000 lies in block 1 and byte 3000000 in block 11, which starts at 2883584, so the
    // two flips fall into different blocks of the sixteen.
    array.Io(0)->data[3000000] ^= 0xFF;
    // The expected content follows the change, since the last check compares with the disk as it
    // is now.
    disk = array.Io(0)->data;
    {
        const std::u16string wide(path.begin(), path.end());
        ImageArchiveSettings settings;
        settings.path = wide.c_str();
        settings.appendToExisting = true;
        ImgStatus status;
        std::unique_ptr<CKsiImageBuilder> builder(
            CreateImageBuilder(array.get(), settings, ImgFsMakeSettings{}, &status));
        ASSERT_NE(builder, nullptr) << std::hex << status.code;
        EXPECT_FALSE(builder->SetPassword(kPassword, sizeof kPassword)) << "only a new image takes a password";
        ASSERT_TRUE(builder->AddObject(
            kImageItemAllData | kImageItemMatchBase | kImageItemMacCompareBase | kImageItemMatchRequired, 0, nullptr,
            nullptr, 0));
        ASSERT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
    }
    const size_t grown = FolderBytes(dir.Path()) - fullSize;
    EXPECT_LT(grown, 3u * 262144 + 64 * 1024) << "two blocks and the records, not the whole disk";
    // The lower bound is 262144, half the size of the two blocks, which leaves room for them to be
    // stored compressed.
    EXPECT_GT(grown, 2u * 262144 / 2);
    ReadImage image(path);
    EXPECT_EQ(image.sessions.Count(), 2u);
    // Both sessions hold a set for array index 0, so one match is skipped to reach the later one.
    IRInfosRW* latest = image.ObjectOf(0, 1);
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(image.Data(latest, kNoKey, disk.size()), disk);
}

TEST(ImageBuilder, CommandsSeeTheirVariablesAndFailuresOrCancelsStopTheBuild)
{
    testsupport::ScratchDir dir("image_builder");
    Array array;
    array.Add(SourceBytes(256 * 1024, 1), 16, u"Disk");
    const std::string envFile = dir.File("env.txt");
    // Pads the line with zeros to 255 units, so copying it into an option field also overwrites
    // whatever text stood there and ends the new text.
    auto Command = [](const std::string& line) {
        std::u16string out(line.begin(), line.end());
        out.resize(255);
        return out;
    };
    // The counter behind O_CALLBACK_UID runs across builds, so it is reset to make the first build
    // below use 1.
    ResetImageCallbackCounterForTest();
    {
        mkdir(dir.File("a").c_str(), 0700);
        auto builder = NewBuilder(array, dir.File("a/image.qmi"), ~0ull);
        ASSERT_NE(builder, nullptr);
        ImageOptions options;
        // The options are read, changed and set back as a whole, so the fields not touched here
        // keep their values.
        builder->GetImageOptions(&options);
        const std::u16string pre = Command("/bin/sh -c \"env > " + envFile + ".pre\"");
        const std::u16string post = Command("/bin/sh -c \"env > " + envFile + ".post\"");
        std::copy(pre.begin(), pre.end(), options.preCommand);
        std::copy(post.begin(), post.end(), options.postCommand);
        builder->SetImageOptions(options);
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, 0, nullptr, nullptr, 0));
        EXPECT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
        const std::vector<uint8_t> preEnv = FileBytes(envFile + ".pre");
        const std::vector<uint8_t> postEnv = FileBytes(envFile + ".post");
        const std::string before(preEnv.begin(), preEnv.end()), after(postEnv.begin(), postEnv.end());
        // Both commands of one build see the same number, and the stage tells them apart. The
        // newline in the searched text makes the match cover the whole value, so 10 would not pass
        // for 1.
        EXPECT_NE(before.find("O_CALLBACK_UID=1\n"), std::string::npos) << before;
        EXPECT_NE(before.find("O_CALLBACK_STAGE=BEFORE_BACKUP\n"), std::string::npos);
        EXPECT_NE(after.find("O_CALLBACK_UID=1\n"), std::string::npos);
        EXPECT_NE(after.find("O_CALLBACK_STAGE=AFTER_BACKUP\n"), std::string::npos);
    }
    // A failing pre-command: no image.
    {
        mkdir(dir.File("b").c_str(), 0700);
        auto builder = NewBuilder(array, dir.File("b/image.qmi"), ~0ull);
        ImageOptions options;
        builder->GetImageOptions(&options);
        const std::u16string pre = Command("/bin/sh -c \"exit 1\"");
        std::copy(pre.begin(), pre.end(), options.preCommand);
        builder->SetImageOptions(options);
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, 0, nullptr, nullptr, 0));
        // The command's exit code of 1 is enough to end the build before an image is left in the
        // folder.
        EXPECT_EQ(builder->Build(), kStatusImageCommandFailed);
        builder.reset();
        EXPECT_TRUE(Files(dir.File("b")).empty());
    }
    // A hanging pre-command is ended by Cancel.
    {
        mkdir(dir.File("c").c_str(), 0700);
        auto builder = NewBuilder(array, dir.File("c/image.qmi"), ~0ull);
        ImageOptions options;
        builder->GetImageOptions(&options);
        // The command would run for 600 seconds, far beyond the 10 allowed below, so a build that
        // merely waited for it would fail the test.
        const std::u16string pre = Command("/bin/sh -c \"sleep 600\"");
        std::copy(pre.begin(), pre.end(), options.preCommand);
        builder->SetImageOptions(options);
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, 0, nullptr, nullptr, 0));
        // Timed from the cancel, not from the start of the command's shell.
        std::chrono::steady_clock::time_point canceled;
        std::thread canceler([&] {
            // The pause gives Build time to start the command, so the cancel meets it while it is
            // running.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            canceled = std::chrono::steady_clock::now();
            builder->Progress()->Cancel();
        });
        EXPECT_EQ(builder->Build(), kStatusImageCanceled);
        const auto ended = std::chrono::steady_clock::now();
        // The join comes before canceled is read, because the other thread writes it; ended is
        // taken earlier, so the wait for the thread is not counted.
        canceler.join();
        EXPECT_LT(ended - canceled, std::chrono::seconds(10));
    }
}

TEST(ImageBuilder, CancelInTheSecondObjectDeletesTheVolumes)
{
    testsupport::ScratchDir dir("image_builder");
    Array array;
    for (int i = 0; i < 3; ++i) array.Add(SourceBytes(2 << 20, uint32_t(i)), 16, u"Disk");
    // The second object's reads from 1 MiB on wait (for writes to an
    // object nobody writes), so the cancel lands while it is imaged.
    copy_test::CTestIo never(std::vector<uint8_t>(1));
    // The hold begins halfway through the object's 2 MiB, so the build is already under way in
    // this object when it stops.
    array.Io(1)->holdReadAt = 1 << 20;
    array.Io(1)->holdTarget = &never;
    array.Io(1)->holdWrites = 1;
    mkdir(dir.File("image").c_str(), 0700);
    // With volumes of 512 KiB and objects of 2 MiB the image can spread over several files before
    // the cancel, and all of them have to go.
    auto builder = NewBuilder(array, dir.File("image/image.qmi"), 512 * 1024);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(builder->AddObject(kImageItemAllData, i, nullptr, nullptr, 0));
    // The post-backup command still runs.
    ImageOptions options;
    builder->GetImageOptions(&options);
    const std::string line = "/bin/sh -c \"echo ran > " + dir.File("post.txt") + "\"";
    // Writes the line's own characters and no more; the rest of the field keeps what
    // GetImageOptions returned.
    std::copy(line.begin(), line.end(), options.postCommand);
    builder->SetImageOptions(options);
    // Object indexes count from 0, so an index of 1 means that the second object has begun and the
    // first is done. Polling for it avoids a fixed delay that could cancel too early.
    std::thread canceler([&] {
        while (builder->Progress()->ObjectIndex() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        builder->Progress()->Cancel();
    });
    // Created before Build so that the message logged when the build fails is captured.
    drive_test::LogCapture log;
    EXPECT_EQ(builder->Build(), kStatusImageCanceled);
    canceler.join();
    const std::u16string* line49415 = log.Find(u"Unable to build image file: ");
    ASSERT_NE(line49415, nullptr) << "message 49415 is logged";
    EXPECT_NE(line49415->find(u"Temporary image files were deleted."), std::u16string::npos);
    // The index still stands at the second object, so the third was never begun.
    EXPECT_EQ(builder->Progress()->ObjectIndex(), 1u);
    builder.reset();
    EXPECT_TRUE(Files(dir.File("image")).empty()) << "the created volumes are deleted";
    // The echo writes "ran" and a newline, 4 bytes, which shows that the command ran despite the
    // cancel.
    EXPECT_EQ(FileBytes(dir.File("post.txt")).size(), 4u);
}

}  // namespace
