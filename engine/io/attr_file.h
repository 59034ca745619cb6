// Files with attribute streams: a found file of a file system that keeps
// several streams per file (NTFS attributes, HFS forks) is one I/O object.
//
// CRAttributedFile's IRIO reads and writes its main stream (the unnamed
// "DATA" stream); IRFileAttr lists every stream with its descriptor and
// opens it; IRFileAttrAppend lets the file-system reader that builds the
// file add the streams one by one. The list is filled before the file is
// handed out and is not changed afterwards, so readers need no lock (a
// stream the reader listed as deferred is made under a lock of its own when
// it is first opened); the file's messages may arrive on any thread while
// it is being destroyed, which waits for the handlers still running.
//
// Each stream is redirected to the file while it belongs to it, so what a
// stream cannot answer reaches the file; an interface the file does not
// offer itself is asked of the main stream's object.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/file_std.h"
#include "engine/io/obj_defs.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

// Descriptor flags (set by the file-system reader).
constexpr uint16_t kAttrFlagMarked = 0x2;    // the recover step passes it over unless asked for it
constexpr uint16_t kAttrFlagResident = 0x4;  // held inside the file record

// Attribute kinds (the NTFS attribute type codes, and three of the engine).
constexpr uint32_t kAttrKindStdInfo = 16;
constexpr uint32_t kAttrKindAttrList = 32;
constexpr uint32_t kAttrKindFileName = 48;
constexpr uint32_t kAttrKindObjectId = 64;
constexpr uint32_t kAttrKindSecurity = 80;
constexpr uint32_t kAttrKindVolumeName = 96;
constexpr uint32_t kAttrKindVolumeInfo = 112;
constexpr uint32_t kAttrKindData = 128;
constexpr uint32_t kAttrKindHfsData = 129;   // an HFS fork ("Resource" or "Finder")
constexpr uint32_t kAttrKindUnixData = 130;  // a Unix file's data
constexpr uint32_t kAttrKindIndexRoot = 144;
constexpr uint32_t kAttrKindIndexAlloc = 160;
constexpr uint32_t kAttrKindBitmap = 176;
constexpr uint32_t kAttrKindReparsePoint = 192;
constexpr uint32_t kAttrKindEaInfo = 208;
constexpr uint32_t kAttrKindEaData = 224;
constexpr uint32_t kAttrKindPropertySet = 240;
constexpr uint32_t kAttrKindEfsData = 256;  // EFS metadata of an encrypted file

// One stream of a found file, passed and copied by value. The name is not
// necessarily terminated; null and 0 for an unnamed stream. A descriptor
// answered by a file points to the file's own copy of the name, valid while
// the file lives.
struct AttrDescriptor {
    uint16_t flags = 0;
    uint16_t id = 0;  // stream identifier within the file, 0 = none
    uint32_t kind = 0;
    uint64_t size = 0;
    const char16_t* name = nullptr;
    uint32_t nameLength = 0;
};

// Interface 0x10210.
class IRFileAttr : public IRInterface {
public:
    // Slot 3.
    virtual uint32_t GetCount() noexcept = 0;
    // Slot 4: false for an index at or beyond the count.
    virtual bool GetAttrInfo(uint32_t index, AttrDescriptor* out) noexcept = 0;
    // Slot 5: the stream's interface `id` with a reference for the caller;
    // null for an index at or beyond the count, an entry without a stream
    // or an id the stream does not answer.
    virtual IRInterface* OpenAttr(void* context, uint32_t index, InterfaceId id) noexcept = 0;

protected:
    ~IRFileAttr() = default;
};

// Append flag: the descriptor's size is taken from the stream's GetSize.
constexpr uint32_t kAttrAppendSizeFromStream = 0x1;

// Interface 0x200D0.
class IRFileAttrAppend : public IRInterface {
public:
    // Slot 3: adds one stream (the file takes its own reference). False
    // when the descriptor is ignored (a file without a list keeps only its
    // main stream) or memory runs out.
    virtual bool Append(const AttrDescriptor& descriptor, IRIO* stream, uint32_t flags) noexcept = 0;

protected:
    ~IRFileAttrAppend() = default;
};

// Mode bits of a file.
constexpr uint32_t kAttrFileKeepList = 0x1;  // keeps the list, offers IRFileAttr and IRFileAttrAppend
constexpr uint32_t kAttrFileOwnInfos = 0x2;  // has an info set of its own

class CRDynInfos;

class CRAttributedFile : public CTFileStd<CRIOStd> {
public:
    explicit CRAttributedFile(uint32_t mode) noexcept;
    ~CRAttributedFile() override;

    // False when the list or the own info set could not be made.
    bool Constructed() const noexcept { return m_constructed; }
    uint32_t Mode() const noexcept { return m_mode; }

    // Slot 3.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
    // Slot 6.
    IRInterface* GetInterface(InterfaceId id) noexcept override;
    // Slot 8.
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }

protected:
    // Stores a value in the own info set while the file is being built,
    // before it is handed out or redirected anywhere: what SetInfo(id,
    // value, 0, 0) through the file stores, without the notices, which
    // such a file answers for no id it does not provide but its size and
    // access mode. Those ids, and a file without its own set, take the
    // announced write.
    bool StoreOwnInfo(InfoId id, CBufRef value) noexcept;

    // Lists a stream (not the main one) that the file makes only when it is
    // first opened, by MakeDeferredStream: a file reader's way to list the
    // streams that are seldom read without making each one's object. False
    // when the descriptor is ignored or memory runs out.
    bool AppendDeferred(const AttrDescriptor& descriptor) noexcept;
    // The stream of the deferred entry at `index`, with one reference for
    // the file, or null when it cannot be made. Called at most once per
    // entry, under the file's lock of deferred streams, never while the
    // file is being destroyed.
    virtual IRIO* MakeDeferredStream(uint32_t index) noexcept;

public:
    uint32_t GetAccessMode() noexcept override;
    int64_t GetSize() noexcept override;
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;

    // IRFileAttr and IRFileAttrAppend, as the parts answer them.
    uint32_t GetCount() noexcept { return m_list.Count(); }
    bool GetAttrInfo(uint32_t index, AttrDescriptor* out) noexcept;
    IRInterface* OpenAttr(void* context, uint32_t index, InterfaceId id) noexcept;
    bool Append(const AttrDescriptor& descriptor, IRIO* stream, uint32_t flags) noexcept;

    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept;

    // The main stream (no reference), or null.
    IRIO* MainStream() const noexcept { return m_main; }

private:
    struct Entry {
        AttrDescriptor descriptor;  // name: the file's own copy
        IRIO* stream;               // one reference, or null
        bool redirected;            // the stream's redirect to the file is ours to undo
        bool deferred;              // the stream is made on its first opening (under m_deferLock)
    };

    class AttrPart final : public CTIfRedirector<IRFileAttr> {
    public:
        explicit AttrPart(CRAttributedFile* file) noexcept
            : CTIfRedirector<IRFileAttr>(static_cast<IRObj*>(file)), m_file(file)
        {
        }
        uint32_t GetCount() noexcept override { return m_file->GetCount(); }
        bool GetAttrInfo(uint32_t index, AttrDescriptor* out) noexcept override
        {
            return m_file->GetAttrInfo(index, out);
        }
        IRInterface* OpenAttr(void* context, uint32_t index, InterfaceId id) noexcept override
        {
            return m_file->OpenAttr(context, index, id);
        }

    private:
        CRAttributedFile* m_file;
    };

    class AppendPart final : public CTIfRedirector<IRFileAttrAppend> {
    public:
        explicit AppendPart(CRAttributedFile* file) noexcept
            : CTIfRedirector<IRFileAttrAppend>(static_cast<IRObj*>(file)), m_file(file)
        {
        }
        bool Append(const AttrDescriptor& descriptor, IRIO* stream, uint32_t flags) noexcept override
        {
            return m_file->Append(descriptor, stream, flags);
        }

    private:
        CRAttributedFile* m_file;
    };

    // Redirects the stream's object to the file; true when it took.
    bool RedirectToFile(IRIO* stream, int32_t index) noexcept;
    static void UndoRedirect(IRIO* stream) noexcept;
    // The entry's stream (no reference), a deferred one made first.
    IRIO* StreamOf(uint32_t index) noexcept;
    void DropMain() noexcept;

    AttrPart m_attrPart;
    AppendPart m_appendPart;
    CTDefsExporterPart<CRAttributedFile> m_exporter;
    std::atomic<int32_t> m_busy{0};
    std::atomic<bool> m_closing{false};
    const uint32_t m_mode;
    CADynArray<Entry> m_list;
    IRIO* m_main = nullptr;      // one reference
    IRObj* m_mainObj = nullptr;  // one reference on the main stream's object
    bool m_mainRedirected = false;
    SpinLockWord m_deferLock{0};
    IRObj* m_infos = nullptr;          // the own info set's object, one reference
    CRDynInfos* m_ownInfos = nullptr;  // the same set, no reference of its own
    bool m_constructed = false;
};

// A new file's IRIO (0x11001) with the creation reference, or null.
IRIO* CreateAttributedFile(uint32_t mode) noexcept;

// The same stream: equal kinds, equal identifiers or either 0, and equal
// name lengths (the names are not compared).
bool SameAttribute(const AttrDescriptor& a, const AttrDescriptor& b) noexcept;

// The display name of an attribute kind ("DATA", "EA_INFO", ...), or null.
const char16_t* GetAttrKindName(uint32_t kind) noexcept;
