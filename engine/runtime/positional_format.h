// Positional formatter: templates with numbered references "%1", "%2" ... to
// an array of typed argument records, so translated templates can reorder
// their arguments. "%%" gives "%", "%x" gives "x", a reference outside 1..count
// writes nothing, and a template that ends in a lone "%" writes that "%".
//
// Output goes to a CAFmtBuffer: either a caller's fixed array (cut silently
// when full, always leaving room for the terminator) or a heap block that
// doubles as it fills, up to 0x40000000 characters. UTF-16 (char16_t) and
// narrow (char, suffix A) forms share one contract. Nothing here is shared
// between threads; records, buffers and strings belong to their caller.
#pragma once

#include <cstdint>

// ---- Argument records ------------------------------------------------------

// Format flags (low bits of CAFmtArg::flags).
constexpr uint32_t kFmtHexLower = 0x01;  // hexadecimal, "a".."f"
constexpr uint32_t kFmtHexUpper = 0x02;  // hexadecimal, "A".."F" (also with 0x01)
constexpr uint32_t kFmtSignMask = 0x0C;  // 0 or 4 unsigned, 12 signed
constexpr uint32_t kFmtUnsigned = 0x04;
constexpr uint32_t kFmtSigned = 0x0C;
constexpr uint32_t kFmtZeroFill = 0x10;   // integers and pointers: fill with "0"
constexpr uint32_t kFmtBlankSign = 0x20;  // blank before a non-negative number
constexpr uint32_t kFmtPlusSign = 0x40;   // "+" before a non-negative number
constexpr uint32_t kFmtLeftAlign = 0x100;
// Floating point: conversion letter in the low 4 bits (0 "f", 1 "e", 2 "E",
// 4 "g", 8 "G", anything else "f").
constexpr uint32_t kFmtFloatLetterMask = 0x0F;
// Set by the integer setters for a negative signed value; never by callers.
constexpr uint32_t kFmtNegative = 0x10000000;

// Argument types, stored in bits 20..27 of the flags.
constexpr uint32_t kFmtTypeShift = 20;
constexpr uint32_t kFmtTypeMask = 0x0FF00000;
constexpr uint32_t kFmtTypeInt32 = 0x01;
constexpr uint32_t kFmtTypeInt64 = 0x02;
constexpr uint32_t kFmtTypeChar = 0x03;      // narrow character
constexpr uint32_t kFmtTypeWideChar = 0x04;  // UTF-16 character
constexpr uint32_t kFmtTypeStr = 0x06;       // pointer to narrow text
constexpr uint32_t kFmtTypeWStr = 0x07;      // pointer to UTF-16 text
constexpr uint32_t kFmtTypeDouble = 0x09;    // precision in `length`
constexpr uint32_t kFmtTypeFloat = 0x10;     // float bits low, precision high 32 bits of `value`
constexpr uint32_t kFmtTypePointer = 0x11;

constexpr uint32_t FmtTypeFlags(uint32_t type) noexcept { return type << kFmtTypeShift; }

// One argument. The caller owns the record and any text it points to.
struct CAFmtArg {
    int32_t width = 0;          // minimum output characters, never below 0 via the setters
    uint32_t flags = 0;         // format flags | type << 20 | negative mark
    uint64_t value = 0;         // integer, character, text pointer, double bits, pointer
    int32_t length = -1;        // texts: characters, -1 NUL-terminated; double: precision
    int32_t codePageFlags = 0;  // texts: conversion flags used when the width must change

    void SetInt(int32_t value, int32_t width, uint32_t flags) noexcept;
    void SetInt64(int64_t value, int32_t width, uint32_t flags) noexcept;
    void SetStr(const char* text, int32_t width, uint32_t flags, int32_t codePageFlags) noexcept;
    void SetWStr(const char16_t* text, int32_t width, uint32_t flags, int32_t codePageFlags) noexcept;
    // Addresses are written as 16 upper-case hexadecimal digits with leading
    // zeros: width 16, flags 0x12.
    void SetPtr(const void* pointer, int32_t width = 16, uint32_t flags = kFmtHexUpper | kFmtZeroFill) noexcept;
};
static_assert(sizeof(CAFmtArg) == 24);

// ---- Results ---------------------------------------------------------------

constexpr int kFmtDone = 0;          // done
constexpr int kFmtCut = 1;           // done, output cut because a needed growth failed
constexpr int kFmtBadArgument = 3;   // null template/array, or an unusable text argument
constexpr int kFmtNumberFailed = 4;  // converting a number failed
constexpr int kFmtBadType = 6;       // argument type outside the table

// ---- Output buffer -----------------------------------------------------------

constexpr uint32_t kFmtBufGrowable = 0x01;
constexpr uint32_t kFmtBufOwned = 0x02;         // freed by Destroy
constexpr uint32_t kFmtBufNoTerminator = 0x04;  // Detach writes no terminator
constexpr uint32_t kFmtBufOverflow = 0x08;      // a needed growth failed
constexpr uint32_t kFmtBufExternal = 0x10;      // caller's start array, copied to the heap on first growth
constexpr uint32_t kFmtBufReallocOk = 0x20;     // the characters may be reallocated in place

constexpr int32_t kFmtMaxCapacity = 0x40000000;

// Capacity of a new heap block: 0 -> 260, 1 -> 2, larger than 0x40000000 ->
// 0x40000000, anything else unchanged.
int32_t DefaultFormatCapacity(int32_t capacity) noexcept;

// The count always stays below the capacity, so one place remains for the
// terminator. Heap blocks come from malloc and go back with free.
template <typename Ch>
struct CAFmtBufferT {
    Ch* chars = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    uint32_t flags = 0;

    CAFmtBufferT() = default;
    CAFmtBufferT(const CAFmtBufferT&) = delete;
    CAFmtBufferT& operator=(const CAFmtBufferT&) = delete;
    ~CAFmtBufferT() { Destroy(); }

    // With characters and a capacity above 0: continue at `position` (clamped
    // to 0..capacity-1) with the given flags. Otherwise start empty on a heap
    // block of DefaultFormatCapacity(capacity) characters with flags 0x03.
    void Start(Ch* characters, int32_t capacity, int32_t position, uint32_t flags) noexcept;
    // False when the character was refused (fixed array full, or growth failed).
    bool Append(Ch c) noexcept;
    // Doubles the capacity; false (buffer unchanged) when refused or out of memory.
    bool Grow() noexcept;
    // Hands the characters over (terminated unless 0x04) and resets the buffer
    // to an empty heap buffer without freeing them; null and 0 when there are none.
    Ch* Detach(int32_t* outLength) noexcept;
    // Frees the characters when owned and resets every field.
    void Destroy() noexcept;
};
using CAFmtBuffer = CAFmtBufferT<char16_t>;
using CAFmtBufferA = CAFmtBufferT<char>;

// ---- The formatter -----------------------------------------------------------

// Appends the formatted template to the buffer. `args` holds `count` record
// pointers. Returns one of the results above.
int FormatPositional(CAFmtBuffer* buffer, const char16_t* templ, const CAFmtArg* const* args, int32_t count) noexcept;
int FormatPositionalA(CAFmtBufferA* buffer, const char* templ, const CAFmtArg* const* args, int32_t count) noexcept;

// ---- Accumulating string -----------------------------------------------------

constexpr uint32_t kFmtStrMayGrow = 0x01;   // the text may be replaced by a larger heap copy
constexpr uint32_t kFmtStrNotOwned = 0x02;  // a caller's array, never freed by the string

// A formatted text that accumulates. A zeroed record is an empty string; a
// caller may start it on its own array (text, capacity, flags 0x03) so short
// texts allocate nothing. The text is freed by Free and by the destructor.
template <typename Ch>
struct CAFmtStringT {
    Ch* text = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
    uint32_t flags = 0;

    CAFmtStringT() = default;
    CAFmtStringT(const CAFmtStringT&) = delete;
    CAFmtStringT& operator=(const CAFmtStringT&) = delete;
    ~CAFmtStringT() { Free(); }

    void Init() noexcept;                // zero every field (frees nothing)
    void Free() noexcept;                // free an owned text; empty with flags 0x01
    const Ch* GetText() const noexcept;  // never null: an empty text when there is none
    int32_t GetLength() const noexcept { return length; }
    void Clear() noexcept;  // length 0, terminator written when a text exists

    // Appends the formatted template at the current length; the number of
    // characters added, 0 on failure (the string keeps its previous text).
    int32_t FormatV(const Ch* templ, const CAFmtArg* const* args, int32_t count) noexcept;
    int32_t Format0(const Ch* templ) noexcept;
    int32_t Format1(const Ch* templ, const CAFmtArg& a1) noexcept;
    int32_t Format2(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2) noexcept;
    int32_t Format3(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3) noexcept;
    int32_t Format4(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3,
                    const CAFmtArg& a4) noexcept;
    int32_t Format5(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3, const CAFmtArg& a4,
                    const CAFmtArg& a5) noexcept;
    int32_t Format6(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3, const CAFmtArg& a4,
                    const CAFmtArg& a5, const CAFmtArg& a6) noexcept;
    int32_t Format7(const Ch* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3, const CAFmtArg& a4,
                    const CAFmtArg& a5, const CAFmtArg& a6, const CAFmtArg& a7) noexcept;
};
using CAFmtString = CAFmtStringT<char16_t>;
using CAFmtStringA = CAFmtStringT<char>;

// ---- Fixed-array forms -------------------------------------------------------

// Formats into the caller's array, cut at capacity-1 characters and
// terminated unless `noTerminator`; returns the characters written without
// the terminator, 0 on failure (the array then holds an empty text). With no
// array or a capacity of 0 it only measures: returns the length the text needs.
int32_t FormatToBufferW(char16_t* array, int32_t capacity, bool noTerminator, const char16_t* templ,
                        const CAFmtArg* const* args, int32_t count) noexcept;
int32_t FormatArgsW(char16_t* array, int32_t capacity, const char16_t* templ, const CAFmtArg& a1) noexcept;
int32_t FormatArgs2W(char16_t* array, int32_t capacity, const char16_t* templ, const CAFmtArg& a1,
                     const CAFmtArg& a2) noexcept;
int32_t FormatArgs3W(char16_t* array, int32_t capacity, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2,
                     const CAFmtArg& a3) noexcept;
