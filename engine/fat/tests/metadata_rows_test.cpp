// The built-in table's Metadata rows through the general recogniser, at
// the sectors where mkfs.fat, mkfs.exfat, mke2fs, makefs, hformat, sfdisk,
// sgdisk and parted put their structures (and on the corpus's synthetic
// BitLocker and BSD samples): the FAT library's checks reach the rows
// through their slots, as a program registers them before the engine runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fat/fat_library.h"
#include "engine/fat/tests/fat_fixtures.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/tests/builtin_support.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace fat_tests;

class MetadataRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterFatLibrary();
        ResetFileTypeRegistryForTest();
        ASSERT_TRUE(RegisterBuiltinFileTypes());
    }
    void TearDown() override { ResetFileTypeRegistryForTest(); }

    // What the general recogniser names at the offset of a fixture, the
    // span running to the next 64 KiB (as a scan's block gives it) or, for
    // a folder sector, that sector alone.
    static std::string TypeAt(const std::vector<uint8_t>& image, int64_t offset, uint32_t length)
    {
        if (offset < 0 || uint64_t(offset) >= image.size()) return "<beyond the image>";
        const uint32_t n = uint32_t(std::min<uint64_t>(length, image.size() - uint64_t(offset)));
        FileTypeMatch match;
        const CRFileType* type = GetFileTypesRecognizer(0)->Recognize(CBufRef(&image[size_t(offset)], n), &match);
        if (type == nullptr) return "";
        return IdText(match.typeId != 0 ? match.typeId : type->GetId());
    }
};

TEST_F(MetadataRows, FileSystemStructuresAtTheirToolsSectors)
{
    REQUIRE_FAT_FIXTURES();
    REQUIRE_TOOLS("makefs", "hformat", "sgdisk", "parted");
    const std::string dir = FixtureDir();
    // Where the tools put things, from the independent readers: fsstat's
    // FAT and root folder ranges, istat's first sector of a folder.
    auto fsstatNumber = [&](const std::string& image, const std::string& label) {
        return scan_tests::NumberAfter(Shell("fsstat " + dir + "/" + image), label);
    };
    testsupport::ScratchDir scratch("metadata-rows");
    auto firstSector = [&](const std::string& image, const std::string& path) {
        const std::string inode = Shell("ifind -n '" + path + "' " + dir + "/" + image);
        return scan_tests::NumberAfter(Shell("istat " + dir + "/" + image + " " + inode), "Sectors:\n") * 512;
    };
    // The synthetic BitLocker boot sector and BSD label of the sample corpus
    // (no Debian tool writes either).
    Shell("cd " + SourceDir() +
          "/testdata/filetypes && python3 -c 'import synthetic_samples as s; "
          "open(\"" +
          scratch.File("bitlocker.bin") +
          "\", \"wb\").write(s.bitlocker()); "
          "open(\"" +
          scratch.File("bsdlabel.bin") + "\", \"wb\").write(s.bsd_label())'");
    // A BSD disk label from parted: it writes the label 64 bytes into
    // sector 0 (parted itself reads it back as a "bsd" table).
    const std::string bsd = scratch.File("bsd.img");
    EXPECT_NE(Shell("truncate -s 8M " + bsd + " && parted -s " + bsd +
                    " mklabel bsd mkpart ext2 1MiB 4MiB 2>/dev/null; "
                    "parted -s " +
                    bsd + " print 2>/dev/null")
                  .find("Partition Table: bsd"),
              std::string::npos);
    // A GPT disk from sgdisk: its protective MBR at 0, the GPT header at 512.
    const std::string gpt = scratch.File("gpt.img");
    Shell("truncate -s 8M " + gpt + " && sgdisk -o -n 1:2048:+2M -t 1:0700 " + gpt);
    // The fixtures hold small files only, so their tables are mostly free
    // entries; copies with one file of 1 MB (mcopy writes it as one chain)
    // have tables that are plainly tables.
    for (const char* image : {"fat12.img", "fat16.img", "fat32.img"})
        Shell("cp " + dir + "/" + image + " " + scratch.File(image) + " && head -c 1000000 /dev/urandom > " +
              scratch.File("big.bin") + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + scratch.File(image) + " " +
              scratch.File("big.bin") + " ::/");
    struct Row {
        const char* image;  // a fixture; "filled:" a filled copy, "synthetic:" a sample,
                            // "made:" an image made here
        int64_t offset;
        uint32_t length;
        const char* type;  // "" for none of the table's rows
        const char* what;
    };
    const std::vector<Row> rows = {
        {"fat12.img", 0, 65536, "_SEC", "FAT12 boot sector"},
        {"fat16.img", 0, 65536, "_SEC", "FAT16 boot sector"},
        {"fat32.img", 0, 65536, "_SED", "FAT32 boot sector"},
        {"fat32.img", 6 * 512, 65536, "_SED", "FAT32 backup boot sector (mkfs.fat: sector 6)"},
        {"exfat.img", 0, 65536, "_SEF", "exFAT boot sector"},
        {"exfat.img", 12 * 512, 65536, "_SEF", "exFAT backup boot region (sector 12)"},
        {"filled:fat12.img", fsstatNumber("fat12.img", "* FAT 0: ") * 512, 1536, "ABLE", "first FAT"},
        {"filled:fat16.img", fsstatNumber("fat16.img", "* FAT 0: ") * 512, 512, "ABLF", "first FAT"},
        {"filled:fat32.img", fsstatNumber("fat32.img", "* FAT 0: ") * 512, 512, "ABLH", "first FAT"},
        {"filled:fat16.img", fsstatNumber("fat16.img", "* FAT 1: ") * 512, 512, "ABLF", "second FAT"},
        {"filled:fat32.img", fsstatNumber("fat32.img", "* FAT 1: ") * 512 + 512, 512, "ABLH",
         "second FAT, its second sector"},
        {"fat16.img", fsstatNumber("fat16.img", "* FAT 0: ") * 512, 512, "",
         "first FAT of few small files: under 30 % of its entries in chains"},
        {"fat16.img", fsstatNumber("fat16.img", "** Root Directory: ") * 512, 512, "_REC", "root folder"},
        {"fat16.img", firstSector("fat16.img", "/Docs"), 512, "_REC", "folder: its '.' entry"},
        {"fat16.img", firstSector("fat16.img", "/Docs") + 64, 512, "NAME", "folder: a long-name entry"},
        {"fat32.img", firstSector("fat32.img", "/Docs"), 512, "_REC", "folder: its '.' entry"},
        {"exfat.img", firstSector("exfat.img", "/Docs"), 512, "_REE", "exFAT folder"},
        {"ext2.img", 1024, 65536, "LOCK", "ext2 superblock"},
        {"ext3.img", 1024, 65536, "LOCK", "ext3 superblock"},
        {"ext4.img", 1024, 65536, "", "ext4 superblock: extents are refused"},
        {"ufs1-le.img", 8192, 65536, "LOCL", "UFS1 superblock"},
        {"ufs2-be.img", 8192, 65536, "LOCL", "UFS2 superblock, big-endian"},
        {"hfs.img", 1024, 65536, "ADER", "HFS master directory block"},
        {"mbr.img", 0, 65536, "ABLG", "sfdisk MBR"},
        {"made:gpt.img", 0, 65536, "ABLG", "sgdisk protective MBR"},
        {"synthetic:bitlocker.bin", 0, 512, "0x5F28471D", "BitLocker boot sector"},
        {"synthetic:bsdlabel.bin", 0, 512, "ICES", "BSD disk label"},
        {"made:bsd.img", 64, 65536, "ICES", "parted's BSD disk label"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.image) + " @" + std::to_string(row.offset) + ": " + row.what);
        const std::string name = row.image;
        const size_t colon = name.find(':');
        const std::vector<uint8_t> image =
            ReadFileBytes(colon != std::string::npos ? scratch.File(name.substr(colon + 1)) : dir + "/" + name);
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(TypeAt(image, row.offset, row.length), row.type);
    }
}

}  // namespace
