// Raw parsers: given the data that follows a recognised file start, buffer
// after buffer, they find where the file ends, how much of it has been
// verified and which type it really is.
//
// CRFTParser is the base of all of them. CRFTStoringParser holds a chunk
// whose block header or structure is incomplete and parses it again joined
// with the next buffer, so its ParseBlock never sees a header cut in two.
// CTFTBlockParser walks a file made of self-describing blocks with an inner
// storing parser that reads one block at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/buf_ref.h"

// Feed results.
constexpr uint32_t kFeedStop = 0;
constexpr uint32_t kFeedContinue = 1;
constexpr uint32_t kFeedEndFound = 2;

// ParseBlock results.
constexpr uint32_t kBlockInvalid = 0;
constexpr uint32_t kBlockContinue = 1;
constexpr uint32_t kBlockDone = 2;
constexpr uint32_t kBlockNeedMore = 3;
constexpr uint32_t kBlockLast = 4;

class CRFTParser {
public:
    CRFTParser() noexcept = default;
    virtual ~CRFTParser() = default;
    CRFTParser(const CRFTParser&) = delete;
    CRFTParser& operator=(const CRFTParser&) = delete;

    // offset: the position of the buffer's first byte from the file start;
    // buffers come in ascending, normally adjacent order.
    virtual uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept = 0;
    // Asked of a parser that marks an end while it has seen no mark: whether
    // a file of another type starting right after `before` (the `count`
    // bytes before it, the nearest last) may be a part of this one. One that
    // may not ends this file there, as a guess.
    virtual bool MayEmbedAfter(const uint8_t* before, uint32_t count) const noexcept
    {
        (void)before;
        (void)count;
        return true;
    }

    uint64_t nextOffset = 0;   // the next byte the parser needs (its own bookkeeping)
    uint64_t verifiedEnd = 0;  // the file's structure is verified up to here
    uint64_t fileSize = 0;     // the file's size as far as known, 0 for none
    // A walk that failed its check (endUnknown): how far it had checked the
    // file before (a cut file's start is told from random bytes by it).
    uint64_t checkedBeforeFailure = 0;
    uint32_t typeId = 0;       // 0: not a file of this type
    uint32_t contentTime = 0;  // a local date found in the content, seconds since 1970
    // The structure failed its check: the parser stopped with no size and
    // the find goes on as one without parser (to the next accepted start).
    bool endUnknown = false;
    // The parser marks an end (fileSize) but claims no bytes: the find stays
    // open to the next accepted start and takes the last mark as its length.
    bool endAtLastMark = false;
    // The structure broke at fileSize after the part before it checked: the
    // file is cut there, as a guess (a stream whose later data another file
    // overwrote).
    bool endCut = false;
    // The file ended where its next element was missing (no end mark): the
    // parser read past fileSize to tell, so at the data's end the file may
    // run on.
    bool endByAbsence = false;
    // The file's start checked out by its own fields: a header whose fields
    // agree with what follows them (a first member whose data decodes), so
    // that a walk that broke off soon after it was a cut file's start, as
    // one that had checked many bytes before.
    bool startChecked = false;
    // The bytes the walk passed by a look at them alone, from lookedFrom to
    // lookedTo (a JPEG's scan data, read to the marker that ends it): none
    // of them is checked, so a start its own checks accept among them is
    // another file's, written over this one's cut data.
    uint64_t lookedFrom = 0, lookedTo = 0;
};

class CRFTStoringParser : public CRFTParser {
public:
    CRFTStoringParser() noexcept = default;
    ~CRFTStoringParser() override { FreeChunk(); }

    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;
    // offset: from the start of the current block (or of the file for a
    // parser that is not walked by blocks).
    virtual uint32_t ParseBlock(uint64_t offset, CBufRef buffer) noexcept = 0;

    void FreeChunk() noexcept
    {
        std::free(storedChunk.data);
        storedChunk = CBufRef();
    }

    uint64_t storedOffset = 0;
    CBufRef storedChunk;  // owned; empty when nothing is held

private:
    uint32_t Hold(uint64_t offset, const uint8_t* bytes, uint32_t size) noexcept;
};

// The block walk shared by the template instances (the inner parser is a
// storing parser whose common fields the walk resets after each block).
uint32_t WalkBlocks(CRFTParser* outer, uint64_t* blockBase, CRFTStoringParser* inner, uint64_t offset,
                    CBufRef buffer) noexcept;

template <class T>
class CTFTBlockParser : public CRFTParser {
public:
    CTFTBlockParser() noexcept { inner.typeId = typeId; }
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override
    {
        return WalkBlocks(this, &blockBase, &inner, offset, buffer);
    }

    uint64_t blockBase = 0;
    T inner;
};
