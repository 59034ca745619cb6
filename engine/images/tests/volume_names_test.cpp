/*
 * Checks how the file names of an image's volumes are formed and guessed. The writer's side makes
 * a template from the first volume's name and puts a volume number into it; the reader's side
 * learns names in a VolumeNameSet and lists the names another volume might have. The tests run
 * both sides on tables of names, then check the rules for adding names and for stripping, matching
 * and merging templates.
 */
#include "engine/images/volume_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the candidates in the order they are offered. The state carries the position from call
// to call, so each listing starts with a fresh one.
std::vector<std::u16string> Candidates(VolumeNameSet* set, int64_t volume)
{
    std::vector<std::u16string> names;
    CandidateState state;
    char16_t name[kVolumeNameChars];
    while (set->NextCandidateName(volume, name, kVolumeNameChars, &state)) names.push_back(name);
    return names;
}

// The name a writer would give a volume, or an empty string when none can be made.
std::u16string WriterName(const char16_t* path, int64_t volume, bool underscore = true)
{
    VolumeNameTemplate t;
    MakeVolumeNameTemplate(&t, path, false);
    if (underscore) MarkUnderscoreOne(&t);
    char16_t name[kVolumeNameChars];
    uint32_t alt = 0;
    return MakeVolumeName(t, volume, name, kVolumeNameChars, &alt) ? std::u16string(name) : u"";
}

// Volume 1 keeps the given name. Later numbers go before the suffix, after whatever digits are
// there, so disk1 becomes disk12 for volume 2; only a marked "_1" ending is replaced, so disk_1
// becomes disk_2.
TEST(VolumeNames, WriterNamesFromTheFirstName)
{
    struct Case {
        const char16_t* given;
        int64_t volume;
        const char16_t* expected;
    } cases[] = {
        {u"D:\\img\\disk.ksm", 1, u"D:\\img\\disk.ksm"},
        {u"D:\\img\\disk.ksm", 2, u"D:\\img\\disk2.ksm"},
        {u"D:\\img\\disk.ksm", 10, u"D:\\img\\disk10.ksm"},
        {u"D:\\img\\disk_1.ksm", 1, u"D:\\img\\disk_1.ksm"},
        {u"D:\\img\\disk_1.ksm", 2, u"D:\\img\\disk_2.ksm"},
        {u"disk1.ksm", 1, u"disk1.ksm"},
        {u"disk1.ksm", 2, u"disk12.ksm"},
        {u"disk1.ksm", 3, u"disk13.ksm"},
        {u"x_1.ksm", 2, u"x_2.ksm"},
        {u"/img/noext", 3, u"/img/noext3"},  // no dot: no suffix
        {u"/a.b/disk", 2, u"/a.b/disk2"},    // a dot in a folder is no extension
        {u"_1", 2, u"_12"},                  // two characters are not marked
    };
    for (const Case& c : cases) EXPECT_EQ(std::u16string(c.expected), WriterName(c.given, c.volume)) << c.volume;
}

// A learned name can be read in two ways. If disk1.ksm is volume 1, the 1 may belong to the base
// name, giving disk12.ksm, or be the number, giving disk2.ksm. The order of the candidates is
// checked too.
TEST(VolumeNames, ReaderCandidatesFromLearnedNames)
{
    struct Case {
        const char16_t* name;
        int64_t volume;
        int64_t asked;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"disk1.ksm", 1, 2, {u"disk12.ksm", u"disk2.ksm"}},
        {u"disk12.ksm", 2, 1, {u"disk1.ksm", u"disk11.ksm"}},
        {u"disk12.ksm", 2, 3, {u"disk13.ksm"}},
        {u"disk.ksm", 1, 2, {u"disk2.ksm"}},
    };
    for (const Case& c : cases) {
        VolumeNameSet set(false);
        // The name goes in first under -1, as the opened file, and then under its proven volume
        // number.
        ASSERT_TRUE(set.AddVolumeName(-1, c.name));
        ASSERT_TRUE(set.AddVolumeName(c.volume, c.name));
        EXPECT_EQ(c.expected, Candidates(&set, c.asked));
    }
}

TEST(VolumeNames, SetRules)
{
    VolumeNameSet set(false);
    EXPECT_FALSE(set.AddVolumeName(0, u"a.ksm"));
    EXPECT_FALSE(set.AddVolumeName(1, u""));
    ASSERT_TRUE(set.AddVolumeName(-1, u"/img/opened.ksm"));
    // Only one opening name is accepted.
    EXPECT_FALSE(set.AddVolumeName(-1, u"/img/other.ksm"));
    // Even before its volume number is known, the opening name yields a candidate.
    EXPECT_EQ(std::vector<std::u16string>{u"/img/opened3.ksm"}, Candidates(&set, 3));
    // The first proven volume name replaces the opening name.
    ASSERT_TRUE(set.AddVolumeName(1, u"/img/disk.ksm"));
    EXPECT_EQ(1u, set.TemplateCount());
    EXPECT_EQ(std::vector<std::u16string>{u"/img/disk3.ksm"}, Candidates(&set, 3));
    // The same name twice gives a second, equal template; both are tried.
    ASSERT_TRUE(set.AddVolumeName(1, u"/img/disk.ksm"));
    EXPECT_EQ(2u, set.TemplateCount());
    EXPECT_EQ((std::vector<std::u16string>{u"/img/disk3.ksm", u"/img/disk3.ksm"}), Candidates(&set, 3));
    char16_t name[8];
    CandidateState state;
    // Volumes count from 1: neither 0 nor the -1 used for the opening name can be asked for.
    EXPECT_FALSE(set.NextCandidateName(0, name, 8, &state));
    EXPECT_FALSE(set.NextCandidateName(-1, name, 8, &state));
}

TEST(VolumeNames, StripAndMerge)
{
    VolumeNameTemplate t;
    MakeVolumeNameTemplate(&t, u"disk12", true);
    // Taking the 2 off disk12 leaves disk1, whose own digit stays part of the prefix.
    StripVolumeNumber(&t, 2);
    EXPECT_EQ(std::u16string(u"disk1"), t.prefix);  // no check before the number
    EXPECT_EQ(2u, t.numberKind);
    VolumeNameTemplate other;
    MakeVolumeNameTemplate(&other, u"DISK13", false);
    StripVolumeNumber(&other, 3);
    // Case-sensitive a: no match; case-insensitive: merged.
    EXPECT_EQ(-1, MatchTemplates(t, other));
    // The flag of the first template decides here: the other was made case-insensitive, yet the
    // pair did not match until this one was changed. The 5 below is as long as the prefix disk1.
    t.caseSensitive = 0;
    EXPECT_EQ(5, MatchTemplates(t, other));
    EXPECT_FALSE(MergeTemplate(&t, other)) << "an equal template is not merged";
    SplitName split = SplitPathName(u"/a.b/c");
    // The name starts after the last slash, at index 5. The dot at index 2 belongs to the folder,
    // so no dot is reported.
    EXPECT_EQ(5, split.nameStart);
    EXPECT_EQ(-1, split.dot);
}

}  // namespace
