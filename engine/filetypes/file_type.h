// One known file type as the recognisers, the raw scanner and the user
// interface see it: CRFileType, the flag word, the match result record and
// the two callback forms a type may carry (a check of candidate data and a
// creator of the raw parser that finds where a file ends).
#pragma once

#include <cstdint>

#include "engine/filetypes/match_weight.h"
#include "engine/runtime/buf_ref.h"

// Type ids pack up to four ASCII characters, the first in the most
// significant byte used: FileTypeId("ZIP") is 0x005A4950. Ids with bit 31
// set are the user's own types; 0 names no type.
constexpr uint32_t FileTypeId(const char* text) noexcept
{
    uint32_t id = 0;
    for (uint32_t i = 0; i < 4 && text[i] != 0; ++i) id = id << 8 | uint8_t(text[i]);
    return id;
}
constexpr uint32_t kUserFileTypeBit = 0x80000000u;
constexpr bool IsUserFileType(uint32_t id) noexcept { return (id & kUserFileTypeBit) != 0; }

// The flag word.
constexpr uint32_t HAS_HEAD = 0x1;
constexpr uint32_t HAS_TAIL = 0x2;
constexpr uint32_t HAS_CHECK = 0x4;
constexpr uint32_t HAS_PARSER = 0x8;
constexpr uint32_t NO_SCAN = 0x10;
constexpr uint32_t TXT_ANSI = 0x1000;
constexpr uint32_t TXT_UNICODE = 0x2000;
constexpr uint32_t NO_DEFAULT_PARSER = 0x4000;
constexpr uint32_t FORCE_RECOGNIZE = 0x8000;
constexpr uint32_t CONTINUE_SAME_TYPE = 0x10000;  // read by the scanning framework only
constexpr uint32_t END_AT_SAME_TYPE = 0x20000;    // read by the scanning framework only
constexpr uint32_t HEAD_ANY_OF = 0x100000;
constexpr uint32_t TAIL_ANY_OF = 0x200000;

// Set handles of the registration interface: the top levels of the head and
// tail lists, n for the head list's set n, n | 0x80000000 for the tail's.
constexpr uint32_t kHeadTopSet = 0x7FFFFFFF;
constexpr uint32_t kTailTopSet = 0xFFFFFFFF;
constexpr uint32_t kTailSetBit = 0x80000000u;

constexpr uint64_t kUnknownFileSize = ~uint64_t(0);

// The result of a match.
struct FileTypeMatch {
    uint32_t typeId = 0;
    MatchWeight weight = kNeutralWeight;
    // Head: where, from the file start, the data given to Match begins;
    // tail: how far before the file end it ends.
    uint32_t windowStart = 0;
    uint64_t size = kUnknownFileSize;  // the file size when a check knows it
};

class CRFTParser;
class CRFileTypeDescriptor;

// A check of candidate data: span, result to fill, head (true: the span
// begins at a candidate file start; false: it ends at a candidate end).
using FileTypeCheckFn = bool (*)(CBufRef span, FileTypeMatch* result, bool head) noexcept;

// A head check's bytes: the span's data when the span begins at a candidate
// start, there is a result to fill and the span holds at least `least`
// bytes; else null (the check then answers no).
inline const uint8_t* HeadCheckBytes(CBufRef span, const FileTypeMatch* result, bool head, uint64_t least) noexcept
{
    if (!head || span.data == nullptr || result == nullptr || span.size < least) return nullptr;
    return static_cast<const uint8_t*>(span.data);
}
// Makes the raw parser of a found file: the descriptor, the span holding the
// recognised start and the offset of that span in the file.
using FileTypeParserCreatorFn = CRFTParser* (*)(const CRFileTypeDescriptor* type, CBufRef span,
                                                uint64_t startOffset) noexcept;

// No virtual destructor: the registry destroys descriptors as what they are.
class CRFileType {
public:
    virtual uint32_t GetId() const noexcept = 0;
    virtual uint32_t GetGroup() const noexcept = 0;
    virtual uint32_t GetParentType() const noexcept = 0;
    virtual void GetName(char16_t* buffer, uint32_t capacity) const noexcept = 0;
    virtual uint32_t GetExtensionCount() const noexcept = 0;
    virtual int32_t GetExtensionWeightTotal() const noexcept = 0;
    virtual const char16_t* GetExtension(uint32_t index) const noexcept = 0;
    virtual uint16_t GetExtensionWeight(uint32_t index) const noexcept = 0;
    virtual MatchWeight GetSignatureWeight(bool head) const noexcept = 0;
    virtual uint32_t GetWindowStart(bool head) const noexcept = 0;
    virtual uint32_t GetWindowEnd(bool head) const noexcept = 0;
    virtual uint32_t GetTailSlack() const noexcept = 0;
    virtual uint32_t GetFlags() const noexcept = 0;
    virtual bool Match(CBufRef span, FileTypeMatch* result, bool head) const noexcept = 0;
    virtual CRFTParser* CreateParser(CBufRef span, uint64_t startOffset) const noexcept = 0;

protected:
    CRFileType() noexcept = default;
    ~CRFileType() = default;
};
