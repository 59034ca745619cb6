/*
 * Keeps the known file types in an index list and index map, which give each id its place, and a
 * descriptor map that owns the objects behind the ids. BeginFileType creates a descriptor, the Set
 * and Add functions look it up by id and fill it, and CommitFileType passes it through OfferTo to
 * the recognisers on the listener list. The type containers have no lock of their own:
 * g_listenerLock covers the listener list and the calls that fill or clear recognisers from here.
 * Group names live apart, under a critical section.
 */
#include "engine/filetypes/file_type_registry.h"

#include <cstdlib>
#include <new>

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/string_routines.h"

namespace {

constexpr uint32_t kMapBuckets = 117;  // 149 buckets
constexpr MatchWeight kQualifyingWeight = 0x1901;
constexpr uint32_t kMetadataGroup = 2;

// The list and the index map must agree: the entry for the id at position i of indexList holds
// index i. BeginFileType undoes its append when the second half fails, to keep this true.
struct Registry {
    CADynArray<uint32_t> indexList;
    CTHashMap<uint32_t, FileTypeIndexEntry> indexMap{1024};
    CTHashMap<uint32_t, CRFileTypeDescriptor*> descriptors{kMapBuckets};

    ~Registry() { DestroyDescriptors(); }

    // The map holds bare pointers, so the objects are deleted before RemoveAll drops the entries.
    // Between the two steps the map points to freed memory and must not be searched.
    void DestroyDescriptors() noexcept
    {
        HashMapPos pos = kHashMapStart;
        while (CRFileTypeDescriptor** d = descriptors.Next(pos, nullptr)) delete *d;
        descriptors.RemoveAll();
    }
};

Registry& TheRegistry() noexcept
{
    static Registry registry;
    return registry;
}

struct ListenerNode {
    CRFileTypesRecognizer* recognizer;
    ListenerNode* next;
};
SpinLockWord g_listenerLock{0};
ListenerNode* g_listeners = nullptr;

struct GroupEntry {
    uint32_t textId;
    char16_t* name;  // owned, may be null
};

struct GroupRegistry {
    CriticalSection lock;
    CTHashMap<uint32_t, GroupEntry> groups{kMapBuckets};

    GroupRegistry() noexcept { SetSpinCountIfAvailable(lock.get(), 4000); }
    ~GroupRegistry() { Clear(); }

    // Takes no lock itself: ClearFileTypeGroups holds it around the call, and the destructor runs
    // without it. The names are freed here because GroupEntry has no destructor that would do so.
    void Clear() noexcept
    {
        HashMapPos pos = kHashMapStart;
        while (GroupEntry* entry = groups.Next(pos, nullptr)) std::free(entry->name);
        groups.RemoveAll();
    }
};

GroupRegistry& TheGroups() noexcept
{
    static GroupRegistry groups;
    return groups;
}

// Where a committed type goes: the general recogniser, the raw-scan one.
void OfferTo(const CRFileTypeDescriptor* type, CRFileTypesRecognizer* const* targets, uint32_t count) noexcept
{
    const uint32_t flags = type->GetFlags();
    // A head signature counts by its weight alone only above the threshold; a user type, or one
    // with a check or a parser, passes with a light head too.
    const bool strongHead = IsUserFileType(type->GetId()) || (flags & (HAS_CHECK | HAS_PARSER)) != 0 ||
                            WeightGreater(type->GetSignatureWeight(true), kQualifyingWeight);
    const bool qualifies =
        ((flags & HAS_HEAD) != 0 && strongHead) || (flags & HAS_CHECK) != 0 || (flags & FORCE_RECOGNIZE) != 0;
    // Membership of the metadata group opens the general recogniser only. A type of group 2 that
    // does not qualify gets general true and raw false, so a target of kind 0 receives it and one
    // of kind 1 does not.
    const bool general = qualifies || type->GetGroup() == kMetadataGroup;
    const bool raw = qualifies && (flags & NO_SCAN) == 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = targets[i]->GetKind();
        if ((kind == 0 && general) || (kind == 1 && raw)) targets[i]->AddType(type->GetId());
    }
}

void OfferToListeners(const CRFileTypeDescriptor* type) noexcept
{
    // AddType runs with this lock held, so an implementation must not commit types or change the
    // listener list from inside it: those functions take the same lock.
    ScopedSpinLock lock(&g_listenerLock);
    for (ListenerNode* node = g_listeners; node != nullptr; node = node->next) OfferTo(type, &node->recognizer, 1);
}

bool AnyListener() noexcept
{
    ScopedSpinLock lock(&g_listenerLock);
    return g_listeners != nullptr;
}

// Null stands for an empty text and for failed memory alike, and the group is then stored without
// a name. The loop includes i == length to copy the terminator: a text of 3 units writes 4.
char16_t* CopyText(const char16_t* text) noexcept
{
    const uint32_t length = SafeWideLength(text);
    if (length == 0) return nullptr;
    auto* copy = static_cast<char16_t*>(std::malloc((size_t(length) + 1) * sizeof(char16_t)));
    if (copy == nullptr) return nullptr;
    for (uint32_t i = 0; i <= length; ++i) copy[i] = text[i];
    return copy;
}

struct BuiltinGroup {
    uint32_t group;
    uint32_t textId;
};
constexpr BuiltinGroup kBuiltinGroups[] = {
    {1, 0xC001}, {2, 0xC00E}, {3, 0xC002},  {4, 0xC003},  {5, 0xC004},  {6, 0xC005},  {7, 0xC006},
    {8, 0xC007}, {9, 0xC008}, {10, 0xC009}, {11, 0xC00A}, {12, 0xC00B}, {13, 0xC00C}, {14, 0xC00D},
};

}  // namespace

// The result is valid until ResetFileTypes, which deletes the descriptor; keep the id rather than
// the pointer across a reset.
CRFileTypeDescriptor* FindFileTypeDescriptor(uint32_t id) noexcept
{
    CRFileTypeDescriptor** d = TheRegistry().descriptors.Find(id);
    return d != nullptr ? *d : nullptr;
}

CRFileType* FindFileType(uint32_t id) noexcept { return FindFileTypeDescriptor(id); }

bool NextFileType(uint32_t* id, uint64_t* cursor) noexcept
{
    if (id == nullptr || cursor == nullptr) return false;
    Registry& r = TheRegistry();
    // An id of 0 starts the walk afresh, whatever the cursor holds; an empty map goes straight to
    // the end mark.
    if (*id == 0) *cursor = r.descriptors.Count() != 0 ? uint64_t(kHashMapStart) : uint64_t(kHashMapEnd);
    if (*cursor == uint64_t(kHashMapEnd)) return false;
    HashMapPos pos = HashMapPos(*cursor);
    uint32_t key = 0;
    // At the end only the cursor changes and *id keeps the last type, so calling again with the
    // same pair returns false instead of starting over.
    if (r.descriptors.Next(pos, &key) == nullptr) {
        *cursor = uint64_t(kHashMapEnd);
        return false;
    }
    *id = key;
    *cursor = uint64_t(pos);
    return true;
}

const FileTypeIndexEntry* FindFileTypeEntry(uint32_t id) noexcept
{
    // Index entries survive a reset, so the descriptor is asked for first: an entry is returned
    // only for a type that is registered now.
    if (FindFileTypeDescriptor(id) == nullptr) return nullptr;
    return TheRegistry().indexMap.Find(id);
}

// The id may belong to a type whose descriptor a reset has destroyed; callers must still look the
// descriptor up.
uint32_t GetFileTypeIdByIndex(uint32_t index) noexcept
{
    const Registry& r = TheRegistry();
    return index < r.indexList.Count() ? r.indexList[index] : 0;
}

uint32_t GetFileTypeIndexCount() noexcept { return TheRegistry().indexList.Count(); }

bool BeginFileType(uint32_t id, uint32_t group, uint32_t flags) noexcept
{
    Registry& r = TheRegistry();
    if (r.descriptors.Find(id) != nullptr) return false;
    // An id seen before a reset is known and skips both index steps. The first id ever begun gets
    // index 0 and has it again when registered anew.
    const bool known = r.indexMap.Find(id) != nullptr;
    if (!known && !r.indexList.Append(id)) return false;
    if (!known && r.indexMap.Set(id, FileTypeIndexEntry{r.indexList.Count() - 1, 0}) == nullptr) {
        r.indexList.RemoveItems(r.indexList.Count() - 1, 1);
        return false;
    }
    auto* d = new (std::nothrow) CRFileTypeDescriptor(id, group, flags);
    // From here on a failure leaves the index in place; a later attempt finds the id known and
    // reuses it.
    if (d == nullptr) return false;
    if (r.descriptors.Set(id, d) == nullptr) {
        delete d;
        return false;
    }
    return true;
}

void SetFileTypeText(uint32_t id, uint32_t textId, const char16_t* name) noexcept
{
    if (id == 0) return;
    if (CRFileTypeDescriptor* d = FindFileTypeDescriptor(id)) d->SetText(textId, name);
}

void AddFileTypeExtension(uint32_t id, const char16_t* extension, uint16_t weight) noexcept
{
    if (extension == nullptr) return;
    if (CRFileTypeDescriptor* d = FindFileTypeDescriptor(id)) d->AddExtension(extension, weight);
}

bool AddFileTypeSignature(uint32_t id, int32_t offset, uint32_t length, const uint8_t* pattern, uint32_t set) noexcept
{
    CRFileTypeDescriptor* d = FindFileTypeDescriptor(id);
    // A fixed offset is a range whose first and last offset are the same.
    return d != nullptr && d->AddSignature(offset, offset, length, pattern, set);
}

bool AddFileTypeSignatureRange(uint32_t id, int32_t firstOffset, int32_t lastOffset, uint32_t length,
                               const uint8_t* pattern, uint32_t set) noexcept
{
    CRFileTypeDescriptor* d = FindFileTypeDescriptor(id);
    return d != nullptr && d->AddSignature(firstOffset, lastOffset, length, pattern, set);
}

uint32_t NewFileTypeAnyOfSet(uint32_t id, uint32_t anyOf, uint32_t parentSet) noexcept
{
    CRFileTypeDescriptor* d = FindFileTypeDescriptor(id);
    if (d == nullptr) return kHeadTopSet;
    return d->AddGroup(anyOf != 0, parentSet);
}

void SetFileTypeCheck(uint32_t id, FileTypeCheckFn check) noexcept
{
    if (CRFileTypeDescriptor* d = FindFileTypeDescriptor(id)) d->SetCheck(check);
}

void SetFileTypeParser(uint32_t id, FileTypeParserCreatorFn creator) noexcept
{
    if (CRFileTypeDescriptor* d = FindFileTypeDescriptor(id)) d->SetParserCreator(creator);
}

void SetFileTypeParent(uint32_t id, uint32_t parent) noexcept
{
    if (CRFileTypeDescriptor* d = FindFileTypeDescriptor(id)) d->SetParent(parent);
}

bool CommitFileType(uint32_t id) noexcept
{
    // The descriptor is looked up first: an id that was never begun (or was
    // reset) is not a committed type, whether or not a recogniser listens.
    const CRFileTypeDescriptor* d = FindFileTypeDescriptor(id);
    if (d == nullptr) return false;
    FileTypeIndexEntry* entry = TheRegistry().indexMap.Find(id);
    // A stored weight other than 0 is kept, also across a reset and a new registration; a weight
    // of 0 is worked out again at the next commit.
    if (entry != nullptr && entry->headWeight == 0) entry->headWeight = d->GetSignatureWeight(true);
    if (!AnyListener()) return true;
    OfferToListeners(d);
    return true;
}

void ResetFileTypes() noexcept
{
    {
        // The recognisers hold pointers to the types, so they are emptied before the descriptors
        // are destroyed. In the other order they would point to deleted objects in between.
        ScopedSpinLock lock(&g_listenerLock);
        for (ListenerNode* node = g_listeners; node != nullptr; node = node->next) node->recognizer->Clear();
    }
    TheRegistry().DestroyDescriptors();
}

bool AddFileTypeListener(CRFileTypesRecognizer* recognizer) noexcept
{
    if (recognizer == nullptr) return false;
    // The node is allocated before the lock is taken, which keeps the heap call out of the spin
    // lock. The list owns the node, not the recogniser.
    auto* node = new (std::nothrow) ListenerNode{recognizer, nullptr};
    if (node == nullptr) return false;
    ScopedSpinLock lock(&g_listenerLock);
    node->next = g_listeners;
    g_listeners = node;
    return true;
}

void RemoveFileTypeListener(CRFileTypesRecognizer* recognizer) noexcept
{
    ListenerNode* removed = nullptr;
    {
        ScopedSpinLock lock(&g_listenerLock);
        // Walking the links rather than the nodes lets the head be unlinked like any other node.
        // One call takes out one node, the newest for that recogniser.
        for (ListenerNode** link = &g_listeners; *link != nullptr; link = &(*link)->next) {
            if ((*link)->recognizer == recognizer) {
                removed = *link;
                *link = removed->next;
                break;
            }
        }
    }
    delete removed;
}

void OfferRegisteredFileTypes(CRFileTypesRecognizer* const* targets, uint32_t count) noexcept
{
    // Index order is registration order: ties between equal weights then
    // resolve as they did when the types were committed live.
    const uint32_t types = GetFileTypeIndexCount();
    // The listener list is not read here; the lock keeps these AddType calls from overlapping
    // those of a commit. Ids without a descriptor are passed over.
    ScopedSpinLock lock(&g_listenerLock);
    for (uint32_t i = 0; i < types; ++i)
        if (const CRFileTypeDescriptor* d = FindFileTypeDescriptor(GetFileTypeIdByIndex(i))) OfferTo(d, targets, count);
}

bool RegisterFileTypeGroup(uint32_t group, uint32_t textId, const char16_t* name) noexcept
{
    char16_t* copy = CopyText(name);
    GroupRegistry& g = TheGroups();
    ScopedCriticalSectionLock lock(g.lock);
    if (GroupEntry* existing = g.groups.Find(group)) {
        // The new text id and name replace the old pair as a whole, so registering a group again
        // with a null name drops the name it had.
        std::free(existing->name);
        existing->textId = textId;
        existing->name = copy;
        return true;
    }
    // The map takes over the copy only when Set succeeds; otherwise it is freed here.
    if (g.groups.Set(group, GroupEntry{textId, copy}) == nullptr) {
        std::free(copy);
        return false;
    }
    return true;
}

void ClearFileTypeGroups() noexcept
{
    GroupRegistry& g = TheGroups();
    ScopedCriticalSectionLock lock(g.lock);
    g.Clear();
}

bool GetFileTypeGroupName(uint32_t group, char16_t* buffer, uint32_t capacity) noexcept
{
    if (buffer == nullptr || capacity == 0) return false;
    // Cleared before the look-up, so that an unknown group leaves an empty string. The table
    // exporter ignores the result and relies on this.
    buffer[0] = 0;
    GroupRegistry& g = TheGroups();
    ScopedCriticalSectionLock lock(g.lock);
    const GroupEntry* entry = g.groups.Find(group);
    if (entry == nullptr) return false;
    const bool named = entry->name != nullptr && entry->name[0] != 0;
    // With both a text id and a name, the engine text is the format and the name its argument;
    // with one of them, that one is copied as it is. With neither, the buffer stays empty and the
    // result is false.
    if (entry->textId != 0 && named) {
        CAFmtArg arg;
        arg.SetWStr(entry->name, 0, 0, 0);
        FormatArgsW(buffer, int32_t(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity), GetEngineText(entry->textId), arg);
    } else if (entry->textId != 0) {
        CopyWideStringN(buffer, GetEngineText(entry->textId), capacity);
    } else if (named) {
        CopyWideStringN(buffer, entry->name, capacity);
    }
    return buffer[0] != 0;
}

bool RegisterFileTypeGroups() noexcept
{
    // The null name makes each built-in group show its engine text alone, also where an earlier
    // registration had given it a name.
    for (const BuiltinGroup& g : kBuiltinGroups) RegisterFileTypeGroup(g.group, g.textId, nullptr);
    return true;
}

void ResetFileTypeRegistryForTest() noexcept
{
    ResetFileTypes();
    Registry& r = TheRegistry();
    // The list and the map are emptied together, since BeginFileType takes new indexes from the
    // list's length. Listeners stay on their list and receive later commits.
    r.indexList.RemoveAll();
    r.indexMap.RemoveAll();
    ClearFileTypeGroups();
}
