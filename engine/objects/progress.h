// IRProgress: the interface of the progress part of long operations, with
// its default info view.
//
// A progress part answers the progress info ids through its IRInfos slots:
// DI_OP_CODE and DI_OP_STATUS (4 bytes), DI_OP_PROGRESS and
// DI_TOTAL_PROGRESS (2 bytes, fractions 0 to 65535) and DI_OP_STATUS_TXT
// (256 bytes). Parts that answer more ids override slots 3 and 4 and fall
// back to these for the rest. Further slots belong to the implementations.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"

class IRProgress : public IRInfos {
public:
    // Slot 3: 4, 2 or 256 bytes for the progress ids, 0xFFFFFFFF otherwise.
    uint32_t GetInfoSize(InfoId id) noexcept override;
    // Slot 4: the numeric ids as written by slots 5 to 8, sized by the
    // (overridable) GetInfoSize. DI_OP_STATUS_TXT writes the text of
    // GetState (at most size / 2 UTF-16 units) and answers false, so
    // callers compose the status text from DI_OP_STATUS themselves.
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override;

    // Slot 5: the operation code.
    virtual uint32_t GetOpCode() noexcept = 0;
    // Slot 6: the engine status code, 0x10000 while running.
    virtual uint32_t GetState() noexcept = 0;
    // Slots 7 and 8: fractions done, 0 to 65535.
    virtual uint16_t GetOpProgress() noexcept = 0;
    virtual uint16_t GetTotalProgress() noexcept = 0;

protected:
    ~IRProgress() = default;
};
