/*
 * Makes the streams of one found file behave as a single I/O object: size, access mode, mapping,
 * reads and writes are passed to one main stream, while a list describes the streams and opens
 * them. Append fills the list, takes a reference on a given stream and redirects its object to the
 * file; AppendDeferred lists an entry whose stream StreamOf makes when it is opened. Interface
 * queries go through HandleMessage, which tries the file, then its own info set, then the main
 * stream's object. The destructor takes the redirects back, waits for running handlers and only
 * then releases what those handlers use.
 */
#include "engine/io/attr_file.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "engine/objects/dyn_infos.h"

namespace {

struct AttrKindName {
    uint32_t kind;
    const char16_t* name;
};

// The names dumps and the user interface give the attribute kinds.
constexpr AttrKindName kAttrKindNames[] = {
    {16, u"STD_INFO"},    {32, u"ATTR_LIST"},     {48, u"FILE_NAME"}, {64, u"OBJECT_ID"},      {80, u"SECURITY"},
    {96, u"VOLUME_NAME"}, {112, u"VOLUME_INFO"},  {128, u"DATA"},     {129, u"HFS_DATA"},      {130, u"UNIX_DATA"},
    {144, u"INDEX_ROOT"}, {160, u"INDEX_ALLOC"},  {176, u"BITMAP"},   {192, u"REPARSE_POINT"}, {208, u"EA_INFO"},
    {224, u"EA_DATA"},    {240, u"PROPERTY_SET"}, {256, u"EFS_DATA"},
};

// Only the length decides whether a stream counts as unnamed; the name pointer is not looked at. A
// named stream of kind 128 is an ordinary entry.
bool IsMainCandidate(const AttrDescriptor& descriptor) noexcept
{
    return descriptor.kind == kAttrKindData && descriptor.nameLength == 0;
}

// The object comes with a reference that the caller must release. Null in gives null out, so
// callers need to test only the result.
IRObj* ObjectOf(IRInterface* part) noexcept
{
    return part != nullptr ? static_cast<IRObj*>(part->QueryInterface(IID_IRObj)) : nullptr;
}

}  // namespace

// A constructor cannot return a failure, so the outcome is left in m_constructed, which
// CreateAttributedFile passes on when it asks for the interface.
CRAttributedFile::CRAttributedFile(uint32_t mode) noexcept
    : m_attrPart(this), m_appendPart(this), m_exporter(this), m_mode(mode)
{
    // A kept list has room for the usual streams of a file (four on NTFS).
    bool ok = m_list.Init((mode & kAttrFileKeepList) != 0 ? 4 : 0);
    if (ok && (mode & kAttrFileOwnInfos) != 0) {
        auto* infos = new (std::nothrow) CRDynInfos(IID_IRInfos, IID_IRInfosRW);
        // Allocation can succeed while the set's own setup fails. Either failure leaves m_infos
        // null and the file not constructed.
        if (infos != nullptr && !infos->IsValid()) {
            infos->Release();
            infos = nullptr;
        }
        // Two pointers to one set: m_infos holds the reference, m_ownInfos only gives StoreOwnInfo
        // the concrete class and must not be released.
        m_ownInfos = infos;
        m_infos = infos;  // the creation reference
        ok = m_infos != nullptr && m_infos->SetRedirect(this, 0, kRedirectLocalThenForward);
    }
    m_constructed = ok;
}

CRAttributedFile::~CRAttributedFile()
{
    // The mark comes before anything is taken down. Handlers entering from now on refuse their
    // message, so the wait below concerns only those already past the check.
    m_closing.store(true);
    DestroyBase();
    // Redirects are undone while the references are still held: a stream or info set that is also
    // held elsewhere outlives the file and would otherwise keep pointing to it.
    if (m_infos != nullptr) m_infos->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
    if (m_mainRedirected) UndoRedirect(m_main);
    for (Entry& entry : m_list) {
        if (entry.stream != nullptr) {
            if (entry.redirected) UndoRedirect(entry.stream);
            entry.stream->Release();
            entry.stream = nullptr;
        }
    }
    // A handler that entered before the closing mark was set may still be
    // using the members released below.
    while (m_busy.load() != 0) std::this_thread::yield();
    if (m_mainObj != nullptr) m_mainObj->Release();
    if (m_infos != nullptr) m_infos->Release();
    if (m_main != nullptr) m_main->Release();
    // Each name is null or the malloc copy made by Append, so free takes both.
    for (Entry& entry : m_list) std::free(const_cast<char16_t*>(entry.descriptor.name));
    m_list.Free();
}

// The reference on the object is needed only for the call. A true result obliges the file to call
// UndoRedirect before it gives the stream up.
bool CRAttributedFile::RedirectToFile(IRIO* stream, int32_t index) noexcept
{
    IRObj* object = ObjectOf(stream);
    if (object == nullptr) return false;
    const bool taken = object->SetRedirect(this, index, kRedirectLocalThenForward);
    object->Release();
    return taken;
}

// Must run while the stream is still referenced, since it asks the stream for its object.
void CRAttributedFile::UndoRedirect(IRIO* stream) noexcept
{
    IRObj* object = ObjectOf(stream);
    if (object == nullptr) return;
    object->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
    object->Release();
}

void CRAttributedFile::DropMain() noexcept
{
    // The stream may live on elsewhere; it must not keep sending its
    // messages to this file.
    if (m_mainRedirected) UndoRedirect(m_main);
    m_mainRedirected = false;
    if (m_mainObj != nullptr) m_mainObj->Release();
    m_mainObj = nullptr;
    if (m_main != nullptr) m_main->Release();
    m_main = nullptr;
}

MessageAnswer CRAttributedFile::HandleMessage(MessageType type, CBufRef record) noexcept
{
    // Counted before m_closing is read. The destructor sets the mark first and reads the count
    // later, so either this handler sees the mark or the destructor sees the count. With the check
    // first, a handler could slip in between and use released members.
    m_busy.fetch_add(1);
    MessageAnswer answer;
    if (m_closing.load()) {
        answer = kMsgRefused;
    } else if (type != kMsgQueryInterface) {
        answer = CRFileObj::HandleMessage(type, record);
    } else if (record.data == nullptr || record.size != sizeof(SRInterfaceQuery)) {
        // The record is read as an SRInterfaceQuery below, so a null or differently sized one is
        // refused before the cast.
        answer = kMsgRefused;
    } else {
        answer = CRFileObj::HandleMessage(type, record);
        const InterfaceId id = static_cast<const SRInterfaceQuery*>(record.data)->id;
        // The fallbacks run only while the answer is still kMsgNotHandled; a refusal by the file
        // itself ends the search.
        if (answer == kMsgNotHandled && m_infos != nullptr && (id == IID_IRInfos || id == IID_IRInfosRW))
            answer = m_infos->HandleMessage(type, record);
        // The stream's own handler, not its Dispatch: its redirect leads
        // back to this file.
        if (answer == kMsgNotHandled && m_mainObj != nullptr) answer = m_mainObj->HandleMessage(type, record);
    }
    m_busy.fetch_sub(1);
    return answer;
}

bool CRAttributedFile::StoreOwnInfo(InfoId id, CBufRef value) noexcept
{
    // ProvidesDynInfo is virtual and false in this class, so a derived class that claims an id
    // thereby moves it to the announced write below.
    if (m_ownInfos != nullptr && id != DI_SIZE && id != DI_ACCESS_MODE && !ProvidesDynInfo(id))
        return m_ownInfos->StoreUnannounced(id, value);
    auto* infos = static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW));
    if (infos == nullptr) return false;
    const bool stored = infos->SetInfo(id, value, 0, 0);
    infos->Release();
    return stored;
}

IRInterface* CRAttributedFile::GetInterface(InterfaceId id) noexcept
{
    // The parts exist in every file, but without the list mode they are not offered here.
    if ((m_mode & kAttrFileKeepList) != 0) {
        if (id == IID_IRFileAttr) return &m_attrPart;
        if (id == IID_IRFileAttrAppend) return &m_appendPart;
    }
    if (id == IID_IRFileObjDefsExporter) return &m_exporter;
    return CTFileStd<CRIOStd>::GetInterface(id);
}

uint32_t CRAttributedFile::GetAccessMode() noexcept { return m_main != nullptr ? m_main->GetAccessMode() : 0; }

int64_t CRAttributedFile::GetSize() noexcept { return m_main != nullptr ? m_main->GetSize() : 0; }

IRIO* CRAttributedFile::MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    // Cleared first, so a file without a main stream still leaves a defined mapping beside the
    // null result.
    if (mapping != nullptr) *mapping = IoRegionMapping{};
    return m_main != nullptr ? m_main->MapRegion(context, offset, length, mapping) : nullptr;
}

uint32_t CRAttributedFile::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    // Without a main stream the read gives 0 bytes and leaves the status record untouched.
    return m_main != nullptr ? m_main->Read(buffer, offset, length, status) : 0;
}

uint32_t CRAttributedFile::WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    return m_main != nullptr ? m_main->Write(buffer, offset, length, status) : 0;
}

bool CRAttributedFile::GetAttrInfo(uint32_t index, AttrDescriptor* out) noexcept
{
    if (out == nullptr || index >= m_list.Count()) return false;
    *out = m_list[index].descriptor;
    return true;
}

IRIO* CRAttributedFile::MakeDeferredStream(uint32_t) noexcept { return nullptr; }

IRIO* CRAttributedFile::StreamOf(uint32_t index) noexcept
{
    Entry& entry = m_list[index];
    // The deferred mark is set while the file is built and not changed later, so ordinary entries
    // can skip the lock.
    if (!entry.deferred) return entry.stream;
    ScopedSpinLock lock(&m_deferLock);
    // Tested under the lock, so two threads opening the same entry at once share one stream.
    if (entry.stream == nullptr) {
        IRIO* made = MakeDeferredStream(index);
        if (made != nullptr) {
            // The same numbering as in Append: entry 0 gets redirect index 2, entry 5 gets 7.
            entry.redirected = RedirectToFile(made, int32_t(index) + 2);
            entry.stream = made;
        }
    }
    return entry.stream;
}

IRInterface* CRAttributedFile::OpenAttr(void* context, uint32_t index, InterfaceId id) noexcept
{
    if (index >= m_list.Count()) return nullptr;
    IRIO* stream = StreamOf(index);
    if (stream == nullptr) return nullptr;
    IRObj* object = ObjectOf(stream);
    if (object == nullptr) return nullptr;
    // Through Dispatch, so the caller's context travels with the query.
    SRInterfaceQuery query{nullptr, id, context};
    const MessageAnswer answer = object->Dispatch(kMsgQueryInterface, CBufRef(&query, sizeof query));
    object->Release();
    return answer == kMsgHandled ? query.result : nullptr;
}

// With a list, an accepted descriptor becomes an entry, and the first main candidate that brings a
// stream becomes the main stream. Without a list, each candidate replaces the one before it, and a
// null stream leaves the file with none. On false the file is as it was and holds no new
// reference.
bool CRAttributedFile::Append(const AttrDescriptor& descriptor, IRIO* stream, uint32_t flags) noexcept
{
    const bool candidate = IsMainCandidate(descriptor);
    const bool keepList = (m_mode & kAttrFileKeepList) != 0;
    if (!keepList && !candidate) return false;

    AttrDescriptor entryDescriptor = descriptor;
    if (stream != nullptr && (flags & kAttrAppendSizeFromStream) != 0) {
        const int64_t size = stream->GetSize();
        // A negative size counts as 0; the cast alone would turn -1 into 18446744073709551615.
        entryDescriptor.size = size > 0 ? uint64_t(size) : 0;
    }

    IRIO* held = stream != nullptr ? static_cast<IRIO*>(stream->AddRefInterface(stream)) : nullptr;
    if (stream != nullptr && held == nullptr) return false;
    const int32_t redirectIndex = int32_t(m_list.Count()) + 2;

    if (!keepList) {
        // The new stream is already referenced here, so appending the current main stream again
        // does not destroy it.
        DropMain();
        m_main = held;
        if (held != nullptr) {
            m_mainRedirected = RedirectToFile(held, redirectIndex);
            m_mainObj = ObjectOf(held);
        }
        return true;
    }

    // The descriptor's name belongs to the reader that built it; the list
    // keeps a copy so the descriptors it answers stay valid with the file.
    char16_t* name = nullptr;
    if (descriptor.name == nullptr || descriptor.nameLength == 0) {
        entryDescriptor.name = nullptr;
        entryDescriptor.nameLength = 0;
    } else {
        name = static_cast<char16_t*>(std::malloc(size_t(descriptor.nameLength) * sizeof(char16_t)));
        if (name == nullptr) {
            if (held != nullptr) held->Release();
            return false;
        }
        std::memcpy(name, descriptor.name, size_t(descriptor.nameLength) * sizeof(char16_t));
        entryDescriptor.name = name;
    }

    Entry entry{entryDescriptor, held, false, false};
    if (!m_list.Append(entry)) {
        std::free(name);
        if (held != nullptr) held->Release();
        return false;
    }
    if (held == nullptr) return true;
    // Redirected only once the entry is in the list, so the failure paths above have no redirect
    // to undo.
    m_list[m_list.Count() - 1].redirected = RedirectToFile(held, redirectIndex);
    if (candidate && m_main == nullptr) {
        // A second reference beside the entry's; the destructor releases both.
        m_main = static_cast<IRIO*>(held->AddRefInterface(held));
        m_mainObj = m_main != nullptr ? ObjectOf(m_main) : nullptr;
        // The entry undoes the redirect; the main stream shares it.
        m_mainRedirected = false;
    }
    return true;
}

bool CRAttributedFile::AppendDeferred(const AttrDescriptor& descriptor) noexcept
{
    // A main candidate is refused because m_main is set only from a stream given to Append, so a
    // deferred one would not become the main stream.
    if ((m_mode & kAttrFileKeepList) == 0 || IsMainCandidate(descriptor) || !Append(descriptor, nullptr, 0))
        return false;
    m_list[m_list.Count() - 1].deferred = true;
    return true;
}

bool CRAttributedFile::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    return writer != nullptr && m_main != nullptr && writer->AddParentRef(uid, m_main);
}

IRIO* CreateAttributedFile(uint32_t mode) noexcept
{
    auto* file = new (std::nothrow) CRAttributedFile(mode);
    return static_cast<IRIO*>(TakeInterface(file, IID_IRIO, file != nullptr && file->Constructed()));
}

// Not transitive: identifiers 3 and 5 both match 0 but not each other, so the result cannot serve
// as a key for grouping or sorting.
bool SameAttribute(const AttrDescriptor& a, const AttrDescriptor& b) noexcept
{
    return a.kind == b.kind && (a.id == b.id || a.id == 0 || b.id == 0) && a.nameLength == b.nameLength;
}

// Kinds are compared exactly: 129 gives "HFS_DATA", while 131 is not in the table and gives null,
// which callers must expect.
const char16_t* GetAttrKindName(uint32_t kind) noexcept
{
    for (const AttrKindName& entry : kAttrKindNames) {
        if (entry.kind == kind) return entry.name;
    }
    return nullptr;
}
