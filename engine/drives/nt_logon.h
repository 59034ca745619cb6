// The account of a computer and the check whether it can read the disks.
//
// Logging on as another user is not available on this system: there is no
// logon service to ask, and carrying a password to one would put it in
// clear in a request. IsLogonAvailable answers false, so the user interface
// reports reduced rights instead of offering a logon; LogonForAccount gives
// no token. CanAccountOpenDisks tries the block devices with the process's
// own rights.
//
// An account text is "user@domain:password" ('@' and ':' switch the field
// the following characters go to, in any order). The password never enters
// an info set: SplitAccountText hands it to a buffer the caller wipes, and
// the computer's definition keeps "user@domain" at most.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

constexpr uint32_t kAccountFieldUnits = 512;
constexpr DWORD kErrorNoUserName = 2202;

struct AccountFields {
    char16_t user[kAccountFieldUnits] = {};
    char16_t domain[kAccountFieldUnits] = {};  // "." when none was given
    char16_t password[kAccountFieldUnits] = {};

    AccountFields() noexcept = default;
    AccountFields(const AccountFields&) = delete;
    AccountFields& operator=(const AccountFields&) = delete;
    // The password is wiped when the fields go.
    ~AccountFields();
};

// Splits the text into the fields (each cut to 511 units). False when the
// user name is empty.
bool SplitAccountText(const char16_t* account, AccountFields* fields) noexcept;

// The account text without its password ("user@domain", or "user" when no
// domain was given) into out (capacity units with the terminator); false
// when there is no user or it does not fit.
bool AccountTextWithoutPassword(const char16_t* account, char16_t* out, uint32_t capacity) noexcept;

// Overwrites `units` characters so that the compiler keeps the stores.
void WipeText(char16_t* text, uint32_t units) noexcept;

// No logon is possible: null, with *error ERROR_NOT_SUPPORTED (or 2202 for
// an account without user). Without an account, also null: logon is not
// available.
HANDLE LogonForAccount(const char16_t* account, DWORD* error) noexcept;

bool IsLogonAvailable() noexcept;

// Whether one of the whole disks ("\\.\PhysicalDrive0" to 15, after the
// fixed drive letters of the letter map) opens for reading with the
// process's own rights; an account changes nothing (no logon here).
bool CanAccountOpenDisks(const char16_t* account) noexcept;
