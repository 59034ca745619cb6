// Monkey's Audio: "MAC " and the version times 1000. From version 3.98 a
// descriptor follows that states the size of each part: itself, the
// header, the seek table, the original file's header bytes, the frames (64
// bits) and the original file's trailing bytes; the file ends after them,
// and after an APEv2 tag where one follows. An older file's header states
// no length: the check reads it and the find ends at the next file.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserMonkeysAudio : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

// The row's check: a descriptor and header (or an old header) whose fields
// an encoder writes.
bool CheckMonkeysAudioHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserMonkeysAudio(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
