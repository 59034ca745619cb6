// Text has no header and no end marker: these statistics decide whether
// data looks like 8-bit or UTF-16 little-endian text and how far the text
// runs, for the check callbacks of the text types and their parsers.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/ft_parser.h"

// The product of the text factors (N) and of the non-text factors (D);
// the data looks like text when N >= D.
struct TextOdds {
    uint64_t n = 1;
    uint64_t d = 1;
};

constexpr uint32_t kTextFeatureCount = 14;

// Count the features of a buffer, write features 0-8 (and 0 for 9-13) as
// far as the capacity goes and multiply the odds by their factors. A null
// pointer or zero length changes nothing.
void ComputeTextScore(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t* features,
                      uint32_t capacity) noexcept;
// The same, its counts taken one character at a time: the form the
// vectorised one above must equal (for tests).
void PlainComputeTextScore(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t* features,
                           uint32_t capacity) noexcept;
void ComputeUnicodeTextScore(const uint8_t* data, uint32_t size, TextOdds* odds, uint32_t* features,
                             uint32_t capacity) noexcept;
// All 14 features, with the line and word statistics.
void ComputeTextFeatures(const uint8_t* data, uint32_t size, TextOdds* odds,
                         uint32_t features[kTextFeatureCount]) noexcept;
void ComputeUnicodeTextFeatures(const uint8_t* data, uint32_t size, TextOdds* odds,
                                uint32_t features[kTextFeatureCount]) noexcept;

// Bytes of text at the start of one chunk, 0 when it is not text.
uint32_t TextPartLength(const uint8_t* data, uint32_t size) noexcept;
uint32_t UnicodeTextPartLength(const uint8_t* data, uint32_t size) noexcept;
// The same, one character at a time: the form the vectorised ones above
// must equal (for tests).
uint32_t PlainTextPartLength(const uint8_t* data, uint32_t size) noexcept;
uint32_t PlainUnicodeTextPartLength(const uint8_t* data, uint32_t size) noexcept;

// Bytes of text the buffer starts with, 0 when it does not start with text.
uint32_t GetTextLength(const uint8_t* data, uint32_t size) noexcept;
uint32_t GetUnicodeTextLength(const uint8_t* data, uint32_t size) noexcept;

// Check callbacks of TXTA and TXTU (at a head only).
bool CheckAnsiText(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckUnicodeText(CBufRef span, FileTypeMatch* result, bool head) noexcept;

// A first look that turns away most data the two checks above refuse, at a
// fraction of their cost: the bits of the checks that certainly fail on the
// span at a head. A bit left clear decides nothing. Reads at most the
// span's first 512 bytes, as the checks do.
constexpr uint32_t kRefusesAnsiText = 1;
constexpr uint32_t kRefusesUnicodeText = 2;
uint32_t QuickTextRefusals(const uint8_t* data, uint32_t size) noexcept;
// The same, one character at a time: the answer the one above must equal
// (for tests).
uint32_t PlainQuickTextRefusals(const uint8_t* data, uint32_t size) noexcept;

// Follow a text file until a buffer stops looking like text.
class CRFTParserText : public CRFTParser {
public:
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;
};
class CRFTParserUnicode : public CRFTParser {
public:
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;
};

CRFTParser* CreateParserText(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserUnicode(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
