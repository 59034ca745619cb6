/*
 * Walks a block by signature and hands each candidate to the collector of the matching group,
 * whose answer sets the next offset. Scan begins where ConsumeCarry says and hands its final
 * offset, which may lie past main, to SetCarry. CreateNtfsScanner builds the scanner and offers
 * its three groups to a holder.
 */
#include "engine/ntfs/ntfs_scanner.h"

#include <new>

#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/runtime/byte_order.h"

bool CRNtfsScanner::Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept
{
    if (length < reserve) return false;
    const uint32_t main = length - reserve;
    uint64_t f = ConsumeCarry(position, main);
    while (f < main) {
        if (IsStopRequested()) return true;
        const uint8_t* at = buffer + f;
        // Counts the reserve too, so a record that starts just before main ends can still be read
        // beyond it.
        const uint32_t rest = uint32_t(length - f);
        uint32_t consumed = 0;
        const uint32_t word = rest >= 4 ? Le32(at) : 0;
        if (word == kSigFile)
            consumed = CollectMftRecord(&m_files, position + int64_t(f), at, rest);
        else if (word == kSigIndx)
            consumed = CollectIndexBlock(&m_indexBlocks, position + int64_t(f), at, rest);
        else if (rest >= kNbsOemName + 4 && Le32(at + kNbsOemName) == kNbsOemNtfs)
            consumed = CollectBootSector(&m_parts, position + int64_t(f), at, rest);
        // A collector's 0 becomes one 512-byte step, which keeps the loop moving.
        f += consumed != 0 ? consumed : 512;
    }
    SetCarry(position, main, uint32_t(f < UINT32_MAX ? f : UINT32_MAX));
    return true;
}

CRNtfsScanner* CreateNtfsScanner(void* holder, NtfsAddGroupFn addGroup, const char16_t* name) noexcept
{
    CRNtfsScanner* scanner = new (std::nothrow) CRNtfsScanner(name);
    if (scanner == nullptr) return nullptr;
    if (addGroup != nullptr) {
        addGroup(holder, &scanner->Files());
        addGroup(holder, &scanner->IndexBlocks());
        addGroup(holder, &scanner->BootSectors());
    }
    return scanner;
}
