// The built-in table on the sample corpus of testdata/filetypes/make_corpus.py:
// every sample has one expectation row (the type the raw-scan recogniser
// names at offset 0, the size its parser or check finds and the type the
// parser refines it to).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>

#include "builtin_support.h"
#include "carving_fixture.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_descriptor.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/ft_parser.h"
#include "feed_support.h"
#include "sample_expectations.h"
#include "sample_files.h"
#include "tool_support.h"
#include "type_test_support.h"

namespace {

const std::string& CorpusFolder()
{
    static const std::string folder = carving_fixture::Corpus();
    return folder;
}

struct Found {
    std::string type;     // what the recogniser names, "" for nothing
    int64_t size = -1;    // the size found, -1 for none
    std::string refined;  // the parser's type at the end
};

// The sample as it lies on a disk: zero-filled to its sector's end, then
// random bytes. The recogniser
// sees a span as the scanner gives it; the parser is fed 128 KiB pieces.
Found Examine(const Bytes& sample, uint32_t kind = 1)
{
    Bytes disk = sample;
    disk.resize(disk.size() + (512 - disk.size() % 512) % 512, 0);
    const Bytes tail = RandomBytes(256 * 1024, uint32_t(sample.size()));
    disk.insert(disk.end(), tail.begin(), tail.end());
    Found found;
    FileTypeMatch match;
    const CBufRef span(static_cast<const void*>(disk.data()), uint32_t(std::min<size_t>(disk.size(), 136 * 1024)));
    const CRFileType* type = GetFileTypesRecognizer(kind)->Recognize(span, &match);
    if (type == nullptr) return found;
    found.type = IdText(match.typeId != 0 ? match.typeId : type->GetId());
    if (match.size != kUnknownFileSize) found.size = int64_t(match.size);
    std::unique_ptr<CRFTParser> parser(type->CreateParser(span, 0));
    if (parser == nullptr) return found;
    if (parser->typeId == 0) parser->typeId = match.typeId != 0 ? match.typeId : type->GetId();
    uint32_t answer = kFeedContinue;
    for (size_t at = 0; at < disk.size() && answer == kFeedContinue; at += 128 * 1024) {
        const size_t piece = std::min<size_t>(128 * 1024, disk.size() - at);
        answer = parser->Feed(at, CBufRef(static_cast<const void*>(disk.data() + at), uint32_t(piece)));
    }
    if (parser->fileSize != 0) found.size = int64_t(parser->fileSize);
    found.refined = parser->typeId != 0 ? IdText(parser->typeId) : "";
    return found;
}

using sample_expectations::Expectation;
using sample_expectations::kExact;
using sample_expectations::kExpectations;

class BuiltinSamples : public FreshRegistry {
protected:
    void SetUp() override
    {
        FreshRegistry::SetUp();
        ASSERT_TRUE(RegisterBuiltinFileTypes());
    }
};

TEST_F(BuiltinSamples, EverySampleMeetsItsExpectation)
{
    REQUIRE_TOOL(
        "which convert ffmpeg lame sox zip gzip bzip2 7z tar cpio arj lzop gcab rpmbuild gs qpdf gcc ld "
        "javac iconv exiftool",
        "a corpus tool (ImageMagick, ffmpeg, lame, sox, zip, p7zip, cpio, arj, lzop, gcab, rpm, "
        "ghostscript, qpdf, gcc, binutils, javac, exiftool)");
    const std::string folder = CorpusFolder();
    ASSERT_FALSE(folder.empty()) << "testdata/filetypes/make_corpus.py failed";
    const Bytes missing = ReadFileBytes(folder + "missing.txt");
    EXPECT_TRUE(missing.empty()) << std::string(missing.begin(), missing.end());
    for (const Expectation& e : kExpectations) {
        const Bytes sample = ReadFileBytes(folder + e.sample);
        if (sample.empty()) {
            ADD_FAILURE() << e.sample << " was not made";
            continue;
        }
        const Found found = Examine(sample, e.kind);
        EXPECT_EQ(found.type, e.type) << e.sample << " " << e.note;
        EXPECT_EQ(found.size, e.size == kExact ? int64_t(sample.size()) : e.size)
            << e.sample << " of " << sample.size() << " bytes " << e.note;
        EXPECT_EQ(found.refined, e.refined) << e.sample << " " << e.note;
    }
}

// The carving disk: the corpus at 512-aligned offsets between random and
// zero runs. Every sample start is looked at as the scanner's double buffer
// gives it (the span runs to the end of its 128 KiB block plus 8 KiB); the
// raw-scan recogniser must name the sample's type, and where a parser gives
// the exact size on its own it must give it here too.
TEST_F(BuiltinSamples, CarvingDiskStartsAndSizes)
{
    REQUIRE_TOOL("which convert ffmpeg lame sox zip 7z cpio arj lzop gcab rpmbuild gs qpdf gcc exiftool",
                 "a corpus tool");
    ASSERT_FALSE(CorpusFolder().empty()) << "testdata/filetypes/make_corpus.py or make_carving_disk.py failed";
    const Bytes image = ReadFileBytes(carving_fixture::Disk());
    const Bytes places = ReadFileBytes(carving_fixture::Layout());
    ASSERT_EQ(image.size(), 24u << 20);
    std::map<std::string, const Expectation*> expected;
    for (const Expectation& e : kExpectations) expected[e.sample] = &e;
    // The MPEG audio check walks frames to the span's end, so whether these
    // are found on the disk depends on the bytes the layout puts after them
    // (and the layout moves with the sizes of samples that carry a time).
    const std::set<std::string> dependsOnWhatFollows = {"ff.mp2", "lame.mp3"};

    std::istringstream lines(std::string(places.begin(), places.end()));
    uint64_t offset = 0, size = 0;
    std::string name;
    uint32_t starts = 0, sized = 0;
    while (lines >> offset >> size >> name) {
        auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << name << " has no expectation row";
        const Expectation& e = *it->second;
        if (e.kind != 1) continue;
        const uint64_t blockEnd = std::min<uint64_t>((offset & ~uint64_t(128 * 1024 - 1)) + 136 * 1024, image.size());
        const CBufRef span(static_cast<const void*>(image.data() + offset), uint32_t(blockEnd - offset));
        FileTypeMatch match;
        const CRFileType* type = GetFileTypesRecognizer(1)->Recognize(span, &match);
        const std::string found = type == nullptr ? "" : IdText(match.typeId != 0 ? match.typeId : type->GetId());
        if (dependsOnWhatFollows.count(name) != 0) continue;
        EXPECT_EQ(found, e.type) << name << " at " << offset;
        starts += found.empty() ? 0 : 1;
        if (e.size != kExact || type == nullptr) continue;
        std::unique_ptr<CRFTParser> parser(type->CreateParser(span, 0));
        // The last end mark is the end only up to the next accepted start,
        // which the scan decides (the scan's carving-disk test checks it).
        if (parser != nullptr && parser->endAtLastMark) continue;
        uint64_t fileSize = match.size != kUnknownFileSize ? match.size : 0;
        if (parser != nullptr) {
            if (parser->typeId == 0) parser->typeId = type->GetId();
            uint32_t answer = kFeedContinue;
            for (uint64_t at = offset; at < image.size() && answer == kFeedContinue; at += 128 * 1024) {
                const uint64_t piece = std::min<uint64_t>(128 * 1024, image.size() - at);
                answer =
                    parser->Feed(at - offset, CBufRef(static_cast<const void*>(image.data() + at), uint32_t(piece)));
            }
            if (parser->fileSize != 0) fileSize = parser->fileSize;
        }
        EXPECT_EQ(fileSize, size) << name << " at " << offset;
        ++sized;
    }
    EXPECT_GT(starts, 300u);
    EXPECT_GT(sized, 100u);
}

// The files of testdata/filetypes/make_length_samples.sh (real tools), made
// once per test process; "" when the script failed.
const std::string& LengthSampleFolder()
{
    static const struct Folder {
        std::string path;
        Folder()
        {
            const std::string dir = TestTmpDir() + "length-samples-" + std::to_string(getpid()) + "/";
            int status = 1;
            RunCommand("bash " QM_SOURCE_DIR "/testdata/filetypes/make_length_samples.sh " + dir, &status);
            if (status == 0) path = dir;
        }
        ~Folder()
        {
            if (!path.empty()) RunCommand("rm -rf " + path);
        }
    } folder;
    return folder.path;
}

// Each file with random bytes after it, as on a used disk: the raw-scan
// recogniser names its row, and the row's parser, fed in pieces of every
// size, ends the file where its structure says, whatever follows.
TEST_F(BuiltinSamples, StatedLengthsOfRealFilesAreExact)
{
    REQUIRE_TOOL("which ffmpeg convert abc2midi tar bzip2", "ffmpeg, ImageMagick, abc2midi (abcmidi), tar or bzip2");
    const std::string folder = LengthSampleFolder();
    ASSERT_FALSE(folder.empty()) << "testdata/filetypes/make_length_samples.sh failed";
    const struct {
        const char* file;
        const char* type;  // the row the raw scan names, and the parser's type at the end
    } cases[] = {
        {"movie.mp4", "MP4"},   {"faststart.mp4", "MP4"}, {"movie.mov", "MP4"},       {"phone.3gp", "3GP"},
        {"song.m4a", "MP4"},    {"picture.heic", "MP4"},  {"song.ogg", "OGG"},        {"movie.ogv", "OGG"},
        {"song.wma", "WMV"},    {"movie.wmv", "WMV"},     {"movie.flv", "FLV"},       {"movie.vob", "_MPH"},
        {"movie.mpg", "_MPH"},  {"icon.ico", "ICO"},      {"large.ico", "ICO"},       {"tune.mid", "MID"},
        {"picture.psd", "PSD"}, {"raw.psd", "PSD"},       {"archive.tar", "R_V1"},    {"ustar.tar", "R_V1"},
        {"song.flac", "C00D"},  {"stereo.flac", "C00D"},  {"numbers.txt.bz2", "BZ2"}, {"two.bz2", "BZ2"},
        {"picture.jp2", "JP2"}, {"tiled.jp2", "JP2"},     {"open.jp2", "JP2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes sample = ReadFileBytes(folder + c.file);
        ASSERT_FALSE(sample.empty());
        // The end is told by what follows it: up to 16 bytes of it.
        for (uint32_t slack : {16u, 1000u, 70000u}) {
            Bytes data = sample;
            const Bytes after = RandomBytes(slack, uint32_t(sample.size()) + slack);
            data.insert(data.end(), after.begin(), after.end());
            const CBufRef span(static_cast<const void*>(data.data()),
                               uint32_t(std::min<size_t>(data.size(), 136 * 1024)));
            FileTypeMatch match;
            const CRFileType* type = GetFileTypesRecognizer(1)->Recognize(span, &match);
            ASSERT_NE(type, nullptr);
            const uint32_t id = match.typeId != 0 ? match.typeId : type->GetId();
            EXPECT_EQ(IdText(id), c.type);
            ASSERT_NE(std::unique_ptr<CRFTParser>(type->CreateParser(span, 0)), nullptr) << "no parser";
            const FeedResult r = ExpectSplitInvariant([&] { return type->CreateParser(span, 0); }, id, data, 1, 4);
            EXPECT_EQ(r.answer, kFeedEndFound);
            EXPECT_EQ(r.fileSize, sample.size()) << "with " << slack << " bytes after it";
            EXPECT_EQ(IdText(r.typeId), c.type);
        }
    }
}

// A ZIP64 archive over 4 GiB, made sparse at test time: the raw-scan
// recogniser names it and the ZIP parser, fed from the file start and then
// wherever it asks to go on, gives its exact size. Python's zipfile lists
// the member first (an independent reader of the made file).
TEST_F(BuiltinSamples, SparseZip64OverFourGiB)
{
    const std::string path = TestTmpDir() + "sparse64-" + std::to_string(getpid()) + ".zip";
    int status = 1;
    const std::string listed =
        RunCommand("/usr/bin/python3 " QM_SOURCE_DIR "/testdata/filetypes/make_sparse_zip64.py " + path +
                       " && /usr/bin/python3 -c \"import zipfile,sys; "
                       "print([(i.filename, i.file_size) for i in zipfile.ZipFile(sys.argv[1]).infolist()])\" " +
                       path,
                   &status);
    ASSERT_EQ(status, 0) << listed;
    EXPECT_EQ(listed, "[('zeros.bin', 4295032832)]\n");
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    const uint64_t size = uint64_t(ftello(file));
    ASSERT_GT(size, uint64_t(1) << 32);
    auto read = [&](uint64_t at, Bytes* piece) {
        piece->resize(size_t(std::min<uint64_t>(128 * 1024, size - at)));
        fseeko(file, off_t(at), SEEK_SET);
        return std::fread(piece->data(), 1, piece->size(), file) == piece->size();
    };
    Bytes head;
    ASSERT_TRUE(read(0, &head));
    FileTypeMatch match;
    const CRFileType* type = GetFileTypesRecognizer(1)->Recognize(Span(head), &match);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(IdText(type->GetId()), "ZIP");
    std::unique_ptr<CRFTParser> parser(type->CreateParser(Span(head), 0));
    ASSERT_NE(parser, nullptr);
    uint32_t answer = kFeedContinue, pieces = 0;
    Bytes piece;
    for (uint64_t at = 0; at < size && answer == kFeedContinue; at += piece.size(), ++pieces) {
        if (parser->nextOffset > at) at = parser->nextOffset & ~uint64_t(511);
        if (at >= size) break;
        ASSERT_TRUE(read(at, &piece));
        answer = parser->Feed(at, Span(piece));
    }
    std::fclose(file);
    std::remove(path.c_str());
    EXPECT_EQ(answer, kFeedEndFound);
    EXPECT_EQ(parser->fileSize, size);
    EXPECT_EQ(IdText(parser->typeId), "ZIP");
    RecordProperty("pieces fed", int(pieces));
}

// Prints a line per corpus file in the form of the expectation rows (for
// looking at a new tool version), disabled in normal runs.
TEST_F(BuiltinSamples, DISABLED_PrintCorpus)
{
    const std::string folder = CorpusFolder();
    const std::string list = RunCommand("ls " + folder);
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find('\n', at);
        const std::string name = list.substr(at, end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        const Bytes sample = ReadFileBytes(folder + name);
        const Found f = Examine(sample);
        std::printf("    {\"%s\", 1, \"%s\", %s, \"%s\", \"\"},\n", name.c_str(), f.type.c_str(),
                    f.size == int64_t(sample.size()) ? "kExact" : std::to_string(f.size).c_str(), f.refined.c_str());
    }
}

}  // namespace
