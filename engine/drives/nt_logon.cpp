#include "engine/drives/nt_logon.h"

#include <cstdio>

#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

void WipeText(char16_t* text, uint32_t units) noexcept
{
    volatile char16_t* p = text;
    for (uint32_t i = 0; i < units; ++i) p[i] = 0;
}

AccountFields::~AccountFields() { WipeText(password, kAccountFieldUnits); }

bool SplitAccountText(const char16_t* account, AccountFields* fields) noexcept
{
    if (account == nullptr || fields == nullptr) return false;
    char16_t* field = fields->user;
    uint32_t used = 0;
    bool domainGiven = false;
    for (const char16_t* p = account; *p != 0; ++p) {
        if (*p == u'@' || *p == u':') {
            field = *p == u'@' ? fields->domain : fields->password;
            domainGiven = domainGiven || *p == u'@';
            used = 0;
            while (field[used] != 0) ++used;
            continue;
        }
        if (used + 1 < kAccountFieldUnits) field[used++] = *p;
    }
    if (!domainGiven || fields->domain[0] == 0) {
        fields->domain[0] = u'.';
        fields->domain[1] = 0;
    }
    return fields->user[0] != 0;
}

bool AccountTextWithoutPassword(const char16_t* account, char16_t* out, uint32_t capacity) noexcept
{
    AccountFields fields;
    if (out == nullptr || capacity == 0 || !SplitAccountText(account, &fields)) return false;
    uint32_t n = 0;
    auto put = [&](const char16_t* text) {
        for (; *text != 0; ++text) {
            if (n + 1 >= capacity) return false;
            out[n++] = *text;
        }
        return true;
    };
    const bool plainDomain = fields.domain[0] == u'.' && fields.domain[1] == 0;
    bool ok = put(fields.user);
    if (ok && !plainDomain) ok = put(u"@") && put(fields.domain);
    out[ok ? n : 0] = 0;
    return ok;
}

HANDLE LogonForAccount(const char16_t* account, DWORD* error) noexcept
{
    if (account == nullptr) return nullptr;
    AccountFields fields;
    const bool hasUser = SplitAccountText(account, &fields);
    if (error != nullptr) *error = hasUser ? ERROR_NOT_SUPPORTED : kErrorNoUserName;
    return nullptr;
}

bool IsLogonAvailable() noexcept { return LogonForAccount(nullptr, nullptr) != nullptr; }

bool CanAccountOpenDisks(const char16_t*) noexcept
{
    auto opens = [](const char* name) {
        HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_WRITE_THROUGH, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        CloseHandle(handle);
        return true;
    };
    const DWORD letters = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if ((letters & (1u << (letter - 'A'))) == 0) continue;
        const char root[] = {letter, ':', '\\', 0};
        if (GetDriveTypeA(root) != DRIVE_FIXED) continue;
        const char device[] = {'\\', '\\', '.', '\\', letter, ':', 0};
        if (opens(device)) return true;
    }
    for (int i = 0; i < 16; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%i", i);
        if (opens(name)) return true;
    }
    return false;
}
