// OperationStatus: the result of one recovery step, and LoggedOperation,
// the one engine log line a recovery step writes.
//
// A status carries the target VFS as its text provider (not a counted
// reference: the recoverer holding the status holds the VFS), the engine
// status code (0x10000 while the step runs), a detail (usually a Windows
// error) and the given-up flag, set when the file was given up so that
// nothing more of it is written.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"
#include "engine/runtime/positional_format.h"

struct OperationStatus {
    IRVfs* provider = nullptr;
    uint32_t code = 0x10000;
    uint32_t detail = 0;
    uint8_t givenUp = 0;

    // {provider, 0x10000, 0, clear}.
    static OperationStatus Start(IRVfs* provider) noexcept { return OperationStatus{provider, 0x10000, 0, 0}; }

    // Stores the provider's engine code of the Windows error (0 stays 0; a
    // code of no known class, 0xFF0000, is stored as 0xFF1001). Without a
    // provider the engine's own mapping is used.
    void SetFromOsError(uint32_t osError) noexcept;
    // The engine text of the code; else, with a detail, the provider's text
    // of the detail; else message 47371. Cut to the capacity, terminated.
    void GetText(char16_t* buffer, uint32_t capacity) const noexcept;
};

// Template and argument records given to a logged operation.
constexpr uint32_t kLoggedOperationTextUnits = 4096;

class LoggedOperation {
public:
    LoggedOperation() noexcept { m_text[0] = 0; }
    // Status {provider, 0x10000, 0, clear}, then Begin.
    LoggedOperation(IRVfs* provider, uint32_t type, const char16_t* templ, const CAFmtArg* const* args,
                    int32_t count) noexcept;
    LoggedOperation(IRVfs* provider, uint32_t type, const char16_t* templ, const CAFmtArg& a1) noexcept;
    LoggedOperation(IRVfs* provider, uint32_t type, const char16_t* templ, const CAFmtArg& a1,
                    const CAFmtArg& a2) noexcept;

    LoggedOperation(const LoggedOperation&) = delete;
    LoggedOperation& operator=(const LoggedOperation&) = delete;

    // Stores the type and formats the text; logs it at once when the type
    // has severity bits (mask 0xF) and the text is not empty.
    void Begin(uint32_t type, const char16_t* templ, const CAFmtArg* const* args, int32_t count) noexcept;
    // Nothing while the code is 0x10000. Code 0: with severity bits, the
    // text and " OK." as Information. Any other code: the text, " failed. "
    // and the status text as an Error. Ends the operation (the code goes
    // back to 0x10000), so a second End logs nothing.
    void End() noexcept;

    OperationStatus status;
    uint32_t Type() const noexcept { return m_type; }
    const char16_t* Text() const noexcept { return m_text; }

private:
    void Append(const char16_t* text) noexcept;

    uint32_t m_type = 0;
    // Filled up to its terminator only: one is made for each file recovered.
    char16_t m_text[kLoggedOperationTextUnits];
    uint32_t m_length = 0;
};
