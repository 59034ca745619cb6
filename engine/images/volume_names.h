// Volume file names: the parsed form of a volume's file name, the naming
// patterns that make the name of volume n (disk.ksm, disk2.ksm, ... or
// disk_1.ksm, disk_2.ksm, ...), the merging of what several names teach,
// and the set of names known for one archive with its candidate generator.
//
// ":" and "\" are no separators on this system's paths beyond what the
// split below does with them: the split treats "/", "\" and ":" alike, as
// the stored names of volumes may come from either system.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/spin_lock.h"

class IRVfs;

constexpr uint32_t kVolumeNameChars = 520;  // names are cut to 512 characters and more room for numbers

struct SplitName {
    int32_t nameStart;  // after the last separator, -1 when none
    int32_t dot;        // the extension's dot, -1 when none
    int32_t length;
};

struct VolumeNameTemplate {
    char16_t prefix[kVolumeNameChars];
    uint32_t prefixLength;
    char16_t suffix[kVolumeNameChars];
    uint32_t suffixLength;
    uint32_t nameStart;
    uint32_t numberKind;  // 0 none, 1 ended in "1" as volume 1, 2 in its own number, 3 in "_1"
    uint8_t caseSensitive;
};

SplitName SplitPathName(const char16_t* path) noexcept;
void MakeVolumeNameTemplate(VolumeNameTemplate* t, const char16_t* path, bool caseSensitive) noexcept;
void StripVolumeNumber(VolumeNameTemplate* t, int64_t volumeNumber) noexcept;
void MarkUnderscoreOne(VolumeNameTemplate* t) noexcept;
// Out gets the name of the volume by the template's pattern number *alt;
// false when there is none (alt is raised on success).
bool MakeVolumeName(const VolumeNameTemplate& t, int64_t volumeNumber, char16_t* out, uint32_t capacity,
                    uint32_t* alt) noexcept;
int32_t MatchTemplates(const VolumeNameTemplate& a, const VolumeNameTemplate& b) noexcept;
bool MergeTemplate(VolumeNameTemplate* a, const VolumeNameTemplate& b) noexcept;

struct CandidateState {
    uint32_t templateCounter = 0;
    uint32_t alternative = 0;
};

class VolumeNameSet {
public:
    explicit VolumeNameSet(bool caseSensitive) noexcept;
    ~VolumeNameSet();
    VolumeNameSet(const VolumeNameSet&) = delete;
    VolumeNameSet& operator=(const VolumeNameSet&) = delete;

    // volumeNumber -1: the name the archive was opened with.
    bool AddVolumeName(int64_t volumeNumber, const char16_t* path) noexcept;
    bool NextCandidateName(int64_t volumeNumber, char16_t* out, uint32_t capacity, CandidateState* state) noexcept;
    uint32_t TemplateCount() const noexcept { return m_templates.Count(); }

private:
    uint8_t m_caseSensitive;
    uint8_t m_onlyOpeningName = 0;
    CADynArray<VolumeNameTemplate> m_templates;
    CTHashMap<uint32_t, uint32_t> m_volumeMap;
    SpinLockWord m_lock{0};
};

// Whether names on the path compare by case: the file system's own answer
// for the path, else its default; false without a file system.
bool IsCaseSensitivePath(IRVfs* vfs, const char16_t* path) noexcept;
