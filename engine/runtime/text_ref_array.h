// CTextRefA: a non-owning reference to narrow text; CTextRefArray: a growable
// array of such pieces with a splitter that cuts a text at separator bytes.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"

// {characters, length}: a negative length runs to the terminator; a length
// of 0 or more counts bytes, a NUL among them being an ordinary byte. A null
// pointer is an empty text whatever the length.
struct CTextRefA {
    const char* chars = nullptr;
    int32_t length = 0;
};

// Pieces made by the splitter point into the text they were cut from and
// always have a length of 0 or more; the text must outlive them.
class CTextRefArray : public CADynArray<CTextRefA> {
public:
    // Appends, in text order, the pieces of text that lie between separator
    // bytes; every byte of separators is a separator of its own. Empty pieces
    // are dropped with skipEmpty, except that a text holding no separator is
    // always one piece (an empty or null text included), and a separator at
    // the very end never yields an empty last piece. A piece the array cannot
    // take is lost and the walk goes on.
    void AppendSplit(CTextRefA text, CTextRefA separators, bool skipEmpty) noexcept;

    // Empties the array (keeping its storage), then AppendSplit.
    void Split(CTextRefA text, CTextRefA separators, bool skipEmpty) noexcept;
};
