/*
 * Reads a list of user file types and hands each one to the engine's registry: begin the type, add
 * its texts and signatures, commit it. Signature groups are walked recursively, and positions
 * counted from the file's end become negative offsets on the way. The list read last and the group
 * table live in one shared instance. A failed load or registration ends in a reset, which rebuilds
 * the engine's types and groups first and the group table from them afterwards.
 */
#include "gui/fsview/user_file_type_registrar.h"

#include <algorithm>
#include <cstdlib>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/app/param_store.h"
#include "gui/fsview/file_type_xml.h"
#include "gui/app/known_file_types_store.h"
#include "gui/vfs/vfs_file.h"

using namespace FileTypeParser;

namespace {

constexpr int64_t kMinPosition = INT32_MIN;
constexpr int64_t kMaxPosition = INT32_MAX;

bool inEngineRange(int64_t v) { return v >= kMinPosition && v <= kMaxPosition; }

// Works in 64 bits, so that even INT32_MIN has a positive counterpart, 2147483648.
int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

CUserFileTypeRegistrar& CUserFileTypeRegistrar::instance()
{
    static CUserFileTypeRegistrar registrar;
    return registrar;
}

CUserFileTypeRegistrar::CUserFileTypeRegistrar() { resetGroups(); }

bool CUserFileTypeRegistrar::registerUserFileTypes(const VirtualPathPtr& path)
{
    // A null path leaves the engine as it is; a missing or unreadable file goes on to the reset
    // below.
    if (!path) return false;
    if (path->exists() && loadList(path)) {
        try {
            // An exception halfway leaves some types registered. The empty catch falls through to
            // the reset, which removes them.
            for (auto type = m_list->firstFileType(); type; type = m_list->nextFileType()) registerFileType(*type);
            return true;
        } catch (...) {
        }
    }
    resetToBuiltinFileTypes();
    return false;
}

void CUserFileTypeRegistrar::resetToBuiltinFileTypes()
{
    ResetFileTypes();
    ClearFileTypeGroups();
    RegisterBuiltinFileTypes();
    RegisterFileTypeGroups();
    // Comes last because it reads the group names back from the engine.
    resetGroups();
}

bool CUserFileTypeRegistrar::loadList(const VirtualPathPtr& path)
{
    file_system::CVfsFile file;
    // When the file can't be opened, m_list still holds the list read before; a failed parse, in
    // contrast, leaves it null.
    if (!file.open(path, QIODevice::ReadOnly, false)) return false;
    const QByteArray bytes = file.readAll();
    file.close();
    return loadListFromBytes(bytes.constData(), bytes.size());
}

bool CUserFileTypeRegistrar::loadListFromBytes(const char* bytes, qint64 count)
{
    m_list.reset();
    try {
        std::unique_ptr<IFileTypeListDocument> document = ReadFileTypeList(bytes, count);
        if (document) m_list = document->fileTypeList();
    } catch (...) {
        m_list.reset();
    }
    return m_list != nullptr;
}

bool CUserFileTypeRegistrar::isFileTypeRegistered(uint32_t id)
{
    uint32_t next = 0;
    uint64_t cursor = 0;
    while (NextFileType(&next, &cursor))
        if (next == id) return true;
    return false;
}

void CUserFileTypeRegistrar::registerFileType(const CFileType& type)
{
    // The top bit keeps user ids apart from ids without it: 5 becomes 0x80000005.
    const uint32_t id = type.id() | 0x80000000u;
    // The first type with an id wins. A duplicate leaves here, before it can use up a group
    // number.
    if (isFileTypeRegistered(id)) return;
    uint32_t flags = type.features();
    if (type.beginGroup() && type.beginGroup()->isOr()) flags |= 0x100000u;
    if (type.endGroup() && type.endGroup()->isOr()) flags |= 0x200000u;
    const uint32_t group = groupNumber(type.group());
    // On refusal nothing is added or committed, though the type's group may already have been
    // registered.
    if (!BeginFileType(id, group, flags)) return;
    if (!type.extension().isEmpty())
        AddFileTypeExtension(id, reinterpret_cast<const char16_t*>(type.extension().utf16()), 1);
    if (!type.description().isEmpty())
        SetFileTypeText(id, 0, reinterpret_cast<const char16_t*>(type.description().utf16()));
    // Each side has its own top-level set number, and the start flag tells the recursion whether
    // offsets must be negated.
    if (type.beginGroup()) registerSignatureGroup(id, 0x7fffffffu, true, *type.beginGroup());
    if (type.endGroup()) registerSignatureGroup(id, 0xFFFFFFFFu, false, *type.endGroup());
    // Commit follows the last signature, since the calls above still add to the type.
    CommitFileType(id);
}

void CUserFileTypeRegistrar::registerSignatureGroup(uint32_t typeId, uint32_t set, bool start, CSignatureGroup& group)
{
    for (auto signature = group.firstSignature(); signature; signature = group.nextSignature()) {
        auto [from32, to32] = signature->range();
        int64_t from = from32;
        int64_t to = to32;
        // End offsets are given as distances back from the end of the file, so 16 becomes -16.
        if (!start) {
            from = -from;
            to = -to;
        }
        // A length set apart from the bytes never makes the engine read past
        // them.
        const uint32_t length = std::min<uint32_t>(signature->length(), uint32_t(signature->bytes().size()));
        const auto* bytes = reinterpret_cast<const uint8_t*>(signature->bytes().constData());
        if (from == to) {
            // An end signature at offset 0 (a new signature's offset) would
            // lie past the file's end and never match: it is the file's
            // last bytes, so that the file ends where it is found.
            if (!start && from == 0) from = -int64_t(length);
            // A signature that doesn't fit is left out without a word; the rest of the type is
            // still registered.
            if (offsetFits(from, length)) AddFileTypeSignature(typeId, int32_t(from), length, bytes, set);
        } else {
            // The ends are ordered by distance, not by value: an end range of 10 to 20 becomes -10
            // and -20, with lo = -10 and hi = -20.
            const bool toIsHigh = magnitude(to) >= magnitude(from);
            const int64_t hi = toIsHigh ? to : from;
            const int64_t lo = toIsHigh ? from : to;
            if (rangeFits(lo, hi, length))
                AddFileTypeSignatureRange(typeId, int32_t(lo), int32_t(hi), length, bytes, set);
        }
    }
    for (auto subgroup = group.firstSubgroup(); subgroup; subgroup = group.nextSubgroup()) {
        // The new handle is the set for everything inside the subgroup, so nested groups in the
        // list become nested sets in the engine.
        const uint32_t handle = NewFileTypeAnyOfSet(typeId, subgroup->isOr() ? 1 : 0, set);
        registerSignatureGroup(typeId, handle, start, *subgroup);
    }
}

bool CUserFileTypeRegistrar::offsetFits(int64_t offset, uint32_t length)
{
    if (length == 0 || !inEngineRange(offset)) return false;
    if (offset >= 0) return true;
    // Counted from the end, the bytes must stop at or before it: offset -4 holds 4 bytes, offset
    // -3 does not.
    return offset + int64_t(length) <= 0;
}

bool CUserFileTypeRegistrar::rangeFits(int64_t lo, int64_t hi, uint32_t length)
{
    if (length == 0 || !inEngineRange(lo) || !inEngineRange(hi)) return false;
    if (magnitude(hi) < magnitude(lo)) return false;
    if (lo >= 0) return true;
    // Both ends need room for the whole signature. With lo = -10 and hi = -20, 8 bytes fit, but 12
    // don't, since -10 + 12 is past the end.
    return lo + int64_t(length) <= 0 && hi + int64_t(length) <= 0;
}

uint32_t CUserFileTypeRegistrar::groupNumber(const QString& name)
{
    auto it = m_groups.find(name);
    // A user type that names a built-in group by its display name joins that group instead of
    // making a new one.
    if (it != m_groups.end()) return it->second;
    ++m_userGroupCount;
    const uint32_t number = uint32_t(m_userGroupCount) | 0x80000000u;
    RegisterFileTypeGroup(number, 0, reinterpret_cast<const char16_t*>(name.utf16()));
    m_groups.emplace(name, number);
    return number;
}

void CUserFileTypeRegistrar::resetGroups()
{
    // User numbers start again at 0x80000001, so the engine's own user groups must be cleared
    // first, as resetToBuiltinFileTypes does.
    m_userGroupCount = 0;
    m_groups.clear();
    try {
        for (uint32_t group = 1; group <= 14; ++group) {
            char16_t buffer[128] = {};
            // emplace keeps the first entry, so of two groups with the same name the lower number
            // stays.
            if (GetFileTypeGroupName(group, buffer, 128)) m_groups.emplace(QString::fromUtf16(buffer), group);
        }
    } catch (...) {
    }
}

void ResetUserFileTypes() { CUserFileTypeRegistrar::instance().resetToBuiltinFileTypes(); }

bool registerUserFileTypesFromParameters()
{
    const QString name = CParamStore::instance().getString(kUserFileTypesFileParam);
    if (name.isEmpty()) return false;
    CUserFileTypeRegistrar& registrar = CUserFileTypeRegistrar::instance();
    // Types of an earlier registration go first, so that an edited list
    // replaces them instead of adding to them.
    if (registrar.list()) registrar.resetToBuiltinFileTypes();
    const bool registered = registrar.registerUserFileTypes(VirtualPath::make(name));
    // Applied after a failure too, because the reset has changed the registered types as well.
    CKnownFileTypesStore::instance().apply(true);
    return registered;
}
