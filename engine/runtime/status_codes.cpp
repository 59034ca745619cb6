#include "engine/runtime/status_codes.h"

#include <cstdint>

#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/string_routines.h"

namespace {

// Message numbers of the composed forms.
constexpr uint32_t kMsgErrorCode = 44808;         // "Error code %1"
constexpr uint32_t kMsgWithDetail = 44812;        // "%1 (error #%2)"
constexpr uint32_t kMsgWithTwoDetails = 44810;    // "%1 (error #%2:%3)"
constexpr uint32_t kMsgWithMiddleDetail = 44811;  // "%1 (error #0:%2)"

// Class texts of codes with details are composed in a private area first,
// so a long class text is cut here before the details are added.
constexpr int32_t kWorkAreaSize = 256;

// Numbers go in upper-case hexadecimal without leading zeros.
CAFmtArg HexArg(uint32_t value) noexcept
{
    CAFmtArg a;
    a.SetInt(static_cast<int32_t>(value), 0, kFmtHexUpper);
    return a;
}

}  // namespace

uint32_t StatusMessageNumber(uint32_t statusClass) noexcept
{
    for (uint32_t i = 0; i < kStatusTextTableCount; ++i)
        if (kStatusTextTable[i].statusClass == statusClass) return kStatusTextTable[i].messageNumber;
    return 0;
}

bool GetErrorText(uint32_t code, char16_t* buffer, uint32_t capacity, bool fallback) noexcept
{
    if (!buffer || capacity == 0) return false;
    const int32_t callerCapacity = capacity > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(capacity);

    const bool negative = IsNegativeStatus(code);
    const uint32_t detail = code & 0xFFFFu;
    const uint32_t middle = (code >> 16) & 0xFFu;
    const bool plain = !negative && detail == 0;

    char16_t work[kWorkAreaSize];
    char16_t* area = plain ? buffer : work;
    const int32_t areaCapacity = plain ? callerCapacity : kWorkAreaSize;
    area[0] = 0;

    const uint32_t message = StatusMessageNumber(StatusClass(code));
    if (message != 0) CopyWideStringN(area, GetEngineText(message, nullptr), areaCapacity);
    if (area[0] == 0) {
        if (fallback) FormatArgsW(area, areaCapacity, GetEngineText(kMsgErrorCode, nullptr), HexArg(code));
        if (area[0] == 0) return false;
    }
    if (plain) return true;

    CAFmtArg text;
    text.SetWStr(area, 0, 0, 256);
    if (!negative) {
        FormatArgs2W(buffer, callerCapacity, GetEngineText(kMsgWithDetail, nullptr), text, HexArg(detail));
    } else if (detail != 0) {
        FormatArgs3W(buffer, callerCapacity, GetEngineText(kMsgWithTwoDetails, nullptr), text, HexArg(middle),
                     HexArg(detail));
    } else {
        FormatArgs2W(buffer, callerCapacity, GetEngineText(kMsgWithMiddleDetail, nullptr), text, HexArg(middle));
    }
    return true;
}
