// CRLoopIO<Reader>: splits a transfer at chunk borders.
//
// The reader transfers one piece at a time (TransferPiece: at most to the
// end of the chunk holding the offset) and says how long the piece was
// meant to be; the loop runs pieces until the length is used up. It stops
// when no chunk holds the offset, when a piece transfers nothing, when a
// piece comes up short with a status code, or when a cancel is requested;
// in every case it answers the bytes transferred so far (a cancel with the
// cancel status in the record). A short piece without a status code does
// not stop it: the next piece starts where the short one ended.
//
// Every parent transfer goes through the parent's own Read or Write, which
// checks, cuts and locks for itself.
#pragma once

#include <cstdint>

#include "engine/runtime/io_status.h"

template <class Reader>
class CRLoopIO : public Reader {
public:
    using Reader::Reader;

    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return Loop(false, static_cast<unsigned char*>(buffer), offset, length, status);
    }
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return Loop(true, static_cast<unsigned char*>(const_cast<void*>(buffer)), offset, length, status);
    }

private:
    uint32_t Loop(bool write, unsigned char* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
    {
        CRIoStatus local;
        CRIoStatus* record = status != nullptr ? status : &local;
        uint32_t done = 0;
        while (done < length) {
            if (CRIoStatus::CheckCanceled(record)) break;
            const uint32_t remaining = length - done;
            uint32_t pieceLength = 0;
            const uint32_t got =
                this->TransferPiece(write, buffer + done, offset + done, remaining, record, &pieceLength);
            if (pieceLength == 0 || got == 0) break;
            const uint32_t counted = got < remaining ? got : remaining;
            done += counted;
            // Judged against the piece, not the whole rest: a piece that
            // ends at its chunk's border is complete even when the record
            // still holds an older code.
            if (counted < pieceLength && record->statusCode != 0) break;
        }
        return done;
    }
};
