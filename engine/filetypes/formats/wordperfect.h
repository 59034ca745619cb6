// WordPerfect 6 and later documents: the prefix states where the document
// area begins and, at 0x14, the file's size; both are checked against each
// other. Older documents (major version below 2) hold no size there and
// fall back to the guess.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserWordPerfect : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParserWordPerfect(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;

// The row's check: a prefix of a WordPerfect file (product 1, a file type,
// the document area after the 16-byte prefix), of any version.
bool CheckWordPerfectPrefix(CBufRef span, FileTypeMatch* result, bool head) noexcept;
