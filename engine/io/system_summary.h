// Two small services that report raw state: the hex-dump read callback,
// which gives the info dumps the bytes of an object's sectors, and the
// system summary, an info set named "System summary info" with the
// engine's in-memory log text and the list of devices the VFS over the
// mount points sees, each with its file and volume properties.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/infos.h"
#include "engine/io/irio.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/wide_char_array.h"

class CRFmtIoHexDumpCallback {
public:
    virtual uint32_t Read(void* buffer, uint64_t offset, uint32_t length) noexcept = 0;
    virtual ~CRFmtIoHexDumpCallback() = default;
};

// Reads an engine object's bytes through its IRIO, asked for at the first
// read that finds none, with the strict I/O hook. The object is borrowed.
class CRFmtIoHexDumpCallbackOLibArray final : public CRFmtIoHexDumpCallback {
public:
    explicit CRFmtIoHexDumpCallbackOLibArray(IRInterface* object) noexcept : m_object(object) {}
    uint32_t Read(void* buffer, uint64_t offset, uint32_t length) noexcept override;

private:
    IRInterface* m_object;
    if_ptr<IRIO> m_io;
};

// The engine's in-memory log store lives with the disk-image library,
// above this one; it hands its text n (1 to 4) through this routine: true
// with a narrow text (terminator included) in a malloc block the caller
// frees. Without a routine there is no text.
using MemoryLogTextRoutine = bool (*)(uint32_t n, char** text, uint32_t* length) noexcept;
// Sets the routine (null clears it); answers the one set before.
MemoryLogTextRoutine SetMemoryLogTextSource(MemoryLogTextRoutine source) noexcept;

constexpr uint32_t kSystemSummaryObjectType = 240;
constexpr uint32_t kSummaryFileMask = 0x30F;

// Creates the summary set; with logs the in-memory log texts, with devices
// the device list. Null when the set cannot be made.
IRInfosRW* BuildSystemSummaryInfo(IRInfosRW** out, bool withLogs, bool withDevices) noexcept;

// Remote computers of the container (DI_COMPUTER_TYPE 2) drop their five
// summary infos and take those of their counterpart at the index; answers
// the number refreshed.
uint32_t RefreshRemoteSystemInfo(IRIfsContainer* container, uint32_t counterpartIndex) noexcept;

// Formats the narrow template (made UTF-16 first) and appends it: the
// array's trailing NULs dropped, "\n" first when asked and the array is
// not empty, then the text and one NUL. Nothing for an empty result.
bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg* const* args,
                         int32_t count) noexcept;
bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg& a1) noexcept;
bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg& a1,
                         const CAFmtArg& a2) noexcept;
bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg& a1, const CAFmtArg& a2,
                         const CAFmtArg& a3) noexcept;

// The lines of a device entry's records, by the records' masks.
void DumpVfsFileInfo(CWideCharArray& text, const VfsItemInfo& item) noexcept;
void DumpVfsVolumeInfo(CWideCharArray& text, const VfsVolumeInfoRecord& volume) noexcept;

// The counterpart list of a remote computer (interface 0x13010): slot 8
// answers the counterpart's info set at the index with a reference.
constexpr InterfaceId IID_IRRemoteCounterpartList = 0x13010;
class IRRemoteCounterpartList : public IRInterface {
public:
    virtual void Reserved3() noexcept = 0;
    virtual void Reserved4() noexcept = 0;
    virtual void Reserved5() noexcept = 0;
    virtual void Reserved6() noexcept = 0;
    virtual void Reserved7() noexcept = 0;
    // Slot 8.
    virtual IRInfos* GetCounterpart(IRInfos** out, uint32_t index) noexcept = 0;

protected:
    ~IRRemoteCounterpartList() = default;
};
