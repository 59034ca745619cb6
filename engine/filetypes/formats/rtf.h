// RTF: the document is one group, "{\rtf1" to the brace that closes it
// (braces escaped by a backslash and the bytes of a \binN control word are
// no part of the count), with the line end a writer puts after it. A byte
// RTF does not hold outside \bin data (a control byte other than a line
// end or tab, or DEL) breaks the document off there: it is cut as a guess,
// or is no document within its first sector.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserRtf : public CRFTParser {
public:
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    static constexpr uint64_t kMaxDocument = uint64_t(1) << 32;
    static constexpr uint64_t kGuessFloor = 512;

private:
    // Takes one byte at `at`: false when it breaks the document off.
    bool Take(uint8_t c, uint64_t at) noexcept;
    uint32_t Break(uint64_t at) noexcept;

    enum class State : uint8_t { Text, Backslash, Word, Number, Closed };
    State m_state = State::Text;
    uint64_t m_depth = 0;
    uint64_t m_binary = 0;  // bytes of \bin data still to skip
    uint64_t m_number = 0;
    uint32_t m_letters = 0;
    uint32_t m_digits = 0;
    bool m_bin = false;  // the control word read so far is a prefix of "bin"
    uint32_t m_lineEnd = 0;
};

CRFTParser* CreateParserRtf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
