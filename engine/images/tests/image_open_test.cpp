// A real disk (sfdisk, mkfs.vfat, mtools) imaged the way the image builder
// images it, opened through OpenImageFileObject and the registered openers
// as a computer of read-only objects, and checked against the source and
// The Sleuth Kit.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/images/framed_object_writer.h"
#include "engine/images/gost.h"
#include "engine/images/image_computer.h"
#include "engine/images/image_drive.h"
#include "engine/images/image_sessions.h"
#include "engine/images/images_library.h"
#include "engine/images/tests/image_fixture.h"
#include "engine/images/tests/made_disk_fixture.h"
#include "engine/io/image_openers.h"
#include "engine/io/io_from_description.h"
#include "engine/io/irio_bitmaped.h"
#include "engine/io/os_file.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "testsupport/file_bytes.h"
#include "engine/scan/tests/tool_support.h"
#include "testsupport/scratch_dir.h"
#include <gtest/gtest.h>

using namespace img_test;
using img_disk_test::Sha256;
using img_disk_test::Shell;

namespace {

// A FAT16 and a FAT12 partition with an unused MiB between them and one
// after the second: each of the three objects of the image holds data, and
// the gap is not imaged.
constexpr uint64_t kDiskSize = 8ull << 20;
// The disk in MiB: 0 to 1 lies before the first partition, 1 to 4 is that partition, 4 to 5 the
// gap, 5 to 7 the second partition and 7 to 8 the tail. The tools, the image layouts and the
// expected hashes take their offsets from these constants, so they move together.
constexpr uint64_t kPart1 = 1ull << 20, kPart1Size = 3ull << 20;
constexpr uint64_t kPart2 = 5ull << 20, kPart2Size = 2ull << 20;

std::vector<uint8_t> ReadFile(const std::string& path) { return testsupport::ReadWholeFile(path); }

// Stands in for the drive control member: makes an entry's I/O object from
// its infos when the container is asked for one.
class IoMaker final : public CRObj {
public:
    // Answers a query for IID_IRIO or IID_IRIOBitmaped by asking this same object for its IRInfos
    // and building the I/O object from them; the result is written only once one exists. Other
    // ids, missing infos and a failed build give kMsgNotHandled, and every other message goes on
    // to CRObj. The type and the record size are checked before the cast, since the record itself
    // is untyped.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgCreateInterfaceObject && record.data != nullptr && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id != IID_IRIO && query->id != IID_IRIOBitmaped) return kMsgNotHandled;
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
            IRIO* io = infos ? CreateIoFromInfos(infos.get(), query->context) : nullptr;
            if (io == nullptr) return kMsgNotHandled;
            query->result = io;
            return kMsgHandled;
        }
        return CRObj::HandleMessage(type, record);
    }
};

IRInterface* MakeIoMaker() noexcept { return static_cast<IRObj*>(new (std::nothrow) IoMaker()); }

// Passes itself to MadeDiskFixture, so the base can use the constants, HaveTools and MakeDisk
// declared here; disk, diskDir and source are inherited from it.
struct FatImage : img_disk_test::MadeDiskFixture<FatImage> {
    testsupport::ScratchDir dir{"imgopen"};
    static constexpr const char* kDiskName = "imgopen-disk";
    // The leading :: is needed: inside the class the name kDiskSize already means the member being
    // initialised.
    static constexpr uint64_t kDiskSize = ::kDiskSize;
    static constexpr const char* kToolsNeeded = "sfdisk, mkfs.vfat, mtools and sleuthkit are needed under CI";
    static constexpr const char* kToolsMissing = "sfdisk, mkfs.vfat, mtools or fls (sleuthkit) missing";

    static bool HaveTools() { return std::system("command -v sfdisk mkfs.vfat mcopy mmd fls >/dev/null 2>&1") == 0; }

    // Counts whole 512-byte sectors, the unit of sfdisk and of mkfs.vfat --offset: 1 MiB gives
    // 2048. The division drops a remainder, so the layout constants must stay multiples of 512.
    static std::string Sectors(uint64_t bytes) { return std::to_string(bytes / 512); }

    // The disk: sfdisk's table, mkfs.vfat's two file systems, the same
    // files copied into each by mtools; false when a tool failed.
    static bool MakeDisk()
    {
        const std::string folder = diskDir->Path();
        disk = folder + "/disk.img";
        const std::string d = "'" + disk + "'";
        // Each command needs the one before it, so the chain stops at the first failure. truncate
        // leaves a file of zeros, which is why the gap later compares equal although the image
        // never stored it. mkfs.vfat takes its size in KiB, not in sectors: 3 MiB becomes 3072.
        if (Shell("truncate -s " + std::to_string(kDiskSize) + " " + d) != 0 ||
            Shell("printf 'label: dos\\nstart=" + Sectors(kPart1) + ", size=" + Sectors(kPart1Size) +
                  ", type=6\\nstart=" + Sectors(kPart2) + ", size=" + Sectors(kPart2Size) + ", type=1\\n' | sfdisk " +
                  d) != 0 ||
            Shell("mkfs.vfat -F 16 -s 1 --offset " + Sectors(kPart1) + " " + d + " " +
                  std::to_string(kPart1Size >> 10)) != 0 ||
            Shell("mkfs.vfat -F 12 -s 16 --offset " + Sectors(kPart2) + " " + d + " " +
                  std::to_string(kPart2Size >> 10)) != 0)
            return false;
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // fully written before mcopy reads them.
        std::ofstream(folder + "/a.txt") << std::string(70000, 'a') << "end";
        std::ofstream(folder + "/notes.txt") << "some notes\n";
        const std::vector<uint8_t> random = RandomBytes(300000, 77);
        std::ofstream(folder + "/blob.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(random.data()), std::streamsize(random.size()));
        // mtools takes the offset after @@ in bytes, unlike the sector counts above. /docs has to
        // be made before /docs/deep.
        for (uint64_t offset : {kPart1, kPart2}) {
            const std::string image = d + "@@" + std::to_string(offset);
            if (Shell("mmd -i " + image + " ::/docs ::/docs/deep") != 0 ||
                Shell("mcopy -i " + image + " '" + folder + "/a.txt' ::/docs/deep/") != 0 ||
                Shell("mcopy -i " + image + " '" + folder + "/notes.txt' ::/") != 0 ||
                Shell("mcopy -i " + image + " '" + folder + "/blob.bin' ::/docs/") != 0)
                return false;
        }
        // Read only after the last copy, because the later comparisons take these bytes as the
        // truth.
        source = ReadFile(disk);
        return source.size() == kDiskSize;
    }

    // Writes the image as the builder does: the disk's own object holds
    // what lies outside its partitions (the gap between them is not imaged),
    // partition 1 is a plain object, partition 2 a sparse one of its
    // non-zero blocks; a session, infos and the table.
    std::string Build(const char* password)
    {
        const std::string path = dir.Path() + (password != nullptr ? "/locked.ksm" : "/disk.ksm");
        uint8_t key[40] = {};
        std::vector<InfoValue> session = SessionInfos(1700000000);
        // Two values come from the password: the material behind the stored verifier, and the
        // 40-byte key that enciphers the frames. The key is derived with the terminating zero
        // counted in, so "letmein" goes in as 8 bytes; a reader must arrive at the same key or the
        // frames stay unreadable.
        if (password != nullptr) {
            uint8_t material[40];
            DeriveFrameKey(password, -1, material);
            uint8_t verifier[kImagePasswordVerifierSize];
            EXPECT_TRUE(MakeImagePasswordVerifier(material, verifier));
            session.push_back(Bytes(DI_COMP_IMG_VERIFIER, std::vector<uint8_t>(verifier, verifier + sizeof verifier)));
            const std::string withZero = std::string(password) + '\0';
            DeriveFrameKey(withZero.data(), ptrdiff_t(withZero.size()), key);
        }
        // Each row gives index, object number, index kind and infos. DI_PARENTS and DI_COMPUTERS
        // refer to the index, so {1} is the disk, while the writer below picks its case by the
        // number, where the disk is 2.
        const std::vector<FixtureObject> objects = {
            {0, 1, 0, session},
            {1,
             2,
             0x90,
             {Dword(DI_OBJ_TYPE, 16), Dword(DI_FLAGS, 0x800), List(DI_COMPUTERS, {0}), Qword(DI_SIZE, kDiskSize),
              Text(DI_NAME, u"Disk"), Bytes(DI_IMG_IO_LIMITED, {})}},
            {2,
             3,
             0x90,
             {Dword(DI_OBJ_TYPE, 32), Dword(DI_FLAGS, 0x800), List(DI_COMPUTERS, {0}), List(DI_PARENTS, {1}),
              Qword(DI_PART_PAR_OFS, kPart1), Qword(DI_SIZE, kPart1Size), Text(DI_NAME, u"FAT16")}},
            {3,
             4,
             0x91,
             {Dword(DI_OBJ_TYPE, 32), Dword(DI_FLAGS, 0x800), List(DI_COMPUTERS, {0}), List(DI_PARENTS, {1}),
              Qword(DI_PART_PAR_OFS, kPart2), Qword(DI_SIZE, kPart2Size), Text(DI_NAME, u"FAT12")}},
        };
        const ObjectDataWriter data = [&](CRFramedImageDataBuilderImp* builder, const FixtureObject& object) {
            FramedWriterParams params;
            params.coding.flags = FRAME_F_ZIP | FRAME_F_CRC32 | (password != nullptr ? FRAME_F_GOST : 0);
            params.coding.level = 1;
            // The 40 key bytes split into 8 of synchro and 32 of key; the same 40 bytes go whole
            // to BuildImageFile below, and the two uses must agree.
            std::memcpy(params.coding.synchro, key, 8);
            std::memcpy(params.coding.key, key + 8, 32);
            params.imageData = builder;
            params.objectId = object.number;
            params.sparse = object.indexKind == 0x91;
            FramedObjectLayout layout;
            ImgStatus status;
            if (object.number == 2)
                layout = {FramedObjectLayout::Sizes(65536, 512), 0, kDiskSize, 0};
            else if (object.number == 3)
                layout = {FramedObjectLayout::Sizes(1 << 20, 4096), 0, kPart1Size, 0};
            else
                layout = {FramedObjectLayout::Sizes(65536, 0), 0, kPart2Size, 0};
            CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, builder->GetArchive(), params, layout);
            // A failed ASSERT returns from this lambda alone, which is why it returns nothing;
            // Build itself carries on and still hands back the path.
            ASSERT_NE(writer, nullptr) << std::hex << status.code;
            const uint8_t* bytes = source.data();
            if (object.number == 2) {
                // The pieces are appended in disk order and must add up to the size in the layout:
                // 1 MiB present, 4 MiB absent (the first partition and the gap), 2 MiB absent (the
                // second partition) and 1 MiB present, 8 in all.
                writer->Append(bytes, uint32_t(kPart1), &status);
                writer->AppendAbsent(kPart2 - kPart1, &status);
                writer->AppendAbsent(kPart2Size, &status);
                writer->Append(bytes + kPart2 + kPart2Size, uint32_t(kDiskSize - kPart2 - kPart2Size), &status);
            } else if (object.number == 3) {
                writer->Append(bytes + kPart1, uint32_t(kPart1Size), &status);
            } else {
                // 2 MiB is 32 blocks of 64 KiB, so the scan never runs past the partition. A block
                // of zeros is left out altogether and has to come back as zeros from the reader.
                for (uint64_t at = 0; at < kPart2Size; at += 65536) {
                    const uint8_t* block = bytes + kPart2 + at;
                    if (std::any_of(block, block + 65536, [](uint8_t b) { return b != 0; }))
                        writer->WriteAt(block, int64_t(at), 65536, &status);
                }
            }
            EXPECT_EQ(status.code, 0u) << std::hex << status.code;
            writer->Finish(nullptr, 0, &status);
            EXPECT_EQ(status.code, 0u) << std::hex << status.code;
            delete writer;
        };
        EXPECT_TRUE(BuildImageFile(path, objects, key, data));
        return path;
    }
};

struct OpenedArray {
    IRDriveArray* array;
    OpenedArray()
    {
        // The openers and makers are set through global functions, so they are in place before the
        // array exists, and the destructor clears them after the array is released; otherwise one
        // test's settings would reach the next.
        RegisterImagesLibrary();
        SetDriveControlMaker(MakeIoMaker);
        array = CreateDriveArray();
    }
    ~OpenedArray()
    {
        array->Release();
        SetDriveControlMaker(nullptr);
        SetImageOpeners(nullptr);
        SetComputerObjectMaker(ComputerMakerKind::Image, nullptr);
    }
    // Returns what SetDrive gives, an array index or a negative value on refusal, or -2 when no
    // infos were made for the file, so a test can tell an unrecognised file from a refused one.
    // The password travels as DI_COMP_ACCOUNT and must be on the infos before SetDrive is called.
    int32_t Open(const std::string& path, const char16_t* account, uint32_t* status)
    {
        const std::u16string wide(path.begin(), path.end());
        IRInfosRW* infos = OpenImageFileObject(nullptr, wide.c_str(), kImageOpenDetect, 0, nullptr);
        if (infos == nullptr) return -2;
        // The size is in bytes and includes the zero: "letmein" is (7 + 1) * 2 = 16.
        if (account != nullptr)
            infos->SetInfo(DI_COMP_ACCOUNT, CBufRef(account, uint32_t((std::u16string(account).size() + 1) * 2)), 0, 0);
        const int32_t index = array->SetDrive(infos, -1, status);
        infos->Release();
        return index;
    }
    int32_t Find(const char16_t* name)
    {
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            CWideCharArray text;
            // The checks run left to right, so text is used only when the entry has infos and a
            // name was read; the first match wins.
            if (infos && ReadStringProperty(text, infos.get(), DI_NAME) && std::u16string(text.ItemAt(0)) == name)
                return int32_t(i);
        }
        return -1;
    }
    std::vector<uint8_t> ReadAll(int32_t index, uint32_t* code = nullptr)
    {
        return img_disk_test::ReadEntry(array, index, code);
    }
};

TEST_F(FatImage, OpensAsAComputerOfReadOnlyObjectsThatReadAsTheSource)
{
    const std::string image = Build(nullptr);
    OpenedArray opened;
    uint32_t status = 1;
    const int32_t computer = opened.Open(image, nullptr, &status);
    ASSERT_GE(computer, 0) << std::hex << status;
    EXPECT_EQ(status, 0u);
    const int32_t diskIndex = opened.Find(u"Disk");
    const int32_t fat16 = opened.Find(u"FAT16");
    const int32_t fat12 = opened.Find(u"FAT12");
    ASSERT_GE(diskIndex, 0);
    ASSERT_GE(fat16, 0);
    ASSERT_GE(fat12, 0);

    for (int32_t index : {diskIndex, fat16, fat12}) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(opened.array->GetObject(nullptr, index, IID_IRInfos)));
        uint32_t mode = 0;
        QueryInfoDword(infos.get(), DI_ACCESS_MODE, mode);
        EXPECT_EQ(mode, 1u) << "read only";
    }
    const std::vector<uint8_t> whole = opened.ReadAll(diskIndex);
    ASSERT_EQ(whole.size(), kDiskSize);
    // The disk's own object leaves both partitions out, so matching the whole source shows that
    // their bytes are fetched from the partition objects; the gap matches because the source is
    // zero there too.
    EXPECT_EQ(Sha256(whole.data(), whole.size()), Sha256(source.data(), source.size()));
    const std::vector<uint8_t> first = opened.ReadAll(fat16);
    const std::vector<uint8_t> second = opened.ReadAll(fat12);
    ASSERT_EQ(first.size(), kPart1Size);
    ASSERT_EQ(second.size(), kPart2Size);
    EXPECT_EQ(Sha256(first.data(), first.size()), Sha256(source.data() + kPart1, kPart1Size));
    EXPECT_EQ(Sha256(second.data(), second.size()), Sha256(source.data() + kPart2, kPart2Size));

    // The Sleuth Kit lists the same files in each volume read back.
    const std::string volume = dir.Path() + "/volume.bin";
    // fls takes its -o offset in sectors: 2048 and 10240 on the source disk, none for a volume
    // that begins at byte 0. The file is rewritten in each round.
    for (const auto& [bytes, sectors] : {std::pair{&first, kPart1 / 512}, std::pair{&second, kPart2 / 512}}) {
        std::ofstream(volume, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        const std::string fromImage = scan_tests::RunTool("fls -r '" + volume + "'");
        const std::string fromSource = scan_tests::RunTool("fls -r -o " + std::to_string(sectors) + " '" + disk + "'");
        // Two failed runs would both give empty output and compare equal, so emptiness is ruled
        // out first.
        EXPECT_FALSE(fromImage.empty());
        EXPECT_NE(fromImage.find("blob.bin"), std::string::npos);
        EXPECT_EQ(fromImage, fromSource);
    }

    // The gap between the partitions was not imaged: zeros, clear bits.
    if_ptr<IRIOBitmaped> bitmaped(
        static_cast<IRIOBitmaped*>(opened.array->GetObject(nullptr, diskIndex, IID_IRIOBitmaped)));
    ASSERT_TRUE(bitmaped);
    EXPECT_EQ(bitmaped->GetUnitSize(), 512u);
    // Both buffers start with values other than those expected, so zeros prove that the call wrote
    // them. 65536 bytes in units of 512 are 128 units, one bit each, hence 16 bytes of bits.
    std::vector<uint8_t> out(65536, 0xEE), bits(16, 0xFF);
    CRIoStatus read;
    ASSERT_EQ(bitmaped->ReadWithPresence(out.data(), int64_t(kPart1 + kPart1Size), 65536, {bits.data(), 16}, &read),
              65536u);
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; }));
    if_ptr<IRIO> diskIo(static_cast<IRIO*>(opened.array->GetObject(nullptr, diskIndex, IID_IRIO)));
    ASSERT_EQ(diskIo->Read(out.data(), int64_t(kPart1 + kPart1Size), 65536, &read), 65536u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    ASSERT_EQ(bitmaped->ReadWithPresence(out.data(), int64_t(kPart1), 65536, {bits.data(), 16}, &read), 65536u);
    EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0xFF; }))
        << "the first partition's units are present";

    if_ptr<IRIO> io(static_cast<IRIO*>(opened.array->GetObject(nullptr, fat16, IID_IRIO)));
    EXPECT_EQ(io->Write(out.data(), 0, 512, &read), 0u);
    EXPECT_EQ(read.statusCode, 0x100000u) << "writing is refused";

    // A second enumeration opens and adds nothing.
    const uint32_t count = opened.array->GetCount();
    if_ptr<IRComputerImgFramed> framed(
        static_cast<IRComputerImgFramed*>(opened.array->GetObject(nullptr, computer, IID_IRComputerImgFramed)));
    // The pointer is kept for the comparison after Refresh: an equal one means that the computer
    // still uses the reader it had and did not open the image again.
    CRFramedImageDataRead* data = framed->GetImageData();
    if_ptr<IRComputerInt> control(
        static_cast<IRComputerInt*>(opened.array->GetObject(nullptr, computer, IID_IRComputerInt)));
    EXPECT_TRUE(control->Refresh(0));
    EXPECT_EQ(opened.array->GetCount(), count);
    EXPECT_EQ(framed->GetImageData(), data);
}

TEST_F(FatImage, AWrongOrMissingPasswordAddsNothing)
{
    const std::string image = Build("letmein");
    OpenedArray opened;
    // The cast gives both list elements one type, const char16_t*; with a bare nullptr the element
    // type could not be deduced.
    for (const char16_t* account : {static_cast<const char16_t*>(nullptr), u"letmeout"}) {
        uint32_t status = 0;
        // The result is -1 rather than -2: the file was recognised and gave infos, and it was
        // SetDrive that refused it.
        EXPECT_EQ(opened.Open(image, account, &status), -1);
        EXPECT_EQ(status, kStatusInvalidPassword);
        EXPECT_EQ(opened.array->GetCount(), 0u) << "nothing added";
    }
    uint32_t status = 1;
    // The same array is used after two refusals, so this also shows that they left nothing behind
    // that blocks the right password.
    ASSERT_GE(opened.Open(image, u"letmein", &status), 0);
    const int32_t fat12 = opened.Find(u"FAT12");
    ASSERT_GE(fat12, 0);
    const std::vector<uint8_t> second = opened.ReadAll(fat12);
    ASSERT_EQ(second.size(), kPart2Size);
    EXPECT_EQ(Sha256(second.data(), second.size()), Sha256(source.data() + kPart2, kPart2Size))
        << "enciphered frames read with the password's key";
}

}  // namespace

namespace {

struct ExtentsImage : ::testing::Test {
    testsupport::ScratchDir dir{"imgextents"};

    // The object number is the index plus 10, and Data writes that number into each byte, so a
    // byte read back names its child: 12 is child2 and 15 is child5. The name has room for one
    // digit, which limits the index to 9.
    static FixtureObject Child(uint32_t index, uint32_t type, uint32_t parent, uint64_t size,
                               std::vector<InfoValue> more)
    {
        std::vector<InfoValue> infos = {Dword(DI_OBJ_TYPE, type), List(DI_COMPUTERS, {0}), List(DI_PARENTS, {parent}),
                                        Qword(DI_SIZE, size),
                                        Text(DI_NAME, u"child" + std::u16string(1, char16_t('0' + index)))};
        infos.insert(infos.end(), more.begin(), more.end());
        return {index, 10 + index, 0x90, infos};
    }

    // Children's data: their object number in every byte.
    static void Data(CRFramedImageDataBuilderImp* builder, const FixtureObject& object, uint64_t size)
    {
        FramedWriterParams params;
        params.imageData = builder;
        params.objectId = object.number;
        ImgStatus status;
        CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, builder->GetArchive(), params,
                                                                {FramedObjectLayout::Sizes(4096, 0), 0, size, 0});
        const std::vector<uint8_t> bytes(size_t(size), uint8_t(object.number));
        writer->Append(bytes.data(), uint32_t(bytes.size()), &status);
        writer->Finish(nullptr, 0, &status);
        delete writer;
    }
};

// Gives start, sourceOffset and length of each extent. Null or another kind of drive yields an
// empty list, so a match with a non-empty list also proves the type.
std::vector<std::array<int64_t, 3>> ExtentsOf(IRIO* io)
{
    std::vector<std::array<int64_t, 3>> out;
    auto* drive = dynamic_cast<CRDriveAdvancedImageContnuous*>(io);
    if (drive == nullptr) return out;
    for (uint32_t i = 0; i < drive->ExtentCount(); ++i)
        out.push_back({drive->Extent(i).start, drive->Extent(i).sourceOffset, drive->Extent(i).length});
    return out;
}

TEST_F(ExtentsImage, ChildrenLendTheirRangesByTypeAndPosition)
{
    const uint8_t key[40] = {};
    // Child2 lacks DI_PAR_USE_POS and so starts at its bare offset, 4096, although the disk has an
    // offset of 1 MiB; child5 carries the mark, and its 0 becomes 1048576.
    const std::vector<FixtureObject> objects = {
        {0, 1, 0, SessionInfos(1)},
        {1,
         2,
         0,
         {Dword(DI_OBJ_TYPE, 16), List(DI_COMPUTERS, {0}), Qword(DI_SIZE, 4 << 20), Text(DI_NAME, u"Disk"),
          Qword(DI_DISK_OFFSET, 1 << 20)}},
        Child(2, 32, 1, 8192, {Qword(DI_PART_PAR_OFS, 4096)}),
        Child(3, 40, 1, 8192, {Qword(DI_PART_PAR_OFS, 65536)}),
        Child(4, 32, 1, 8192, {}),
        Child(5, 32, 1, 8192, {Qword(DI_PART_PAR_OFS, 0), Bytes(DI_PAR_USE_POS, {})}),
        {6,
         7,
         0,
         {Dword(DI_OBJ_TYPE, 33), List(DI_COMPUTERS, {0}), Qword(DI_SIZE, 1 << 20), Text(DI_NAME, u"Set"),
          Qword(DI_PART_VOL_OFS, 512)}},
        Child(7, 33, 6, 8192, {Bytes(DI_PAR_USE_POS, {})}),
        {8,
         9,
         0,
         {Dword(DI_OBJ_TYPE, 33), List(DI_COMPUTERS, {0}), Qword(DI_SIZE, 1 << 20), Text(DI_NAME, u"Far"),
          Qword(DI_PART_VOL_OFS, 8192)}},
        Child(9, 33, 8, 8192, {Bytes(DI_PAR_USE_POS, {})}),
    };
    const std::string path = dir.Path() + "/extents.ksm";
    ASSERT_TRUE(BuildImageFile(path, objects, key,
                               [](CRFramedImageDataBuilderImp* b, const FixtureObject& o) { Data(b, o, 8192); }));
    OpenedArray opened;
    uint32_t status = 1;
    ASSERT_GE(opened.Open(path, nullptr, &status), 0) << std::hex << status;

    const int32_t diskIndex = opened.Find(u"Disk");
    ASSERT_GE(diskIndex, 0);
    if_ptr<IRIO> disk(static_cast<IRIO*>(opened.array->GetObject(nullptr, diskIndex, IID_IRIO)));
    ASSERT_TRUE(disk);
    // child2 at its offset; child5 at its offset plus the disk offset; the
    // RAID child and the one without an offset lend nothing.
    EXPECT_EQ(ExtentsOf(disk.get()), (std::vector<std::array<int64_t, 3>>{{4096, 0, 8192}, {1 << 20, 0, 8192}}));
    std::vector<uint8_t> out(3 << 20);
    CRIoStatus read;
    ASSERT_EQ(disk->Read(out.data(), 0, uint32_t(out.size()), &read), out.size());
    // These reads probe both edges of an extent: child2 covers 4096 to 12287, so bytes 4095 and
    // 12288 must be zero.
    EXPECT_EQ(out[4095], 0);
    EXPECT_EQ(out[4096], 12);
    EXPECT_EQ(out[4096 + 8191], 12);
    EXPECT_EQ(out[4096 + 8192], 0);
    EXPECT_EQ(out[65536], 0) << "not from the RAID child";
    EXPECT_EQ(out[1 << 20], 15);

    // A volume set member with its position lends from the set's offset on.
    if_ptr<IRIO> set(static_cast<IRIO*>(opened.array->GetObject(nullptr, opened.Find(u"Set"), IID_IRIO)));
    ASSERT_TRUE(set);
    // The set begins 512 bytes into its member, so byte 0 of the set is byte 512 of the member,
    // and 8192 - 512 = 7680 bytes remain.
    EXPECT_EQ(ExtentsOf(set.get()), (std::vector<std::array<int64_t, 3>>{{0, 512, 8192 - 512}}));
    if_ptr<IRIO> far(static_cast<IRIO*>(opened.array->GetObject(nullptr, opened.Find(u"Far"), IID_IRIO)));
    // With an offset of 8192 nothing remains of the member's 8192 bytes; the I/O object may then
    // be missing or have no extents, and both are accepted.
    EXPECT_TRUE(!far || ExtentsOf(far.get()).empty()) << "an offset at or beyond the member's size lends nothing";
}

}  // namespace
