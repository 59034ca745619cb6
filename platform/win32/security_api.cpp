/*
 * Answers Windows token, SID, privilege and user-name calls from the Linux identity of the running
 * process. A token handle carries just the access mask it was opened with; groups and held
 * privileges come from a fresh read of the process status, while the enabled privileges are one
 * process-wide bit mask shared by the token handles. Calls that take a token go through
 * ReferenceToken first, then read the identity and combine it with that mask. Variable-length
 * records are read and written with memcpy at computed offsets, so they need no particular
 * alignment. The SID and user-name calls need no token.
 */
#include "platform/win32/security_api.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/version_api.h"
#include "platform/win32/win_errors.h"

namespace {

// Bit numbers within the kernel's capability sets, used as shift counts on CapEff: 21 stands for
// mask 0x200000.
constexpr int kCapDacOverride = 1;
constexpr int kCapDacReadSearch = 2;
constexpr int kCapChown = 0;
constexpr int kCapSysModule = 16;
constexpr int kCapSysRawio = 17;
constexpr int kCapSysPtrace = 19;
constexpr int kCapSysAdmin = 21;
constexpr int kCapSysBoot = 22;
constexpr int kCapSysTime = 25;
constexpr int kCapAuditControl = 30;
// Negative, so it cannot collide with a capability number. HasCapability must test for it before
// shifting, since a shift by -1 is undefined.
constexpr int kEveryone = -1;

// The luid doubles as the bit index in g_enabled, so each row needs a different value below 64.
struct PrivilegeRow {
    const char* name;
    DWORD luid;
    int capability;  // kEveryone: held by every process
};

// Privileges by their Windows LUID and the capability that grants the same
// power on Linux.
constexpr PrivilegeRow kPrivileges[] = {
    {"SeSecurityPrivilege", 8, kCapAuditControl}, {"SeTakeOwnershipPrivilege", 9, kCapChown},
    {"SeLoadDriverPrivilege", 10, kCapSysModule}, {"SeSystemtimePrivilege", 12, kCapSysTime},
    {"SeBackupPrivilege", 17, kCapDacReadSearch}, {"SeRestorePrivilege", 18, kCapDacOverride},
    {"SeShutdownPrivilege", 19, kCapSysBoot},     {"SeDebugPrivilege", 20, kCapSysPtrace},
    {"SeChangeNotifyPrivilege", 23, kEveryone},   {"SeManageVolumePrivilege", 28, kCapSysAdmin},
};
// Bit 23 is the LUID of SeChangeNotifyPrivilege, the row marked kEveryone.
constexpr uint64_t kDefaultEnabled = uint64_t(1) << 23;

// Enabled privileges of the process token, one bit per LUID.
std::atomic<uint64_t> g_enabled{kDefaultEnabled};

// Null means an unknown privilege, which callers treat as not held. The table's LUIDs have a high
// part of 0, so another high part cannot match.
const PrivilegeRow* FindPrivilege(DWORD luidLow, LONG luidHigh)
{
    if (luidHigh != 0) return nullptr;
    for (const PrivilegeRow& row : kPrivileges) {
        if (row.luid == luidLow) return &row;
    }
    return nullptr;
}

// A euid of 0 counts as an administrator, so ReadIdentity replaces this default before it can
// return.
struct Identity {
    uint32_t euid = 0;
    uint64_t capEff = 0;
};

// Starts from geteuid and no capabilities, which is also the answer when the status text cannot be
// read: then just the kEveryone privilege is held. Nothing is cached, so a dropped capability
// shows at the next call.
Identity ReadIdentity()
{
    Identity id;
    id.euid = static_cast<uint32_t>(geteuid());
    std::string text;
    // AdjustTokenPrivileges and PrivilegeCheck are noexcept and call this outside a try block, so
    // an exception let through here would end the process.
    try {
        if (!ReadSystemFile("/proc/self/status", &text)) return id;
    } catch (...) {
        return id;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line without a newline ends at the end of the text; pos then moves past the size
        // and the loop stops.
        if (eol == std::string::npos) eol = text.size();
        const char* line = text.c_str() + pos;
        if (std::strncmp(line, "Uid:", 4) == 0) {
            // real, effective, saved, file-system
            char* end = nullptr;
            // The first conversion just steps over the real uid and leaves end behind it, so the
            // second reads the effective one: "Uid: 1000 0 0 0" gives 0.
            std::strtoul(line + 4, &end, 10);
            id.euid = static_cast<uint32_t>(std::strtoul(end, nullptr, 10));
        } else if (std::strncmp(line, "CapEff:", 7) == 0) {
            // The kernel prints the set as hex without a prefix: 0000000000200000 has bit 21 set,
            // which is kCapSysAdmin.
            id.capEff = std::strtoull(line + 7, nullptr, 16);
        }
        pos = eol + 1;
    }
    return id;
}

bool HasCapability(const Identity& id, int capability)
{
    return capability == kEveryone || (id.capEff >> capability) & 1;
}

// Decides the Administrators group alone. Privileges go by their own capability, so uid 0 without
// capabilities is listed as an administrator yet cannot enable SeDebugPrivilege.
bool IsAdministrator(const Identity& id)
{
    return id.euid == 0 || HasCapability(id, kCapSysAdmin) || HasCapability(id, kCapSysRawio);
}

// The mask is fixed at construction, so reading it needs no lock. Enabled privileges are not kept
// here: closing a token handle does not switch them off.
class TokenObject : public KernelObject {
public:
    explicit TokenObject(DWORD access) noexcept : m_access(access) {}
    DWORD Access() const noexcept { return m_access; }

private:
    DWORD m_access;
};

// All the needed bits must be present, hence the comparison with neededAccess and not with 0. A
// token opened with TOKEN_QUERY (0x8) and asked for TOKEN_ADJUST_PRIVILEGES (0x20) yields 0 and is
// denied.
ObjectRef<TokenObject> ReferenceToken(HANDLE token, DWORD neededAccess)
{
    ObjectRef<TokenObject> ref = ReferenceObjectAs<TokenObject>(token);
    if (ref && (ref->Access() & neededAccess) != neededAccess) {
        SetLastError(ERROR_ACCESS_DENIED);
        return ObjectRef<TokenObject>();
    }
    return ref;
}

// Eight fixed bytes (revision, count, six of authority) and four per sub-authority: S-1-5-32-544
// has two, so it takes 16.
size_t SidLength(BYTE subAuthorities) { return 8 + 4 * size_t(subAuthorities); }

// A SID written into bytes: revision 1, the authority, the sub-authorities.
void WriteSid(BYTE* target, const SID_IDENTIFIER_AUTHORITY& authority, const std::vector<DWORD>& subs)
{
    // The target must have room for SidLength(subs.size()) bytes.
    target[0] = 1;
    target[1] = static_cast<BYTE>(subs.size());
    std::memcpy(target + 2, authority.Value, 6);
    for (size_t i = 0; i < subs.size(); ++i) std::memcpy(target + 8 + 4 * i, &subs[i], 4);
}

// Keeps a SID in parts, so GetTokenInformation can add up the sizes before it writes anything.
struct GroupRow {
    SID_IDENTIFIER_AUTHORITY authority;
    std::vector<DWORD> subs;
    DWORD attributes;
};

// The arrays are declared with one element but run on for as many as the record's count says, so
// the place is computed: after the 4-byte header of TOKEN_PRIVILEGES, entry 2 starts at 4 + 2 * 12
// = 28. The index must be below that count.
LUID_AND_ATTRIBUTES ReadEntry(const void* base, size_t headerSize, DWORD index)
{
    LUID_AND_ATTRIBUTES entry;
    std::memcpy(&entry, static_cast<const BYTE*>(base) + headerSize + index * sizeof(LUID_AND_ATTRIBUTES),
                sizeof entry);
    return entry;
}

void WriteEntry(void* base, size_t headerSize, DWORD index, const LUID_AND_ATTRIBUTES& entry)
{
    std::memcpy(static_cast<BYTE*>(base) + headerSize + index * sizeof(LUID_AND_ATTRIBUTES), &entry, sizeof entry);
}

// Folds A to Z by hand, so the locale has no influence. Strings of different length part at the
// shorter one's terminator, so testing x for the end covers both.
bool EqualNoCaseAscii(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

// The effective user's name in UTF-8.
bool UserNameUtf8(std::string* name)
{
    const uid_t uid = geteuid();
    std::vector<char> buffer(1024);
    // Doubles the buffer from 1024 bytes while the lookup reports it too short; 1 MiB is the last
    // size tried. Other errors end the loop at once.
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int result = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (result == 0) {
            // The entry's strings lie inside buffer, so the name is copied out before the buffer
            // goes away.
            if (found && found->pw_name && found->pw_name[0]) {
                *name = found->pw_name;
            } else {
                // No entry for the uid (a container without one): the
                // number names the user.
                *name = std::to_string(uid);
            }
            return true;
        }
        if (ErrnoToWin32(result) != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= (1u << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool UserNameUtf16(std::u16string* name)
{
    std::string utf8;
    if (!UserNameUtf8(&utf8)) return false;
    // Measures first, then converts. The name is never empty here, so a result of 0 means the
    // conversion failed. The explicit length keeps a terminator out of the count.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    name->resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), name->data(), n);
    return true;
}

}  // namespace

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) noexcept
{
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (!IsCurrentProcessPseudoHandle(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The mask stored in the object is the one ReferenceToken tests on later calls.
    HANDLE handle = HandleForNewObject(new (std::nothrow) TokenObject(desiredAccess), desiredAccess);
    if (!handle) return FALSE;
    *token = handle;
    return TRUE;
}

// Meant to be called twice: a null or short buffer gets the size, the second call fills it. Each
// call reads the identity anew, so the size can differ between them if the process's rights
// changed.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD length,
                         DWORD* returnLength) noexcept
{
    ObjectRef<TokenObject> ref = ReferenceToken(token, TOKEN_QUERY);
    if (!ref) return FALSE;
    // returnLength is required even with a large enough buffer, because the size is stored before
    // the buffer is looked at.
    if (infoClass != TokenGroups || !returnLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        const Identity id = ReadIdentity();
        constexpr DWORD kStandard = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
        std::vector<GroupRow> groups;
        groups.push_back({SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}, kStandard});
        groups.push_back({SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}, kStandard});
        if (IsAdministrator(id))
            groups.push_back({SECURITY_NT_AUTHORITY,
                              {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS},
                              kStandard | SE_GROUP_OWNER});

        // The entry array comes first and the SIDs follow it. With 8-byte pointers, two groups
        // need 8 + 2 * 16 = 40 bytes plus SIDs of 12 and 16, so 68; with Administrators it is 56 +
        // 12 + 16 + 16 = 100.
        const size_t header = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
        size_t needed = header;
        for (const GroupRow& g : groups) needed += SidLength(static_cast<BYTE>(g.subs.size()));
        *returnLength = static_cast<DWORD>(needed);
        if (!info || length < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        BYTE* bytes = static_cast<BYTE*>(info);
        const DWORD count = static_cast<DWORD>(groups.size());
        std::memcpy(bytes, &count, sizeof count);
        // Advances by the same lengths that were summed into needed, so the last SID ends exactly
        // there.
        size_t sidOffset = header;
        for (size_t i = 0; i < groups.size(); ++i) {
            WriteSid(bytes + sidOffset, groups[i].authority, groups[i].subs);
            // The Sid pointers point into the caller's own buffer: they are valid as long as it
            // is, and a byte copy of the buffer still points at the first one.
            SID_AND_ATTRIBUTES entry{bytes + sidOffset, groups[i].attributes};
            std::memcpy(bytes + offsetof(TOKEN_GROUPS, Groups) + i * sizeof entry, &entry, sizeof entry);
            sidOffset += SidLength(static_cast<BYTE>(groups[i].subs.size()));
        }
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7,
                              PSID* sid) noexcept
{
    if (!authority || !sid || subAuthorityCount == 0 || subAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Must stay malloc, as FreeSid releases the block with free.
    auto* bytes = static_cast<BYTE*>(std::malloc(SidLength(subAuthorityCount)));
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    bytes[0] = 1;
    bytes[1] = subAuthorityCount;
    std::memcpy(bytes + 2, authority->Value, 6);
    // Takes just the first subAuthorityCount values; the remaining arguments are ignored.
    std::memcpy(bytes + 8, subs, 4 * size_t(subAuthorityCount));
    *sid = bytes;
    return TRUE;
}

// Takes SIDs from AllocateAndInitializeSid, or null. A SID inside a GetTokenInformation buffer is
// not a block of its own and must not come here.
PSID FreeSid(PSID sid) noexcept
{
    std::free(sid);
    return nullptr;
}

// Looks at the first two bytes alone and leaves the last error as it is. Up to 15 sub-authorities
// pass, more than the 8 that AllocateAndInitializeSid can make.
BOOL IsValidSid(PSID sid) noexcept
{
    if (!sid) return FALSE;
    // A SID begins u8 its revision (1), u8 its count of sub-authorities.
    constexpr size_t kRevision = 0, kSubAuthorityCount = 1;
    const auto* bytes = static_cast<const BYTE*>(sid);
    return bytes[kRevision] == 1 && bytes[kSubAuthorityCount] <= 15 ? TRUE : FALSE;
}

// An invalid or null SID has length 0, with no last error set.
DWORD GetLengthSid(PSID sid) noexcept
{
    if (!IsValidSid(sid)) return 0;
    return static_cast<DWORD>(SidLength(static_cast<const BYTE*>(sid)[1]));
}

BOOL EqualSid(PSID a, PSID b) noexcept
{
    if (!IsValidSid(a) || !IsValidSid(b)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Lets the caller tell FALSE for two different SIDs from FALSE for an invalid one.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetLengthSid(a);
    // Lengths are compared first, so memcmp cannot run past the shorter SID, as with Everyone (12
    // bytes) against Users (16).
    return length == GetLengthSid(b) && std::memcmp(a, b, length) == 0 ? TRUE : FALSE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid) noexcept
{
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (systemName && systemName[0]) {
        SetLastError(ERROR_BAD_NETPATH);
        return FALSE;
    }
    // Finding a name says nothing about whether the process holds the privilege; that is decided
    // in AdjustTokenPrivileges and PrivilegeCheck.
    for (const PrivilegeRow& row : kPrivileges) {
        if (EqualNoCaseAscii(row.name, name)) {
            luid->LowPart = row.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

// Builds the new mask in after and stores it last, so a previousState buffer that is too short
// leaves the privileges as they were.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength) noexcept
{
    ObjectRef<TokenObject> ref = ReferenceToken(token, TOKEN_ADJUST_PRIVILEGES);
    if (!ref) return FALSE;
    if ((!disableAll && !newState) || (previousState && !returnLength)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Identity id = ReadIdentity();
    const uint64_t before = g_enabled.load();
    uint64_t after = before;
    bool notAll = false;
    if (disableAll) {
        // Switches off SeChangeNotifyPrivilege too, and newState is not read.
        after = 0;
    } else {
        DWORD count;
        // bufferLength describes previousState, so newState must really hold as many entries as
        // its count says.
        std::memcpy(&count, newState, sizeof count);
        const size_t header = offsetof(TOKEN_PRIVILEGES, Privileges);
        for (DWORD i = 0; i < count; ++i) {
            const LUID_AND_ATTRIBUTES entry = ReadEntry(newState, header, i);
            const PrivilegeRow* row = FindPrivilege(entry.Luid.LowPart, entry.Luid.HighPart);
            // An unknown LUID does not stop the call: the other entries still take effect and the
            // last error reports the gap.
            if (!row) {
                notAll = true;
                continue;
            }
            const uint64_t bit = uint64_t(1) << row->luid;
            // Removal wins over enabling, so attributes of 6 disable. A removed privilege is
            // merely switched off and can be enabled again.
            const bool enable =
                (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0 && (entry.Attributes & SE_PRIVILEGE_REMOVED) == 0;
            // Only enabling needs the capability; disabling works without it.
            if (enable && !HasCapability(id, row->capability)) {
                notAll = true;
                continue;
            }
            after = enable ? (after | bit) : (after & ~bit);
        }
    }
    if (previousState) {
        // Just the bits that flipped are reported. Enabling SeDebugPrivilege (20) from the default
        // turns 0x800000 into 0x900000, so changed is 0x100000 and changes is 1; enabling it again
        // reports none.
        const uint64_t changed = before ^ after;
        DWORD changes = 0;
        for (const PrivilegeRow& row : kPrivileges) changes += (changed >> row.luid) & 1;
        const size_t header = offsetof(TOKEN_PRIVILEGES, Privileges);
        // Room for one entry is asked for even with no changes, matching the declared struct: 4 +
        // 12 = 16 bytes. Three changes need 40.
        const size_t needed = header + (changes ? changes : 1) * sizeof(LUID_AND_ATTRIBUTES);
        *returnLength = static_cast<DWORD>(needed);
        if (bufferLength < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(previousState, &changes, sizeof changes);
        DWORD index = 0;
        for (const PrivilegeRow& row : kPrivileges) {
            if (((changed >> row.luid) & 1) == 0) continue;
            // Carries the state before the call, so handing this record back as newState undoes
            // the change.
            LUID_AND_ATTRIBUTES entry{{row.luid, 0}, ((before >> row.luid) & 1) ? SE_PRIVILEGE_ENABLED : 0u};
            WriteEntry(previousState, header, index++, entry);
        }
    }
    g_enabled.store(after);
    // The call answers TRUE either way, so a caller must read the last error to learn whether a
    // privilege was refused.
    SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

BOOL PrivilegeCheck(HANDLE clientToken, PRIVILEGE_SET* requiredPrivileges, BOOL* result) noexcept
{
    ObjectRef<TokenObject> ref = ReferenceToken(clientToken, TOKEN_QUERY);
    if (!ref) return FALSE;
    if (!requiredPrivileges || !result) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Identity id = ReadIdentity();
    const uint64_t enabled = g_enabled.load();
    DWORD count, control;
    std::memcpy(&count, requiredPrivileges, sizeof count);
    std::memcpy(&control, reinterpret_cast<BYTE*>(requiredPrivileges) + offsetof(PRIVILEGE_SET, Control),
                sizeof control);
    const size_t header = offsetof(PRIVILEGE_SET, Privilege);
    DWORD granted = 0;
    for (DWORD i = 0; i < count; ++i) {
        LUID_AND_ATTRIBUTES entry = ReadEntry(requiredPrivileges, header, i);
        const PrivilegeRow* row = FindPrivilege(entry.Luid.LowPart, entry.Luid.HighPart);
        // Both conditions are needed: the enabled bit stays set when the capability is dropped
        // later, and such a privilege must not pass.
        if (row && ((enabled >> row->luid) & 1) && HasCapability(id, row->capability)) {
            entry.Attributes |= SE_PRIVILEGE_USED_FOR_ACCESS;
            WriteEntry(requiredPrivileges, header, i, entry);
            ++granted;
        }
    }
    // With two privileges asked for and one granted, the answer is FALSE under
    // PRIVILEGE_SET_ALL_NECESSARY and TRUE otherwise. An empty set gives TRUE and FALSE
    // respectively.
    const bool all = (control & PRIVILEGE_SET_ALL_NECESSARY) != 0;
    *result = (all ? granted == count : granted > 0) ? TRUE : FALSE;
    return TRUE;
}

namespace {

// GetUserName's answer in the characters `convert` makes of the UTF-16 name
// (false when it cannot): the name and its terminator into `buffer`, *size
// the characters written, or the characters needed when the buffer is short.
template <class Char, class Convert>
BOOL PutUserName(Char* buffer, DWORD* size, Convert convert) noexcept
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        std::u16string name;
        std::basic_string<Char> text;
        if (!UserNameUtf16(&name) || !convert(name, &text)) {
            SetLastError(ERROR_NONE_MAPPED);
            return FALSE;
        }
        // Counts the terminator: "root" needs 5. A short buffer gets no partial name, just the
        // size.
        const DWORD needed = static_cast<DWORD>(text.size() + 1);
        if (!buffer || *size < needed) {
            *size = needed;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(buffer, text.c_str(), needed * sizeof(Char));
        *size = needed;
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

}  // namespace

BOOL GetUserNameW(LPWSTR buffer, DWORD* size) noexcept
{
    return PutUserName(buffer, size, [](const std::u16string& name, std::u16string* text) {
        *text = name;
        return true;
    });
}

BOOL GetUserNameA(LPSTR buffer, DWORD* size) noexcept
{
    return PutUserName(buffer, size, [](const std::u16string& name, std::string* text) {
        // The narrow length is measured separately, since one UTF-16 unit may take several bytes
        // in the code page.
        const int n =
            WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
        if (n <= 0) return false;
        text->resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), text->data(), n, nullptr, nullptr);
        return true;
    });
}

// Leaves SeChangeNotifyPrivilege on. Open token handles see the reset at once, as they share the
// mask.
void ResetTokenPrivilegesForTest() noexcept { g_enabled.store(kDefaultEnabled); }
