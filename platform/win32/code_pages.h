// Code pages of the platform layer and our MultiByteToWideChar /
// WideCharToMultiByte.
//
// The "ANSI" and "OEM" code pages are process settings with built-in
// 256-entry tables (default 1252 and 437; 850 and 1251 are built in too).
// They never come from the Linux locale. CP_UTF8 is converted as well.
//
// The conversions follow the Windows result rules: lengths of -1 take the
// source up to and including its terminator, a target length of 0 measures,
// a target that is too small fails with 0 and ERROR_INSUFFICIENT_BUFFER, bad
// arguments fail with ERROR_INVALID_PARAMETER and unknown flag bits with
// ERROR_INVALID_FLAGS. Single-byte pages have no best-fit mapping: a
// character a page lacks becomes the default character (as with
// WC_NO_BEST_FIT_CHARS). Invalid UTF-8 and lone surrogates become U+FFFD
// unless MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS ask for failure with
// ERROR_NO_UNICODE_TRANSLATION.
#pragma once

#include "platform/win32/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// Built-in pages: byte -> UTF-16 unit (code_page_tables.cpp).
extern const char16_t kCodePage1252[256];
extern const char16_t kCodePage437[256];
extern const char16_t kCodePage850[256];
extern const char16_t kCodePage1251[256];

// One-level canonical decompositions of the precomposed letters of the
// built-in pages, sorted by character; used by MB_COMPOSITE and
// WC_COMPOSITECHECK.
struct CodePageComposite {
    char16_t character;
    char16_t base;
    char16_t mark;
};
constexpr int kCodePageCompositeCount = 70;
extern const CodePageComposite kCodePageComposites[kCodePageCompositeCount];

// Sets the process's ANSI and OEM code pages (both must be built-in
// single-byte pages); FALSE with ERROR_INVALID_PARAMETER otherwise. Meant for
// start-up and tests; SetProcessCodePages(1252, 437) restores the defaults.
BOOL SetProcessCodePages(UINT ansiCodePage, UINT oemCodePage) noexcept;
UINT GetACP() noexcept;
UINT GetOEMCP() noexcept;

// TRUE for the built-in pages and CP_UTF8.
BOOL IsValidCodePage(UINT codePage) noexcept;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount, LPWSTR wideCharStr,
                        int wideCharCount) noexcept;

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int wideCharCount, LPSTR multiByteStr,
                        int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar) noexcept;

// One UTF-8 character of the strict decoder shared by CP_UTF8 and the
// engine's coder: the code point and the bytes used, or invalid (U+FFFD)
// with the length of the maximal ill-formed part (at least one byte). An
// overlong form, an encoded surrogate or a value above U+10FFFF is invalid.
// available must be at least 1.
struct Utf8Char {
    char32_t codePoint;
    size_t used;
    bool valid;
};
Utf8Char DecodeUtf8(const unsigned char* s, size_t available) noexcept;
// The UTF-8 form of a code point up to U+10FFFF (a surrogate is encoded as
// it is): its bytes into `out`, their count (1 to 4) answered.
size_t EncodeUtf8(char32_t codePoint, char out[4]) noexcept;
