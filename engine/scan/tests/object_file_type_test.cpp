/*
 * Checks what recognition of an object's file type reports when asked to go to a given depth: the
 * level reached, the certainty, the type and the size. The fixture empties the process-wide type
 * registry and registers the built-in types before each test, then empties it again, so a type one
 * test adds cannot reach the next. The cases wrap a byte vector in a test reader and compare the
 * returned record with expected numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/object_file_type.h"
#include "scan_test_support.h"

using namespace scan_tests;

namespace {

class ObjectFileType : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFileTypeRegistryForTest();
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a
        // half-filled registry.
        ASSERT_TRUE(RegisterBuiltinFileTypes());
    }
    void TearDown() override { ResetFileTypeRegistryForTest(); }

    // A user type with a head and a tail signature and no parser.
    static constexpr uint32_t kTailed = 0x80000051;
    static void AddTailedType()
    {
        const uint8_t head[] = {'Q', 'M', 0x01, 0xFE, 'H', 'D', 0x02, 0xFD};
        const uint8_t tail[] = {'Q', 'M', 0x03, 0xFC, 'T', 'L', 0x04, 0xFB};
        ASSERT_TRUE(BeginFileType(kTailed, 3, HAS_HEAD | HAS_TAIL));
        ASSERT_TRUE(AddFileTypeSignature(kTailed, 0, 8, head, kHeadTopSet));
        // A negative offset counts from the object's end: with 3000 bytes, -8 places the tail at
        // 2992, where Tailed copies it. Both byte arrays must stay equal to those in Tailed.
        ASSERT_TRUE(AddFileTypeSignature(kTailed, -8, 8, tail, kTailTopSet));
        ASSERT_TRUE(CommitFileType(kTailed));
    }
    static std::vector<uint8_t> Tailed(bool withTail)
    {
        std::vector<uint8_t> bytes(3000, 0x99);
        const uint8_t head[] = {'Q', 'M', 0x01, 0xFE, 'H', 'D', 0x02, 0xFD};
        const uint8_t tail[] = {'Q', 'M', 0x03, 0xFC, 'T', 'L', 0x04, 0xFB};
        std::memcpy(bytes.data(), head, 8);
        if (withTail) std::memcpy(bytes.data() + bytes.size() - 8, tail, 8);
        return bytes;
    }

    // record.level carries the wanted depth in and the level reached out. `ran` receives the
    // function's return value, which is separate from whether a type was found.
    static SObjectFileType Detect(const std::vector<uint8_t>& bytes, int32_t depth, bool* ran = nullptr)
    {
        if_ptr<IRIO> io(new CTestIo(bytes));
        SObjectFileType record;
        record.level = depth;
        const bool done = RecognizeObjectFileType(io.get(), &record, nullptr);
        if (ran != nullptr) *ran = done;
        return record;
    }
};

TEST_F(ObjectFileType, DepthsOfAZipFile)
{
    const std::vector<uint8_t> zip = SampleZip();
    struct Case {
        int32_t depth;
        int32_t level;
        int32_t certainty;
    };
    // The level can fall short of the depth: the ZIP stays at level 1 when asked for 2, and depth
    // 4 gives level 3 with certainty 4, so the two numbers are checked apart.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 3, 3}, {4, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        bool ran = false;
        const SObjectFileType record = Detect(zip, c.depth, &ran);
        EXPECT_TRUE(ran);
        EXPECT_EQ(record.level, c.level);
        EXPECT_EQ(record.certainty, c.certainty);
        if (c.depth == 0) {
            EXPECT_EQ(record.typeId, 0u);
            EXPECT_EQ(record.size, -1);
            continue;
        }
        EXPECT_NE(record.typeId, 0u);
        if (c.depth >= 3) {
            EXPECT_EQ(record.size, int64_t(zip.size()));
        }
    }
    // Bytes after the archive: the parser finds its end before the object's.
    const SObjectFileType padded = Detect(SampleZip(5000), 4);
    EXPECT_EQ(padded.certainty, 3);
    EXPECT_EQ(padded.size, int64_t(SampleZip().size()));
}

TEST_F(ObjectFileType, TailSignaturesAtTheObjectsEnd)
{
    AddTailedType();
    struct Case {
        bool withTail;
        int32_t depth;
        int32_t level;
        int32_t certainty;
    };
    // Depth 3 without a parser still checks the tail.
    const Case cases[] = {{true, 1, 1, 1}, {true, 2, 2, 2}, {true, 3, 2, 2}, {false, 2, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const SObjectFileType record = Detect(Tailed(c.withTail), c.depth);
        EXPECT_EQ(record.typeId, kTailed);
        EXPECT_EQ(record.level, c.level);
        EXPECT_EQ(record.certainty, c.certainty);
    }
}

TEST_F(ObjectFileType, ObjectsThatHoldNoFileStart)
{
    // Starts as true so that only a written false can pass the check below.
    bool ran = true;
    Detect({}, 1, &ran);
    EXPECT_FALSE(ran) << "an empty object";
    // The signature placed later than the first byte is not a file start.
    std::vector<uint8_t> shifted(100, 0x20);
    const std::vector<uint8_t> zip = SampleZip();
    shifted.insert(shifted.end(), zip.begin(), zip.end());
    const SObjectFileType record = Detect(shifted, 3, &ran);
    EXPECT_TRUE(ran);
    EXPECT_EQ(record.certainty, 0);
    EXPECT_EQ(record.typeId, 0u);
    EXPECT_EQ(Detect(std::vector<uint8_t>(100, 0x99), 2).certainty, 0) << "a 100-byte window";
    EXPECT_FALSE(RecognizeObjectFileType(nullptr, nullptr, nullptr));
}

}  // namespace
