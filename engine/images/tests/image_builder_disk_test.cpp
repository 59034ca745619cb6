// The image builder over a real drive array: a disk made by sfdisk with a
// FAT, an ext2 and an NTFS volume (mkfs.vfat + mtools, mke2fs -d, mkntfs +
// ntfscp), added as a drive and imaged with its partitions; the images are
// opened again through the image computer (or, with a frame key, through
// the framed image data) and read as the source. Also: read errors of a
// drive object with simulated bad sectors reaching the builder's hook, the
// commands' volume variables, and a computer's snapshot service.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drives/computer_generic.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_template.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/tests/copy_test_support.h"
#include "engine/drives/volume_snapshots.h"
#include "engine/images/archive_reader.h"
#include "engine/images/framed_image_data_factories.h"
#include "engine/images/framed_object_reader.h"
#include "engine/images/gost.h"
#include "engine/images/image_builder.h"
#include "engine/images/image_objects_import.h"
#include "engine/images/images_library.h"
#include "engine/images/img_file_sets.h"
#include "engine/images/tests/archive_test_support.h"
#include "engine/images/tests/made_disk_fixture.h"
#include "engine/images/tests/memory_archive.h"
#include "engine/io/io_hook.h"
#include "engine/io/irio_bitmaped.h"
#include "engine/io/os_file.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/trace_flags.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/scan/tests/tool_support.h"
#include "testsupport/scratch_dir.h"

using namespace img_test;
using img_disk_test::Sha256;
using img_disk_test::ReadEntry;
using img_disk_test::Shell;

namespace {

// Partition starts and lengths below are counted in these sectors, while offsets in source and in
// DI_PART_PAR_OFS are bytes, so a start has to be multiplied by this before the two are compared.
constexpr uint64_t kSector = 512;
// Partitions in sectors: FAT16 (3 MiB, clusters of a sector: FAT16's
// fewest clusters), ext2 (1 MiB), NTFS (2 MiB), and a MiB after them.
constexpr uint64_t kPartStart[3] = {2048, 8192, 10240};
// The partitions touch: 2048 + 6144 = 8192 and 8192 + 2048 = 10240. The last one ends at 10240 +
// 4096 = 14336, which leaves 2048 of the disk's 16384 sectors free. A change to one length has to
// move the later starts too.
constexpr uint64_t kPartSectors[3] = {6144, 2048, 4096};
constexpr uint64_t kDiskSize = 8ull << 20;
// Searches use sizeof kMarker - 1, so that the terminating zero, which the text file does not
// hold, is not looked for.
const char kMarker[] = "QUILLMEND-PLAINTEXT-MARKER";
// Handed to SetLevelAndSecret with its terminator (sizeof gives 8). The first test opens the image
// with the literal u"letmein", which has to stay equal to this.
const char kPassword[] = "letmein";
// Indexed like kPartStart: entry p is the OS volume standing for partition p. The command test
// spells out names and Windows names literally, so changes here have to be made there as well.
const char16_t* const kVolumeNames[3] = {u"VOL_FAT", u"VOL_EXT", u"VOL_NTFS"};
const char16_t* const kVolumeGuids[3] = {u"\\\\?\\Volume{00000001-0000-0000-0000-000000000000}\\",
                                         u"\\\\?\\Volume{00000002-0000-0000-0000-000000000000}\\",
                                         u"\\\\?\\Volume{00000003-0000-0000-0000-000000000000}\\"};

// Gives an empty vector when the file can't be opened, which callers notice by size or by a
// missing marker rather than by a status.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // ftell answers -1 on failure; the clamp turns that into an empty buffer instead of a huge
        // size.
        bytes.resize(size_t(std::max<long>(std::ftell(file), 0)));
        std::rewind(file);
        // The second resize cuts the buffer to what fread delivered, so a short read leaves no
        // zero bytes at the end that the file does not have.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    }
    std::fclose(file);
    return bytes;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::string listing = scan_tests::RunTool("ls -1 '" + folder + "'");
    for (size_t at = 0; at < listing.size();) {
        const size_t end = listing.find('\n', at);
        // For a last line without a newline, end is npos; the count end - at is then very large
        // and substr stops at the end of the text. The next statement moves to listing.size(),
        // which ends the loop.
        names.push_back(listing.substr(at, end - at));
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return names;
}

// Finds the marker only when it lies whole in this one buffer. One cut in two by the border
// between two image files is missed, which matters little with 2000 copies in each volume.
bool HoldsMarker(const std::vector<uint8_t>& bytes)
{
    return memmem(bytes.data(), bytes.size(), kMarker, sizeof kMarker - 1) != nullptr;
}

// Widens byte by byte, which is right for ASCII only: a UTF-8 sequence would become several wrong
// code units.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A null object and an object without DI_NAME both give an empty string, so a search by a real
// name passes over them.
std::u16string NameOf(IRInfos* infos)
{
    CWideCharArray text;
    return infos != nullptr && ReadStringProperty(text, infos, DI_NAME) ? std::u16string(text.ItemAt(0)) : u"";
}

void SetText(IRInfosRW* infos, InfoId id, const std::u16string& text)
{
    // The length is in bytes and counts the terminating zero: "Disk" is stored as (4 + 1) * 2 = 10
    // bytes.
    infos->SetInfo(id, CBufRef(const_cast<char16_t*>(text.c_str()), uint32_t((text.size() + 1) * 2)), 0, 0);
}

// The disk: three partitions with a file holding the marker in each, made
// once for the suite (the tests only read it).
struct DiskFixture : img_disk_test::MadeDiskFixture<DiskFixture> {
    // An ordinary member, so each test gets its own output folder, while the made disk lives in
    // static members shared by the suite.
    testsupport::ScratchDir dir{"imgdisk"};
    static constexpr const char* kDiskName = "imgdisk-source";
    static constexpr uint64_t kDiskSize = ::kDiskSize;
    static constexpr const char* kToolsNeeded =
        "sfdisk, dosfstools, mtools, e2fsprogs, ntfs-3g and sleuthkit are needed under CI";
    static constexpr const char* kToolsMissing = "sfdisk, dosfstools, mtools, e2fsprogs, ntfs-3g or sleuthkit missing";

    static bool HaveTools()
    {
        return std::system("command -v sfdisk mkfs.vfat mcopy mke2fs mkntfs ntfscp blkls >/dev/null 2>&1") == 0;
    }
    // Runs the steps in order and stops at the first that fails. It sets the shared disk path and
    // source bytes, which the tests, Partition and Digest then rely on.
    static bool MakeDisk()
    {
        const testsupport::ScratchDir& made = *diskDir;
        disk = made.File("disk.img");
        const std::string d = "'" + disk + "'";
        std::string text;
        // A line is 33 characters plus the digits of its number, which makes 72,890 bytes in all.
        // That is 143 sectors, enough to put well over 100 used clusters into the FAT volume.
        for (int i = 0; i < 2000; ++i) text += std::string(kMarker) + " line " + std::to_string(i) + "\n";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before a shell step copies it. The partition table below is written in the same way.
        std::ofstream(made.File("marker.txt")) << text;
        std::string table = "label: dos\n";
        // The partition types sfdisk is given, in the order of kPartStart: FAT16, Linux, NTFS.
        const char* types[3] = {"6", "83", "7"};
        for (int i = 0; i < 3; ++i)
            table += "start=" + std::to_string(kPartStart[i]) + ", size=" + std::to_string(kPartSectors[i]) +
                     ", type=" + types[i] + "\n";
        std::ofstream(made.File("table.txt")) << table;
        // mtools takes a byte offset after "@@": 2048 * 512 = 1048576 for the FAT partition.
        const std::string fat = d + "@@" + std::to_string(kPartStart[0] * kSector);
        // NTFS is made in a file of its own because ntfscp is given a volume, not a volume at an
        // offset within a disk. The finished file is copied into its partition last.
        const std::string ntfs = made.File("ntfs.img");
        // The tools count differently. mkfs.vfat takes its offset in sectors but its size in KiB
        // (6144 / 2 = 3072); mke2fs takes the offset in bytes (8192 * 512 = 4194304) and a size of
        // 1024k; mkntfs -p is the start sector. The table is written before the volumes so that
        // they go into a partitioned disk. dd needs conv=notrunc: without it the disk would end
        // after the NTFS partition, at 14336 * 512 = 7340032 bytes, and the size check below would
        // fail.
        for (const std::string& step :
             {"mkdir -p '" + made.File("ext") + "' && cp '" + made.File("marker.txt") + "' '" + made.File("ext") + "/'",
              "truncate -s " + std::to_string(kDiskSize) + " " + d,
              "sfdisk " + d + " < '" + made.File("table.txt") + "'",
              "mkfs.vfat -F 16 -s 1 --offset " + std::to_string(kPartStart[0]) + " " + d + " " +
                  std::to_string(kPartSectors[0] / 2),
              "mmd -i " + fat + " ::/docs", "mcopy -i " + fat + " '" + made.File("marker.txt") + "' ::/docs/",
              "mke2fs -q -F -t ext2 -d '" + made.File("ext") + "' -E offset=" +
                  std::to_string(kPartStart[1] * kSector) + " " + d + " " + std::to_string(kPartSectors[1] / 2) + "k",
              "truncate -s " + std::to_string(kPartSectors[2] * kSector) + " '" + ntfs + "'",
              "mkntfs -q -F -Q -p " + std::to_string(kPartStart[2]) + " '" + ntfs + "'",
              "ntfscp '" + ntfs + "' '" + made.File("marker.txt") + "' marker.txt",
              "dd if='" + ntfs + "' of=" + d + " bs=512 seek=" + std::to_string(kPartStart[2]) +
                  " conv=notrunc status=none"})
            if (Shell(step) != 0) return false;
        source = ReadFile(disk);
        // A disk cut short or grown by one of the tools is refused here, before a test compares
        // digests with it.
        return source.size() == kDiskSize;
    }
    void SetUp() override
    {
        MadeDiskFixture::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp, so it has to
        // be looked for here. Otherwise the loop below would read partitions of a disk that was
        // not made.
        if (IsSkipped() || HasFatalFailure()) return;
        // The check that enciphered images don't show the marker means something only if the
        // source volumes do show it, uncompressed and in one piece.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(HoldsMarker(Partition(i))) << i;
    }

    // Returns a copy cut out of source, so it may be called only once the disk is made. Partition
    // 2, for example, is bytes 5242880 up to 7340032.
    static std::vector<uint8_t> Partition(int i)
    {
        const auto begin = source.begin() + int64_t(kPartStart[i] * kSector);
        return std::vector<uint8_t>(begin, begin + int64_t(kPartSectors[i] * kSector));
    }
    static std::string Digest(int object)  // -1 the disk, else a partition
    {
        if (object < 0) return Sha256(source.data(), source.size());
        const std::vector<uint8_t> bytes = Partition(object);
        return Sha256(bytes.data(), bytes.size());
    }
};

// The disk added to a drive array as a drive, its partitions enumerated by
// the array, and an OS volume (named, with a Windows volume name) equal to
// each partition.
struct SourceArray {
    if_ptr<IRDriveArray> array;
    // Stays -1 when the disk could not be opened or added. The tests assert on it, as a
    // constructor has no result to give them.
    int32_t diskIndex = -1;
    // Index in the array of the partition object starting at kPartStart[p], or -1 if the array did
    // not enumerate it.
    int32_t parts[3] = {-1, -1, -1};
    // Index in the array of the OS volume tied to partition p; they stay -1 when the constructor
    // is called with partitions false.
    int32_t volumes[3] = {-1, -1, -1};

    // kind 1: the disk as an OS file, 16: as a drive object.
    SourceArray(const std::string& path, uint32_t kind, bool partitions = true)
    {
        RegisterDrivesLibrary();
        RegisterImagesLibrary();
        array.attach(CreateDriveArray());
        if_ptr<IRInfosRW> definition;
        // The kind also decides the name under which the disk is later found in the image: its
        // path for kind 1, "Disk" for the drive object.
        if (kind == 1) {
            definition.attach(OpenImageFileObject(nullptr, Wide(path).c_str(), kImageOpenPlainFile, 0, nullptr));
        } else {
            definition.attach(CreateObjInfos(16, 0, u"Disk"));
            SetText(definition.get(), DI_OS_OBJ_NAME, Wide(path));
            const uint32_t mode = 1;
            SetInfoDword(definition.get(), DI_ACCESS_MODE, &mode);
        }
        EXPECT_TRUE(definition);
        // EXPECT only records the failure and goes on, so the null definition has to be left by
        // hand.
        if (!definition) return;
        uint32_t status = 0;
        diskIndex = array->SetDrive(definition.get(), -1, &status);
        EXPECT_GE(diskIndex, 0) << std::hex << status;
        // Adding the disk made the array enumerate its partitions. They are recognised by their
        // byte offset, not by their position in the array: 4194304, for example, is 8192 * 512 and
        // so partition 1. Objects without that property, such as the disk itself, are passed over.
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            uint64_t offset = 0;
            if (!QueryInfoQword(infos.get(), DI_PART_PAR_OFS, offset)) continue;
            for (int p = 0; p < 3; ++p)
                if (offset == kPartStart[p] * kSector) parts[p] = int32_t(i);
        }
        for (int p = 0; p < 3 && partitions; ++p) {
            EXPECT_GE(parts[p], 0) << "partition " << p << " enumerated";
            if_ptr<IRInfosRW> volume(CreateObjInfos(17, 0, kVolumeNames[p]));
            SetText(volume.get(), DI_NT_VOL_NAME, kVolumeGuids[p]);
            // Index -1 asks the array to append the volume; the index it chose is returned.
            volumes[p] = array->SetDrive(volume.get(), -1, &status);
            if_ptr<IRInfosRW> part(static_cast<IRInfosRW*>(array->GetObject(nullptr, parts[p], IID_IRInfosRW)));
            if (!part) continue;
            // The partition is told which array index holds its equal volume. Through this link an
            // imaged partition gets the volume's name and the build's commands get its Windows
            // name, so the line after the setting checks that the array follows it.
            const uint32_t equal = uint32_t(volumes[p]);
            part->SetInfo(DI_EQUALS, CBufRef(const_cast<uint32_t*>(&equal), 4), 0, 0);
            EXPECT_EQ(FindEqualDriveOfType(array.get(), parts[p]), volumes[p]);
        }
    }
};

// Reports a failed creation with its status but still returns the null pointer, so callers assert
// on it again before use.
std::unique_ptr<CKsiImageBuilder> NewBuilder(IRDriveArray* array, const std::string& path, uint64_t split)
{
    // settings.path is a bare pointer into this string, so the string has to be a named local that
    // lives until CreateImageBuilder has returned.
    const std::u16string wide = Wide(path);
    ImageArchiveSettings settings;
    settings.path = wide.c_str();
    settings.splitSize = split;
    ImgStatus status;
    if_ptr<IRIfsContainer> container(static_cast<IRIfsContainer*>(array->QueryInterface(IID_IRIfsContainer)));
    std::unique_ptr<CKsiImageBuilder> builder(
        CreateImageBuilder(container.get(), settings, ImgFsMakeSettings{}, &status));
    EXPECT_NE(builder, nullptr) << std::hex << status.code;
    return builder;
}

// The image opened as a computer in a new drive array, with a password
// (the account of the image file) or without.
struct OpenedImage {
    if_ptr<IRDriveArray> array;
    // Index of the image's computer in the array; negative when the array refused the image, in
    // which case status holds the reason.
    int32_t computer = -1;
    uint32_t status = 0;

    OpenedImage(const std::string& path, const char16_t* password)
    {
        RegisterDrivesLibrary();
        RegisterImagesLibrary();
        array.attach(CreateDriveArray());
        if_ptr<IRInfosRW> infos(OpenImageFileObject(nullptr, Wide(path).c_str(), kImageOpenDetect, 0, nullptr));
        EXPECT_TRUE(infos);
        if (!infos) return;
        // The password has to be on the object before SetDrive, because that call opens the image
        // and answers kStatusInvalidPassword when it is missing or wrong.
        if (password != nullptr) SetText(infos.get(), DI_COMP_ACCOUNT, password);
        computer = array->SetDrive(infos.get(), -1, &status);
    }
    // Returns the first object of that name, or -1. The computer is left out so that its own name
    // can't be taken for that of an imaged object.
    int32_t Find(const std::u16string& name)
    {
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            if (int32_t(i) != computer && NameOf(infos.get()) == name) return int32_t(i);
        }
        return -1;
    }
};

// The image read through the framed image data: objects by their original
// drive index, read with a frame key.
struct KeyedImage {
    // Declared before data, so it is destroyed after the reader, whose archive was given the
    // address of this vector.
    std::vector<uint8_t> bytes;
    std::unique_ptr<CRFramedImageDataReaderImp> data;
    CRInfosImporter sets{4096};
    CADynArray<uint32_t> sessions;

    KeyedImage(const std::string& path, const uint8_t key[40])
    {
        ImgStatus status;
        bytes = ReadAll(path, &status);
        EXPECT_EQ(status.code, 0u) << std::hex << status.code;
        data.reset(CreateFramedImageDataReader(&status, new MemoryArchive(&bytes), key));
        EXPECT_NE(data, nullptr) << std::hex << status.code;
        // Without a reader nothing is imported: sets stays empty and Object finds nothing.
        if (data) ImportImageObjects(data.get(), &sets, data->GetCodingSettings(), &sessions);
    }
    // Finds the object by the index it had in the source array, then reads it whole. An object
    // that is absent, can't be located or is read short gives an empty vector.
    std::vector<uint8_t> Object(uint32_t arrayIndex, const uint8_t key[40])
    {
        for (uint32_t i = 0; i < sets.GetObjectCount(); ++i) {
            IRInfosRW* set = sets.FindInfos(i);
            // Two different numbers: original is the drive's index in the array it was imaged
            // from, number is the object's number inside the image. The caller knows the first;
            // LocateObject needs the second.
            uint32_t original = 0, number = 0;
            uint64_t size = 0;
            if (set == nullptr || !QueryInfoDword(set, DI_IMG_ORG_ARR_IDX, original) || original != arrayIndex ||
                !QueryInfoDword(set, DI_IMG_OBJ_NUM, number) || !QueryInfoQword(set, DI_SIZE, size))
                continue;
            ImageFrameLocation location{};
            if (!data->LocateObject(number, OBJ_INDEX_PLAIN, &location)) return {};
            ImgStatus status;
            std::unique_ptr<CRFramedObjectReader> reader(CreateFramedObjectReader(
                &status, data->GetArchive(), OBJ_INDEX_PLAIN, location, key, false, kReaderNoLimit));
            if (!reader) return {};
            std::vector<uint8_t> out(size);
            // One call reads the whole object, so its size has to fit 32 bits; the largest here is
            // the 8 MiB disk.
            if (reader->Read(out.data(), 0, uint32_t(size), &status) != size) return {};
            return out;
        }
        return {};
    }
};

// Builds one image per case from the same source array, then checks the number of files, the
// visibility of the marker, the refusal of a missing or wrong password, and the digests of the
// disk and its partitions.
TEST_F(DiskFixture, TheDiskAndItsVolumesReadBackThroughTheImageComputer)
{
    struct Case {
        const char* what;
        uint32_t level;
        int secret;  // 0 none, 1 password, 2 frame key
        // The size at which the image is split into further files; ~0ull keeps it in one, as the
        // file count below expects.
        uint64_t split;
    } cases[] = {
        {"level 0", 0, 0, ~0ull},
        {"level 1, password, small volumes", 1, 1, 64 * 1024},
        {"level 9, password", 9, 1, ~0ull},
        {"level 1, key, small volumes", 1, 2, 64 * 1024},
    };
    uint8_t key[40];
    DeriveFrameKey("a frame key", -1, key);
    SourceArray sources(disk, 1);
    ASSERT_GE(sources.diskIndex, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the listing holds the files of this image and
        // nothing from the case before.
        testsupport::ScratchDir out("imgdiskout");
        const std::string path = out.File("image.qmi");
        auto builder = NewBuilder(sources.array.get(), path, c.split);
        ASSERT_NE(builder, nullptr);
        ASSERT_TRUE(SetLevelAndSecret(builder.get(), c.level, c.secret, kPassword, sizeof kPassword, key));
        // The disk and its partitions are separate objects of one image, so the partitions' bytes
        // are imaged twice and checked both ways.
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, uint32_t(sources.diskIndex), nullptr, nullptr, 0));
        for (int p = 0; p < 3; ++p)
            ASSERT_TRUE(builder->AddObject(kImageItemAllData, uint32_t(sources.parts[p]), nullptr, nullptr, 0));
        ASSERT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
        // From here on the case looks only at what was written to the files; the builder that
        // wrote them is gone.
        builder.reset();

        const std::vector<std::string> files = FilesIn(out.Path());
        EXPECT_EQ(files.size() > 1, c.split != ~0ull);
        bool marker = false;
        for (const std::string& f : files) marker |= HoldsMarker(ReadFile(out.File(f)));
        // The one case without a secret is also the one with level 0, so its marker has to be
        // readable. A case with compression and no secret would not fit this expectation, since
        // compression can hide the marker as well.
        EXPECT_EQ(marker, c.secret == 0) << "no data frame of an enciphered image holds the plain text";

        if (c.secret == 2) {
            // A frame key is no password: the image data is read with it.
            KeyedImage image(path, key);
            EXPECT_EQ(Sha256(image.Object(uint32_t(sources.diskIndex), key).data(), kDiskSize), Digest(-1));
            for (int p = 0; p < 3; ++p) {
                const std::vector<uint8_t> bytes = image.Object(uint32_t(sources.parts[p]), key);
                EXPECT_EQ(Sha256(bytes.data(), bytes.size()), Digest(p)) << p;
            }
            continue;
        }
        if (c.secret == 1) {
            // With no password the image is refused with the same status as with a wrong one, so a
            // caller can ask for a password on that status.
            OpenedImage locked(path, nullptr);
            EXPECT_EQ(locked.computer, -1);
            EXPECT_EQ(locked.status, kStatusInvalidPassword) << std::hex << locked.status;
            OpenedImage wrong(path, u"letmeout");
            EXPECT_EQ(wrong.status, kStatusInvalidPassword) << std::hex << wrong.status;
        }
        OpenedImage opened(path, c.secret == 1 ? u"letmein" : nullptr);
        ASSERT_GE(opened.computer, 0) << std::hex << opened.status;
        // The disk was added as a plain file, so its name in the image is the path of the source
        // file.
        const int32_t diskObject = opened.Find(Wide(disk));
        ASSERT_GE(diskObject, 0);
        const std::vector<uint8_t> whole = ReadEntry(opened.array.get(), diskObject);
        EXPECT_EQ(Sha256(whole.data(), whole.size()), Digest(-1));
        for (int p = 0; p < 3; ++p) {
            const int32_t object = opened.Find(kVolumeNames[p]);
            ASSERT_GE(object, 0) << "the partition carries its volume's name";
            const std::vector<uint8_t> bytes = ReadEntry(opened.array.get(), object);
            EXPECT_EQ(Sha256(bytes.data(), bytes.size()), Digest(p)) << p;
        }
    }
}

// The FAT volume imaged with the used-cluster map The Sleuth Kit gives for
// it: the image holds data for exactly the sectors blkls -a lists, and
// reads as the source there.
TEST_F(DiskFixture, AUsedClusterImageHoldsExactlyTheBlocksBlklsLists)
{
    // Partition 0 is 3 MiB, which makes 3145728 / 512 = 6144 units of one sector.
    const std::vector<uint8_t> volume = Partition(0);
    const std::string listing =
        scan_tests::RunTool("blkls -a -l -o " + std::to_string(kPartStart[0]) + " '" + disk + "' 2>/dev/null");
    const uint64_t units = volume.size() / kSector;
    std::vector<bool> used(units, false);
    size_t listed = 0;
    for (size_t at = 0; at < listing.size();) {
        // The last line may lack its newline; find then gives npos and min brings the end back to
        // the size of the text.
        const size_t end = std::min(listing.find('\n', at), listing.size());
        const std::string line = listing.substr(at, end - at);
        at = end + 1;
        // Passes over the header lines of the listing. Its "addr|alloc" line contains "|a" too and
        // would otherwise be counted as block 0.
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        const unsigned long long block = std::strtoull(line.c_str(), nullptr, 10);
        // "37|a" marks sector 37 as used. Lines not marked allocated are left out, as are blocks
        // past the end of the partition, which have no place in the map.
        if (line.find("|a") == std::string::npos || block >= units) continue;
        used[block] = true;
        ++listed;
    }
    // Guards against a listing that failed or was misread: with next to nothing listed, the
    // comparisons below would prove little. marker.txt alone takes 143 sectors.
    ASSERT_GT(listed, 100u);
    ASSERT_LT(listed, units / 2) << "most of the volume is free";

    // The volume offering the map, in a drive list of its own.
    auto* io = new copy_test::CTestIo(volume);
    io->unitSize = uint32_t(kSector);
    io->usedUnits = used;
    // The least a drive list can be for the builder: one drive at index 0, offering its data and
    // its properties.
    struct List final : public CTRObjWithIfs<IRIfsContainer> {
        IRIO* io = nullptr;
        IRInfosRW* infos = nullptr;
        // Releases both members without a null check, so they have to be set before the list is
        // let go.
        ~List() override
        {
            io->Release();
            infos->Release();
        }
        IRInterface* GetInterface(InterfaceId id) noexcept override
        {
            return id == IID_IRIfsContainer ? PartOf<IRIfsContainer>() : CRObj::GetInterface(id);
        }
        uint32_t GetCount() noexcept override { return 1; }
        // Each successful answer carries a reference of its own, which the receiver releases; the
        // list keeps the ones it holds. Other indexes and other interfaces give null.
        IRInterface* GetObject(void*, int32_t index, InterfaceId id) noexcept override
        {
            if (index != 0) return nullptr;
            if (id == IID_IRIO) return io->AddRefInterface(io);
            return id == IID_IRInfos || id == IID_IRInfosRW ? infos->QueryInterface(id) : nullptr;
        }
        int32_t SetObject(IRInterface*, int32_t, uint32_t) noexcept override { return -1; }
    };
    auto* list = new List();
    list->io = io;
    list->infos = CreateObjInfos(17, 0, u"FAT volume");
    const uint64_t size = volume.size();
    // The size property is the volume's 3145728 bytes, passed as a 64-bit value.
    list->infos->SetInfo(DI_SIZE, CBufRef(const_cast<uint64_t*>(&size), 8), 0, 0);
    const std::string path = dir.File("used/image.qmi");
    ASSERT_EQ(0, Shell("mkdir -p '" + dir.File("used") + "'"));
    {
        const std::u16string wide = Wide(path);
        ImageArchiveSettings settings;
        settings.path = wide.c_str();
        ImgStatus status;
        std::unique_ptr<CKsiImageBuilder> builder(CreateImageBuilder(list, settings, ImgFsMakeSettings{}, &status));
        ASSERT_NE(builder, nullptr);
        builder->SetCompressionLevel(0);
        // Index 0 is the only drive of the list. The used-data flag, in place of the all-data flag
        // of the other tests, makes the builder take the map into account.
        ASSERT_TRUE(builder->AddObject(kImageItemUsedData, 0, nullptr, nullptr, 0));
        ASSERT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
    }
    // The builder was destroyed with the block above, so the list is let go only after its user.
    static_cast<IRIfsContainer*>(list)->Release();

    OpenedImage opened(path, nullptr);
    ASSERT_GE(opened.computer, 0) << std::hex << opened.status;
    const int32_t object = opened.Find(u"FAT volume");
    ASSERT_GE(object, 0);
    if_ptr<IRIO> imaged(static_cast<IRIO*>(opened.array->GetObject(nullptr, object, IID_IRIO)));
    ASSERT_TRUE(imaged);
    if_ptr<IRIOBitmaped> bitmaped(static_cast<IRIOBitmaped*>(imaged->QueryInterface(IID_IRIOBitmaped)));
    ASSERT_TRUE(bitmaped);
    // The presence bits are compared with the map by index, which works only if a unit of the
    // image is a sector as well.
    ASSERT_EQ(bitmaped->GetUnitSize(), kSector);
    // A round reads 1 MiB, which is 2048 sectors; at a bit for each sector that takes 256 bytes.
    std::vector<uint8_t> bytes(1 << 20), bits((1 << 20) / kSector / 8);
    size_t present = 0, mismatched = 0, differing = 0;
    for (uint64_t at = 0; at < volume.size(); at += bytes.size()) {
        // Cleared before each read, so that a bit left from the previous round can't pass for data
        // in this one.
        std::fill(bits.begin(), bits.end(), 0);
        CRIoStatus status;
        const uint32_t n = uint32_t(std::min<uint64_t>(bytes.size(), volume.size() - at));
        ASSERT_EQ(
            bitmaped->ReadWithPresence(bytes.data(), int64_t(at), n, {bits.data(), uint32_t(bits.size())}, &status), n);
        for (uint32_t u = 0; u < n / kSector; ++u) {
            // The lowest bit comes first: sector 10 of a round is bit 2 of byte 1.
            const bool here = (bits[u / 8] >> (u % 8) & 1) != 0;
            const uint64_t unit = at / kSector + u;
            present += here;
            // Counts errors in both directions: data held for a free sector, and a used sector
            // without data.
            mismatched += here != used[unit];
            // Bytes are compared only where the image claims to hold data; what a read returns for
            // the other sectors is not tested here.
            if (here && !std::equal(bytes.begin() + u * kSector, bytes.begin() + (u + 1) * kSector,
                                    volume.begin() + int64_t(unit * kSector)))
                ++differing;
        }
    }
    EXPECT_EQ(present, listed);
    EXPECT_EQ(mismatched, 0u) << "data for exactly the allocated sectors";
    EXPECT_EQ(differing, 0u);
}

struct HookRecord {
    // Atomic, so the counts are right whichever thread the builder calls the hook on.
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> skips{0};
};

// Asks for the sector-by-sector retry of a failed read, then skips each
// sector that still fails.
uint32_t RetryThenSkip(IoRequest* request, void* data) noexcept
{
    auto* record = static_cast<HookRecord*>(data);
    record->calls.fetch_add(1);
    // Attempt 0 is the failure of the original read. Skipping at this point would lose the good
    // sectors read together with the bad one.
    if (request->attempt == 0) return kIoHookRetry;
    record->skips.fetch_add(1);
    return kIoHookSkip;
}

// A drive object with simulated bad sectors (one in every 1017): the
// builder's hook is asked about them, answers skip, the skipped count is
// reported and the image holds the fill pattern where they are.
TEST_F(DiskFixture, InjectedReadErrorsReachTheHookAndTheFillLandsInTheImage)
{
    const uint8_t previous = GetTraceFlags();
    // The flag is set only while the drive is created. The drive goes on failing after the flags
    // are put back, while the image opened later and the other tests read without simulated
    // errors.
    SetTraceFlags(uint8_t(previous | drive_layer::kTraceFlagSimulateBadSectors));
    SourceArray sources(disk, 16, false);
    SetTraceFlags(previous);
    SetBadSectorPattern("BAD!", 4);
    // The pattern is a global setting, so a guard resets it on any way out, including the early
    // return of a failed ASSERT.
    struct PatternReset {
        ~PatternReset() { SetBadSectorPattern(nullptr, 0); }
    } patternReset;
    ASSERT_GE(sources.diskIndex, 0);
    const std::string path = dir.File("bad/image.qmi");
    ASSERT_EQ(0, Shell("mkdir -p '" + dir.File("bad") + "'"));
    // Declared outside the block so that it outlives the builder, which holds its address for the
    // hook.
    HookRecord hook;
    {
        auto builder = NewBuilder(sources.array.get(), path, ~0ull);
        ASSERT_NE(builder, nullptr);
        builder->SetIoErrorHook(&RetryThenSkip, &hook);
        ASSERT_TRUE(builder->AddObject(kImageItemAllData, uint32_t(sources.diskIndex), nullptr, nullptr, 0));
        ASSERT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
        // A skip is also a call, so the difference between the two counts is the number of
        // retries.
        EXPECT_GT(hook.calls.load(), hook.skips.load()) << "the retries were asked for";
        // The last sector of each full period is bad, so the division may round down: 16384 / 1017
        // gives 16, with the bad sectors 1016, 2033 and so on up to 16271.
        EXPECT_EQ(hook.skips.load(), kDiskSize / kSector / kSimulatedBadSectorPeriod) << "one skip per bad sector";
        EXPECT_EQ(builder->GetSkippedErrorCount(), hook.skips.load());
    }
    OpenedImage opened(path, nullptr);
    ASSERT_GE(opened.computer, 0) << std::hex << opened.status;
    const int32_t object = opened.Find(u"Disk");
    ASSERT_GE(object, 0);
    const std::vector<uint8_t> image = ReadEntry(opened.array.get(), object);
    ASSERT_EQ(image.size(), source.size());
    size_t bad = 0, filled = 0, elsewhere = 0;
    std::vector<uint8_t> fill(kSector);
    // 512 is a multiple of the pattern's 4 bytes, so each sector begins with "B" whether the
    // pattern is counted from the sector or from the start of the disk.
    for (size_t i = 0; i < fill.size(); ++i) fill[i] = uint8_t("BAD!"[i % 4]);
    for (uint64_t sector = 0; sector < kDiskSize / kSector; ++sector) {
        const auto at = image.begin() + int64_t(sector * kSector);
        // With a period of 1017 this picks the sectors whose remainder is 1016; sector 0 is good.
        const bool isBad = sector % kSimulatedBadSectorPeriod == kSimulatedBadSectorPeriod - 1;
        if (isBad) {
            ++bad;
            filled += std::equal(at, at + int64_t(kSector), fill.begin());
        } else {
            elsewhere += !std::equal(at, at + int64_t(kSector), source.begin() + int64_t(sector * kSector));
        }
    }
    // Without a bad sector, the comparison of filled with bad would hold for 0 == 0 and show
    // nothing.
    EXPECT_GT(bad, 0u);
    EXPECT_EQ(filled, bad) << "every bad sector holds the fill pattern";
    EXPECT_EQ(elsewhere, 0u) << "every other sector is the source's";
}

// The commands around imaging see the volumes of the imaged partitions.
TEST_F(DiskFixture, CommandsSeeTheNamesAndWindowsNamesOfTheImagedVolumes)
{
    // The partitions are needed here: the names the commands see come from the volumes linked to
    // them.
    SourceArray sources(disk, 1);
    ASSERT_GE(sources.diskIndex, 0);
    const std::string path = dir.File("cmd/image.qmi");
    ASSERT_EQ(0, Shell("mkdir -p '" + dir.File("cmd") + "'"));
    auto builder = NewBuilder(sources.array.get(), path, ~0ull);
    ASSERT_NE(builder, nullptr);
    // Only the FAT and NTFS partitions are imaged. The ext2 volume's name must therefore be
    // missing, which the exact lists below, with their comma and newline, make sure of.
    ASSERT_TRUE(builder->AddObject(kImageItemAllData, uint32_t(sources.parts[0]), nullptr, nullptr, 0));
    ASSERT_TRUE(builder->AddObject(kImageItemAllData, uint32_t(sources.parts[2]), nullptr, nullptr, 0));
    // The options are fetched first and handed back changed, so all but the two commands keep the
    // builder's defaults.
    ImageOptions options;
    builder->GetImageOptions(&options);
    // The command writes the O_ variables of its environment to a file, one on a line, for the
    // test to read once the build is over.
    const std::string pre = "/bin/sh -c \"env | grep ^O_ | sort > " + dir.File("pre.txt") + "\"";
    const std::string post = "/bin/sh -c \"env | grep ^O_ | sort > " + dir.File("post.txt") + "\"";
    std::copy(pre.begin(), pre.end(), options.preCommand);
    std::copy(post.begin(), post.end(), options.postCommand);
    builder->SetImageOptions(options);
    ASSERT_EQ(builder->Build(), 0u) << std::hex << builder->Progress()->GetState();
    const std::string seen = scan_tests::RunTool("cat '" + dir.File("pre.txt") + "'");
    EXPECT_NE(seen.find("O_VOLUME_NAMES=VOL_FAT,VOL_NTFS\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("O_VOLUME_GUIDS=\\\\?\\Volume{00000001-0000-0000-0000-000000000000}\\,"
                        "\\\\?\\Volume{00000003-0000-0000-0000-000000000000}\\\n"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("O_CALLBACK_STAGE=BEFORE_BACKUP\n"), std::string::npos) << seen;
    const std::string after = scan_tests::RunTool("cat '" + dir.File("post.txt") + "'");
    EXPECT_NE(after.find("O_CALLBACK_STAGE=AFTER_BACKUP\n"), std::string::npos) << after;
    const size_t uid = seen.find("O_CALLBACK_UID=");
    ASSERT_NE(uid, std::string::npos);
    // The whole line with its newline is looked for, so a longer id that merely begins with the
    // same characters would not match.
    EXPECT_NE(after.find(seen.substr(uid, seen.find('\n', uid) - uid + 1)), std::string::npos)
        << "both commands of one build see one callback id";
}

// What the snapshot service of the test computer is told to do and what it
// was handed.
struct SnapshotService {
    // Whether SnapshotVolume hands out a view; without one it still reports values.
    bool makeView = false;
    // In the order in which the image records them: DI_IMG_SNAP_RES, DI_IMG_SNAP_USED,
    // DI_IMG_SNAP_SYSERR.
    uint32_t values[3] = {};
    uint32_t lockReason = 0;  // 0: LockVolumes holds them
    // What the snapshot reads as. The test makes it differ from the live volume, so that the
    // image's bytes show which of the two was read.
    std::vector<uint8_t> viewBytes;
    int snapshots = 0, locks = 0, unlocks = 0;
    std::vector<uint8_t> snapshotBlock;  // empty: none handed
    std::vector<uint8_t> lockBlock;
    std::vector<uint32_t> locked;
};
// Global because the maker that creates the computer gets nothing from the test but the object's
// properties. A case has to reset it before it builds its array, or the counts of the case before
// remain.
SnapshotService g_service;

class CSnapshotComputer final : public CRComputerGeneric, public IRVolumeSnapshots {
public:
    // Both bases declare the reference and query methods. These overrides send calls through
    // either base to the one implementation in CRComputerGeneric, so there is a single reference
    // count.
    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRComputerGeneric::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override
    {
        return CRComputerGeneric::AddRefInterface(part);
    }
    void Release() noexcept override { CRComputerGeneric::Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        // The builder reaches the service through this answer; ids not known here go on to the
        // base.
        if (id == IID_IRVolumeSnapshots) return static_cast<IRVolumeSnapshots*>(this);
        return CRComputerGeneric::GetInterface(id);
    }
    IRInterface* GetComputerVfs() noexcept override { return nullptr; }
    // Reports success without adding a drive, so the volumes on this computer are just those the
    // test sets.
    bool EnumerateDrives(IRDriveArray*, int32_t, uint32_t, CADynArray<uint32_t>*) noexcept override { return true; }
    uint32_t GetAttachStatus() noexcept override { return 0; }

    void Reserved() noexcept override {}
    bool LockVolumes(uint32_t count, const uint32_t* indices, const void* params, uint32_t* reason) noexcept override
    {
        ++g_service.locks;
        // Indexes and block are copied, as the service gets only pointers to them. A null block
        // leaves lockBlock empty, which is how the tests tell that none was handed.
        g_service.locked.assign(indices, indices + count);
        if (params != nullptr)
            g_service.lockBlock.assign(static_cast<const uint8_t*>(params),
                                       static_cast<const uint8_t*>(params) + kSnapshotBlockSize);
        *reason = g_service.lockReason;
        return g_service.lockReason == 0;
    }
    void UnlockVolumes() noexcept override { ++g_service.unlocks; }
    bool SnapshotVolume(IRInterface*, const void* params, IRIO** view, uint32_t values[3]) noexcept override
    {
        ++g_service.snapshots;
        if (params != nullptr)
            g_service.snapshotBlock.assign(static_cast<const uint8_t*>(params),
                                           static_cast<const uint8_t*>(params) + kSnapshotBlockSize);
        // Filled in before the decision about the view, because a refusal is carried in these
        // values too: the builder has to tell "none made" from "refused" when false comes back.
        std::memcpy(values, g_service.values, sizeof g_service.values);
        if (!g_service.makeView) return false;
        *view = static_cast<IRIO*>(new copy_test::CTestIo(g_service.viewBytes));
        return true;
    }
};

IRInterface* MakeSnapshotComputer(IRInfos*) noexcept
{
    // The nothrow form gives null when memory runs out, where a throwing one would end the program
    // in this noexcept function. The cast names the base through which the object is returned.
    return static_cast<IRObj*>(new (std::nothrow) CSnapshotComputer());
}

// A computer with a snapshot service and two OS volumes on it.
struct SnapshotArray {
    testsupport::ScratchDir dir{"imgsnap"};
    if_ptr<IRDriveArray> array;
    int32_t volumes[2] = {-1, -1};
    // Made with 3 where the snapshot's pattern is made with 4, so the two differ in content but
    // not in size.
    std::vector<uint8_t> live = copy_test::Pattern(1 << 20, 3);

    SnapshotArray()
    {
        RegisterDrivesLibrary();
        RegisterImagesLibrary();
        // Has to follow RegisterDrivesLibrary, which installs the usual computer maker, and come
        // before the computer is added below, which is when the maker is used.
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, MakeSnapshotComputer);
        array.attach(CreateDriveArray());
        if_ptr<IRInfosRW> computer(CreateObjInfos(8, 0x810, u"Computer"));
        const uint32_t type = 1;
        SetInfoDword(computer.get(), DI_COMPUTER_TYPE, &type);
        const uint32_t index = uint32_t(array->SetDrive(computer.get(), -1, nullptr));
        // The temporary stream is closed at the end of the statement, so the volumes below find
        // the file complete.
        std::ofstream(dir.File("volume.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(live.data()), std::streamsize(live.size()));
        for (int v = 0; v < 2; ++v) {
            if_ptr<IRInfosRW> volume(CreateObjInfos(17, 0, kVolumeNames[v]));
            // Ties the volume to the computer by its array index; this is how the builder gets
            // from a volume to the snapshot service.
            volume->SetInfo(DI_COMPUTERS, CBufRef(const_cast<uint32_t*>(&index), 4), 0, 0);
            // Both volumes read the same file and differ only by name and array index, which is
            // enough for the lock test.
            SetText(volume.get(), DI_OS_OBJ_NAME, Wide(dir.File("volume.bin")));
            const uint32_t mode = 1;
            SetInfoDword(volume.get(), DI_ACCESS_MODE, &mode);
            volumes[v] = array->SetDrive(volume.get(), -1, nullptr);
        }
    }
    ~SnapshotArray()
    {
        // The array lets go of the test computer before the usual maker is put back for the tests
        // that follow.
        array.reset();
        RegisterDrivesLibrary();  // the NT computer again
    }
};

// Each case sets what the service answers and what the item asks for, then checks the build's
// status, the block handed over, the three recorded values and whose bytes were imaged.
TEST(ImageBuilderSnapshot, TheSnapshotBlockReachesTheServiceAndItsAnswerTheRecords)
{
    struct Case {
        const char* what;
        uint32_t itemFlags;
        uint32_t snapshotMode;
        bool makeView;
        // A refusal code in the first value fails the build even if the snapshot was only wanted.
        // Another result without a view, such as 5, lets the live volume be read, unless a
        // snapshot is required.
        uint32_t values[3];
        uint32_t status;
        // Whether the service is asked at all. Mode 0 still asks it, with a null block; an item
        // without a snapshot flag does not.
        bool asked;
    } cases[] = {
        {"a snapshot is read", kImageItemAllData | kImageItemSnapshotWanted, 7, true, {0, 1, 0}, 0, true},
        {"none made, the live volume is read",
         kImageItemAllData | kImageItemSnapshotWanted,
         7,
         false,
         {5, 0, 1234},
         0,
         true},
        {"none made but one is required",
         kImageItemAllData | kImageItemSnapshotRequired,
         7,
         false,
         {5, 0, 0},
         kStatusSnapshotRequired,
         true},
        {"refused",
         kImageItemAllData | kImageItemSnapshotWanted,
         7,
         false,
         {kSnapshotRefusedBusy, 0, 0},
         kStatusSnapshotFailed,
         true},
        {"snapshot mode 0 hands no block", kImageItemAllData | kImageItemSnapshotWanted, 0, true, {0, 1, 0}, 0, true},
        {"not wanted", kImageItemAllData, 7, true, {0, 1, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_service = SnapshotService{};
        g_service.makeView = c.makeView;
        std::memcpy(g_service.values, c.values, sizeof c.values);
        g_service.viewBytes = copy_test::Pattern(1 << 20, 4);
        SnapshotArray source;
        ASSERT_GE(source.volumes[0], 0);
        const std::string path = source.dir.File("image.qmi");
        auto builder = NewBuilder(source.array.get(), path, ~0ull);
        ASSERT_NE(builder, nullptr);
        ImageOptions options;
        builder->GetImageOptions(&options);
        options.snapshotMode = c.snapshotMode;
        // Recognisable values in the fields of the block, so that the comparison below is not one
        // of defaults with defaults.
        options.snapshotWord1 = 0x11111111;
        options.snapshotWord2 = 0x22222222;
        std::memset(options.snapshotData, 'S', sizeof options.snapshotData);
        builder->SetImageOptions(options);
        ASSERT_TRUE(builder->AddObject(c.itemFlags, uint32_t(source.volumes[0]), nullptr, nullptr, 0));
        EXPECT_EQ(builder->Build(), c.status) << std::hex << builder->Progress()->GetState();
        builder.reset();
        EXPECT_EQ(g_service.snapshots, c.asked ? 1 : 0);
        if (c.asked && c.snapshotMode != 0) {
            ASSERT_EQ(g_service.snapshotBlock.size(), kSnapshotBlockSize);
            // The block is compared with the first kSnapshotBlockSize bytes of ImageOptions, so
            // the snapshot fields have to stay at the front of that structure.
            EXPECT_EQ(std::memcmp(g_service.snapshotBlock.data(), &options, kSnapshotBlockSize), 0);
        } else {
            EXPECT_TRUE(g_service.snapshotBlock.empty());
        }
        // The cases that expect an error end here; only a finished image is opened.
        if (c.status != 0) continue;

        const uint8_t noKey[40] = {};
        KeyedImage image(path, noKey);
        IRInfosRW* record = nullptr;
        for (uint32_t i = 0; i < image.sets.GetObjectCount(); ++i) {
            IRInfosRW* set = image.sets.FindInfos(i);
            uint32_t original = 0;
            if (set != nullptr && QueryInfoDword(set, DI_IMG_ORG_ARR_IDX, original) &&
                original == uint32_t(source.volumes[0]))
                record = set;
        }
        ASSERT_NE(record, nullptr);
        // No case uses 99, so a value that was not written can't pass for a recorded one.
        uint32_t result = 99, used = 99, error = 99;
        // The three properties are recorded together or not at all: an item that asked for no
        // snapshot leaves no trace of one.
        EXPECT_EQ(QueryInfoDword(record, DI_IMG_SNAP_RES, result), c.asked);
        EXPECT_EQ(QueryInfoDword(record, DI_IMG_SNAP_USED, used), c.asked);
        EXPECT_EQ(QueryInfoDword(record, DI_IMG_SNAP_SYSERR, error), c.asked);
        if (c.asked) {
            EXPECT_EQ(result, c.values[0]);
            EXPECT_EQ(used, c.values[1]);
            EXPECT_EQ(error, c.values[2]);
        }
        const std::vector<uint8_t> data = image.Object(uint32_t(source.volumes[0]), noKey);
        // The system error case ends here with the live bytes, while mode 0 with a view expects
        // the snapshot's: the missing block changes nothing about what is read.
        const std::vector<uint8_t>& expected = c.asked && c.makeView ? g_service.viewBytes : source.live;
        // Has to stop the test on a difference, since std::mismatch below walks the second range
        // by the length of the first.
        ASSERT_EQ(data.size(), expected.size());
        EXPECT_TRUE(data == expected)
            << "the snapshot's bytes when one was made, else the live volume's; first difference at "
            << std::mismatch(data.begin(), data.end(), expected.begin()).first - data.begin();
    }
}

TEST(ImageBuilderSnapshot, TheVolumesAreHeldTogetherWhileTheyAreImaged)
{
    // First the service grants the lock, then it refuses it; the refusal alone has to fail the
    // build.
    for (const uint32_t reason : {0u, kSnapshotRefusedDenied}) {
        SCOPED_TRACE(reason);
        g_service = SnapshotService{};
        g_service.lockReason = reason;
        SnapshotArray source;
        auto builder = NewBuilder(source.array.get(), source.dir.File("image.qmi"), ~0ull);
        ASSERT_NE(builder, nullptr);
        for (int v = 0; v < 2; ++v)
            ASSERT_TRUE(builder->AddObject(kImageItemAllData, uint32_t(source.volumes[v]), nullptr, nullptr, 0));
        EXPECT_EQ(builder->Build(), reason == 0 ? 0u : kStatusSnapshotFailed);
        EXPECT_EQ(g_service.locks, 1);
        // One call names both volumes, in the order they were added, rather than a call for each.
        EXPECT_EQ(g_service.locked, (std::vector<uint32_t>{uint32_t(source.volumes[0]), uint32_t(source.volumes[1])}));
        EXPECT_EQ(g_service.lockBlock.size(), kSnapshotBlockSize) << "the default snapshot mode -1 hands the block";
        // A lock that was refused must not be released; a granted one is released exactly once.
        EXPECT_EQ(g_service.unlocks, reason == 0 ? 1 : 0);
        EXPECT_EQ(g_service.snapshots, 0) << "no item asked for a snapshot";
    }
}

}  // namespace
