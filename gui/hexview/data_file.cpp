/*
 * Gives the viewer bounded reads and writes over engine objects and finds the objects that lie
 * beneath them. Every question about a level goes through stepDown, which translates an offset and
 * length into the object below and returns it with a new reference. A CDataFile takes its kind,
 * sizes, counts and read-only state once, when it is built; afterwards only the size and the name
 * change. CObjectStreams works out one sector size, opens the streams of the object and hands both
 * to CStreamEntry, which builds one CDataFile for each interface the stream answers.
 */
#include "gui/hexview/data_file.h"

#include <QCoreApplication>

#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/io/attr_file.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/interface_ids.h"
#include "gui/app/engine_message_text.h"
#include "gui/hexview/file_type_probe.h"

namespace HEXView {
namespace screenbuffer {

namespace {

// The record size of a file-system file.
constexpr InfoId kRecordSizeInfo = MakeInfoId("FSCO", 5);
constexpr uint32_t kUnknownMessage = 45315;
// Compared with the size in bytes, so the longest name accepted is 520 bytes, or 260 UTF-16 units.
constexpr uint32_t kNameLimit = 521;
constexpr int kDefaultUnit = 512;
constexpr int64_t kLargestUnit = 1 << 20;
// Bounds the walk in viewedSectorSize, so it ends even if the objects below keep leading to
// further ones.
constexpr int kSectorWalkSteps = 19;

QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

// The result carries the reference QueryInterface added, so the callers here hold it in an if_ptr.
IRInfos* infosOf(IRInterface* object)
{
    return object == nullptr ? nullptr : static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos));
}

// Asks `object` to map the range; the parent when it holds the bytes byte
// for byte.
IRIO* mappedParent(IRIO* object, int64_t& offset, int64_t& length)
{
    IoRegionMapping mapping;
    IRIO* parent = object->MapRegion(nullptr, offset, length, &mapping);
    if (parent == nullptr) return nullptr;
    // With any other mapping the parent's bytes differ from those of the object, so its offset
    // would mean nothing to the caller. The reference must be given back before null is returned.
    if (mapping.kind != kIoMapByteForByte) {
        parent->Release();
        return nullptr;
    }
    // The caller's range is overwritten only here, after the mapping was accepted.
    offset = mapping.parentOffset;
    length = mapping.parentLength;
    return parent;
}

bool infoName(IRInfos* infos, QString& text)
{
    if (infos == nullptr) return false;
    const uint32_t size = infos->GetInfoSize(DI_NAME);
    // An absent name is a failure, but a size of 0 is not: it skips GetInfo and gives an empty
    // text with true.
    if (size == kInfoSizeAbsent || size >= kNameLimit) return false;
    // The size is in bytes and the extra unit stays zero. A name of 10 bytes gets 6 units, and an
    // odd size of 5 bytes gets 3 units, which still hold it.
    std::vector<char16_t> units(size / 2 + 1, 0);
    if (size > 0 && !infos->GetInfo(DI_NAME, CBufRef(units.data(), size))) return false;
    text = common::qStringFromWide(units.data(), common::boundedWideLength(units.data(), static_cast<int>(size / 2)));
    return true;
}

int recordSizeOf(IRInfos* infos)
{
    uint32_t value = 0;
    // 0 means that there is no record size. A value that is present but too large does not become
    // 0: 2097152 gives 512.
    if (infos == nullptr || !QueryInfoDword(infos, kRecordSizeInfo, value) || value == 0) return 0;
    return boundedUnitSize(value);
}

// The object reached `level` steps below the first one; null when a step
// finds nothing.
IRIO* objectAtLevel(IRIO* object, int level, int64_t& offset, int64_t& length)
{
    if (object == nullptr || level < 0) return nullptr;
    // Level 0 already takes one step, so level 2 takes three. If a later step fails, offset and
    // length may keep the translation of the earlier ones; callers must pass copies or drop them
    // on null.
    IRIO* current = stepDown(object, offset, length);
    for (int step = 0; current != nullptr && step < level; ++step) {
        IRIO* next = stepDown(current, offset, length);
        // Released only after the next step has used it; each step returns its own reference.
        current->Release();
        current = next;
    }
    return current;
}

}  // namespace

// Both limits are inclusive: 1048576 is kept and 1048577 becomes 512. The result is never 0, so it
// can be used as a divisor.
int boundedUnitSize(int64_t size) { return size < 1 || size > kLargestUnit ? kDefaultUnit : static_cast<int>(size); }

// Asks the object itself first. If it cannot map the range, the objects listed as its equals are
// asked for the same range, in list order, and the first that maps it byte for byte supplies the
// parent.
IRIO* stepDown(IRIO* object, int64_t& offset, int64_t& length)
{
    if (object == nullptr) return nullptr;
    if (IRIO* parent = mappedParent(object, offset, length)) return parent;
    if_ptr<IRInfos> infos(infosOf(object));
    if (!infos) return nullptr;
    const uint32_t size = infos->GetInfoSize(DI_EQUALS);
    if (size == kInfoSizeAbsent || size < 4) return nullptr;
    // The info is an array of 32-bit indexes into the drive array. Leftover bytes are dropped: a
    // size of 10 gives 2 indexes, and 8 bytes are requested.
    std::vector<uint32_t> equals(size / 4);
    if (!infos->GetInfo(DI_EQUALS, CBufRef(equals.data(), static_cast<uint32_t>(equals.size() * 4)))) return nullptr;
    if_ptr<IRDriveList> array(static_cast<IRDriveList*>(infos->QueryInterface(IID_IRDriveArray)));
    if (!array) return nullptr;
    for (uint32_t index : equals) {
        if_ptr<IRIO> equal(static_cast<IRIO*>(array->GetObject(nullptr, static_cast<int32_t>(index), IID_IRIO)));
        if (!equal) continue;
        // Each candidate works on a copy of the original range, and only the one that succeeds
        // changes the caller's values.
        int64_t o = offset;
        int64_t l = length;
        if (IRIO* parent = mappedParent(equal.get(), o, l)) {
            offset = o;
            length = l;
            return parent;
        }
    }
    return nullptr;
}

int objectKind(IRInfos* infos)
{
    uint32_t type = 0;
    if (infos == nullptr || !QueryInfoDword(infos, DI_OBJ_TYPE, type)) return 2;
    // Any type that can be read and is not 48 counts as 1; the answer 2 is kept for a type that
    // cannot be read.
    return type == 48 ? 0 : 1;
}

int viewedSectorSize(IRIO* object)
{
    if_ptr<IRInfos> infos(infosOf(object));
    if (!infos) return kDefaultUnit;
    uint32_t value = 0;
    // A size that is present but out of range ends the search with 512 and is not looked for
    // further down.
    if (QueryInfoDword(infos.get(), DI_SECSIZE, value)) return boundedUnitSize(value);
    // The walk follows the first byte of the object, so the sector size found belongs to whatever
    // holds that byte.
    int64_t offset = 0;
    int64_t length = 1;
    if_ptr<IRIO> current;
    current.attach(object);
    // attach takes over a reference without adding one, so this call supplies the one that current
    // will release. Without it the caller's own reference would be used up.
    object->AddRefInterface(object);
    for (int step = 0; step < kSectorWalkSteps; ++step) {
        if_ptr<IRIO> next(stepDown(current.get(), offset, length));
        if (!next) return kDefaultUnit;
        current = std::move(next);
        if_ptr<IRInfos> below(infosOf(current.get()));
        if (below && QueryInfoDword(below.get(), DI_SECSIZE, value)) return boundedUnitSize(value);
    }
    if_ptr<IRInfos> last(infosOf(current.get()));
    uint32_t driveType = 0;
    if (last && QueryInfoDword(last.get(), DI_OS_DRIVE_TYPE, driveType) && (driveType == 2 || driveType == 3))
        return 2048;
    return kDefaultUnit;
}

uint32_t unitSizeOf(IDataFile* file)
{
    if (file == nullptr) return kDefaultUnit;
    // Bounded here as well, because the file may be any IDataFile. A file with records of 1024
    // bytes and sectors of 512 gets units of 1024.
    if (file->kind() == 0 && file->recordSize() != 0) return static_cast<uint32_t>(boundedUnitSize(file->recordSize()));
    return static_cast<uint32_t>(boundedUnitSize(file->sectorSize()));
}

QString unitNameOf(IDataFile* file)
{
    // This condition must stay the same as in unitSizeOf, or the name shown would not match the
    // size of the unit.
    if (file != nullptr && file->kind() == 0 && file->recordSize() != 0) return ogui("Record");
    return ogui("Sector");
}

// ---------------------------------------------------------------------------

CDataFile::CDataFile(IRIO* object, CRIoStatus* status, int flags, const QString& name, int sectorSize, int mode)
    : m_status(status),
      m_valid(object != nullptr),
      m_sectorSize(sectorSize <= 0 ? kDefaultUnit : sectorSize),
      m_name(name),
      m_mode(mode),
      m_flags(flags)
{
    if (object != nullptr) {
        // The file keeps its own reference for its whole life, so the caller may release the
        // object after construction.
        object->AddRefInterface(object);
        m_object.attach(object);
        setUp(name);
    }
}

CDataFile::~CDataFile() = default;

void CDataFile::setUp(const QString& name)
{
    IRIO* io = m_object.get();
    int64_t offset = 0;
    int64_t length = 1;
    // The first byte stands for the whole object: if it can be mapped into an object below, the
    // file has a parent.
    if_ptr<IRIO> below(stepDown(io, offset, length));
    m_hasParent = static_cast<bool>(below);
    const int64_t ioSize = io->GetSize();
    const int64_t size = ioSize < 0 ? 0 : ioSize;
    m_size = size;
    if (m_sectorSize < 1) m_sectorSize = kDefaultUnit;
    // Rounds up so that a partial last sector counts: 1300 bytes in sectors of 512 give 2 + 1 = 3.
    m_sectorCount = size / m_sectorSize + (size % m_sectorSize != 0 ? 1 : 0);
    // Either reason is enough: the flag of the stream, or an object that was not opened for
    // writing.
    m_readOnly = (m_flags & kDataFileReadOnly) != 0 || (io->GetAccessMode() & kIoAccessWrite) == 0;
    if_ptr<IRInfos> own(infosOf(io));
    m_kind = objectKind(own.get());
    // A name passed to the constructor is kept; the object's own name is looked up only when that
    // one is empty.
    if (name.isEmpty()) {
        QString text;
        m_name = infoName(own.get(), text) ? text : engineMessageText(kUnknownMessage);
    }
    m_recordSize = recordSizeOf(own.get());
    // Without a record size the count stays 0, which also avoids a division by zero.
    if (m_recordSize > 0) m_recordCount = size / m_recordSize + (size % m_recordSize != 0 ? 1 : 0);
}

uint32_t CDataFile::read(int64_t offset, void* destination, int32_t count)
{
    // Loaded once, so the range check and the subtraction below use the same value even if another
    // thread refreshes the size in between.
    const int64_t size = m_size.load();
    if (!m_object || offset < 0 || offset >= size || count <= 0 || destination == nullptr) return 0;
    const int64_t available = size - offset;
    // Cuts the request at the end of the data: with a size of 1000, reading 512 bytes at offset
    // 900 asks for 100.
    const uint32_t length = static_cast<uint32_t>(count < available ? count : available);
    const uint32_t done = m_object->Read(destination, offset, length, m_status);
    // A count above what was asked for cannot be a number of bytes transferred, so it is answered
    // as nothing read.
    return done > length ? 0 : done;
}

uint32_t CDataFile::write(int64_t offset, const void* source, int32_t count)
{
    // A source marked not to be written is never written, whatever its IRIO
    // allows.
    if (m_readOnly) return 0;
    const int64_t size = m_size.load();
    if (!m_object || offset < 0 || offset >= size || count <= 0 || source == nullptr) return 0;
    const int64_t available = size - offset;
    // A write is cut at the known size like a read, so it never extends the object.
    const uint32_t length = static_cast<uint32_t>(count < available ? count : available);
    const uint32_t done = m_object->Write(source, offset, length, m_status);
    return done > length ? 0 : done;
}

int64_t CDataFile::refreshSize()
{
    if (!m_object) return 0;
    const int64_t size = m_object->GetSize();
    // Only the size is replaced; the sector and record counts keep the values from setUp.
    m_size = size;
    return size;
}

IRIO* CDataFile::parentObject(int level, int64_t& offset, int64_t& length)
{
    // The walk runs on copies because it can fail halfway; the caller's range changes only when an
    // object is found.
    int64_t o = offset;
    int64_t l = length;
    IRIO* found = objectAtLevel(m_object.get(), level, o, l);
    if (found != nullptr) {
        offset = o;
        length = l;
    }
    return found;
}

bool CDataFile::levelName(int64_t offset, QString& text, int level)
{
    int64_t length = 1;
    if_ptr<IRIO> found(objectAtLevel(m_object.get(), level, offset, length));
    if_ptr<IRInfos> infos(infosOf(found.get()));
    if (!found || !infoName(infos.get(), text)) {
        // The text is filled on failure too, so a caller can show it without looking at the
        // result.
        text = engineMessageText(kUnknownMessage);
        return false;
    }
    return true;
}

bool CDataFile::levelKind(int64_t offset, int& kind, int level)
{
    // Set before the walk so that a failure leaves 2. An object that is found but has no readable
    // type also gives 2, though with true.
    kind = 2;
    int64_t length = 1;
    if_ptr<IRIO> found(objectAtLevel(m_object.get(), level, offset, length));
    if (!found) return false;
    if_ptr<IRInfos> infos(infosOf(found.get()));
    kind = objectKind(infos.get());
    return true;
}

int64_t CDataFile::levelSize(int64_t offset, int level)
{
    int64_t length = 1;
    if_ptr<IRIO> found(objectAtLevel(m_object.get(), level, offset, length));
    if (!found) return 0;
    const int64_t size = found->GetSize();
    return size < 0 ? 0 : size;
}

int64_t CDataFile::levelOffset(int64_t offset, int level)
{
    int64_t length = 1;
    if_ptr<IRIO> found(objectAtLevel(m_object.get(), level, offset, length));
    // The walk has translated offset into the found object. An answer of 0 can mean its first byte
    // or that no object was found.
    return found ? offset : 0;
}

int64_t CDataFile::levelSector(int64_t offset, int level)
{
    // Divides by the sector size of this file, not by one asked of the level: a translated offset
    // of 5120 with sectors of 512 gives 10.
    return levelOffset(offset, level) / (m_sectorSize < 1 ? kDefaultUnit : m_sectorSize);
}

int64_t CDataFile::levelRecord(int64_t offset, int level)
{
    int64_t length = 1;
    if_ptr<IRIO> found(objectAtLevel(m_object.get(), level, offset, length));
    if (!found) return 0;
    if_ptr<IRInfos> infos(infosOf(found.get()));
    const int record = recordSizeOf(infos.get());
    // Here the record size comes from the found object, with 512 in its place when there is none.
    // Offset 3072 with records of 1024 gives 3.
    return offset / (record > 0 ? record : kDefaultUnit);
}

int CDataFile::levelRecordSize(int64_t offset, int level)
{
    int64_t length = 1;
    if_ptr<IRIO> found(objectAtLevel(m_object.get(), level, offset, length));
    if (!found) return 0;
    if_ptr<IRInfos> infos(infosOf(found.get()));
    return recordSizeOf(infos.get());
}

// For kind 1 the answer is the object's own array index with offset 0. For kind 0 it is the index
// of the object one step below and the place of the file's first byte in it. True does not promise
// a drive: if the object below is not of kind 1, driveIndex stays -1.
bool CDataFile::driveLocation(int& driveIndex, int64_t& offset)
{
    driveIndex = -1;
    offset = 0;
    if (m_kind == 2 || !m_object) return false;
    if_ptr<IRInfos> own(infosOf(m_object.get()));
    if (!own) return false;
    // Becomes -1 when cast to int, the same value that marks no drive.
    uint32_t index = 0xFFFFFFFF;
    if (m_kind == 1) {
        QueryInfoDword(own.get(), DI_ARR_IDX, index);
        driveIndex = static_cast<int>(index);
        return true;
    }
    int64_t start = 0;
    int64_t length = 1;
    if_ptr<IRIO> below(stepDown(m_object.get(), start, length));
    if (!below) return false;
    if_ptr<IRInfos> belowInfos(infosOf(below.get()));
    if (!belowInfos) return false;
    uint32_t type = 0;
    if (!QueryInfoDword(belowInfos.get(), DI_OBJ_TYPE, type)) return false;
    if (objectKind(belowInfos.get()) == 1) {
        QueryInfoDword(belowInfos.get(), DI_ARR_IDX, index);
        driveIndex = static_cast<int>(index);
        offset = start;
    }
    return true;
}

IRIO* CDataFile::object()
{
    if (!m_object) return nullptr;
    // The caller gets a reference of its own and must release it.
    return static_cast<IRIO*>(m_object->AddRefInterface(m_object.get()));
}

IRInfos* CDataFile::infos() { return infosOf(m_object.get()); }

uint32_t CDataFile::fileTypeAt(int64_t offset, char16_t* text128)
{
    return fileTypeAtOffset(m_object.get(), offset, text128);
}

}  // namespace screenbuffer
}  // namespace HEXView

// ---------------------------------------------------------------------------

using HEXView::screenbuffer::CDataFile;

namespace {
// Repeated because the helper above sits in an unnamed namespace inside HEXView::screenbuffer and
// is not visible here.
QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }
// The position is the mode number, so the order must match the names in renameModes and the modes
// listed at IDataFile::mode.
constexpr InterfaceId kModeInterfaces[4] = {IID_IRIO, IID_IRIOChunkedCompressed, IID_IRIOChunkedDirect,
                                            IID_IRIOAttrView};
}  // namespace

CStreamEntry::CStreamEntry(IRIO* object, CRIoStatus* status, int flags, int sectorSize, const QString& label)
    : m_valid(object != nullptr), m_label(label), m_flags(flags)
{
    if (object == nullptr) return;
    for (int mode = 0; mode < 4; ++mode) {
        if_ptr<IRIO> io(static_cast<IRIO*>(object->QueryInterface(kModeInterfaces[mode])));
        // Each CDataFile adds its own reference, so io may let go at the end of the pass. An
        // interface the object does not answer leaves its slot null.
        if (io) m_modes[mode] = new CDataFile(io.get(), status, flags, QString(), sectorSize, mode);
    }
    renameModes();
}

CStreamEntry::~CStreamEntry()
{
    for (CDataFile* file : m_modes) delete file;
}

CDataFile* CStreamEntry::dataFile(int mode) const { return mode >= 0 && mode < 4 ? m_modes[mode] : nullptr; }

void CStreamEntry::renameModes()
{
    static const char* const names[4] = {QT_TRANSLATE_NOOP("ogui", "Std"), QT_TRANSLATE_NOOP("ogui", "Unlimited"),
                                         QT_TRANSLATE_NOOP("ogui", "Direct"), QT_TRANSLATE_NOOP("ogui", "Allocation")};
    // Translates at every call, so calling it again after a change of language updates the names.
    for (int mode = 0; mode < 4; ++mode)
        if (m_modes[mode] != nullptr) m_modes[mode]->setName(ogui(names[mode]));
}

CObjectStreams::CObjectStreams(IRIO* object, CRIoStatus* status, const QString& displayName)
    : m_displayName(displayName)
{
    if (object != nullptr) {
        object->AddRefInterface(object);
        m_object.attach(object);
    }
    if_ptr<IRInfos> infos(object == nullptr ? nullptr : static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos)));
    uint32_t ownSector = 0;
    // Records whether the object itself gave a sector size; one found further down or the default
    // of 512 leaves this false.
    m_sectorSizeFound = infos && QueryInfoDword(infos.get(), DI_SECSIZE, ownSector);
    const int sectorSize = object == nullptr ? 512 : HEXView::screenbuffer::viewedSectorSize(object);
    if_ptr<IRFileAttr> attrs(object == nullptr ? nullptr
                                               : static_cast<IRFileAttr*>(object->QueryInterface(IID_IRFileAttr)));
    if (attrs && attrs->GetCount() > 0) {
        const uint32_t count = attrs->GetCount();
        for (uint32_t index = 0; index < count; ++index) {
            AttrDescriptor info;
            // Skipped attributes leave no gap, so a position in m_streams can differ from the
            // attribute index.
            if (!attrs->GetAttrInfo(index, &info)) continue;
            const char16_t* typeName = GetAttrKindName(info.kind);
            QString first;
            if (info.nameLength > 0 && info.name != nullptr)
                first = common::qStringFromWide(info.name, static_cast<int>(info.nameLength));
            else if (const char16_t* data = GetAttrKindName(kAttrKindData))
                first = common::qStringFromWide(data);
            else
                first = ogui("Unknown");
            const QString resident = (info.flags & kAttrFlagResident) != 0 ? QStringLiteral("R") : QStringLiteral("NR");
            // An attribute "abc" of type T that is resident becomes "abc: T (R)", or "abc (R)"
            // without a type name. Passing all values in one arg call keeps a "%1" inside a stream
            // name from being replaced.
            const QString label =
                typeName != nullptr
                    ? QStringLiteral("%1: %2 (%3)").arg(first, common::qStringFromWide(typeName), resident)
                    : QStringLiteral("%1 (%2)").arg(first, resident);
            int flags = 0;
            // The default stream is the data attribute without a name.
            if (info.kind == kAttrKindData && info.nameLength == 0) flags |= HEXView::screenbuffer::kDataFileDefault;
            if ((info.flags & kAttrFlagResident) != 0) flags |= HEXView::screenbuffer::kDataFileResident;
            if ((info.flags & 8) != 0) flags |= HEXView::screenbuffer::kDataFileReadOnly;
            if_ptr<IRInterface> stream(attrs->OpenAttr(nullptr, index, IID_IRIO));
            auto* entry = new CStreamEntry(static_cast<IRIO*>(stream.get()), status, flags, sectorSize, label);
            // An attribute that could not be opened gives a null stream and so an invalid entry,
            // which is not listed.
            if (!entry->isValid()) {
                delete entry;
                continue;
            }
            m_streams.append(entry);
            // Taken after the append, so it counts only the streams that were kept. Without a
            // default attribute it stays 0.
            if ((flags & HEXView::screenbuffer::kDataFileDefault) != 0) m_defaultStream = m_streams.size() - 1;
        }
    } else {
        // An object without attributes is shown as one stream. This entry is added without a
        // validity check, so a null object still gives a count of 1, with an invalid entry.
        m_streams.append(
            new CStreamEntry(object, status, HEXView::screenbuffer::kDataFileDefault, sectorSize, displayName));
        m_defaultStream = m_streams.size() - 1;
    }
}

CObjectStreams::~CObjectStreams()
{
    // The list owns its entries, and deleting them also drops the references their data files
    // hold; m_object is released after that.
    qDeleteAll(m_streams);
    m_streams.clear();
}

CStreamEntry* CObjectStreams::stream(int index) const
{
    // Null for an index outside the list, which includes index 0 when no attribute could be
    // opened.
    return index >= 0 && index < m_streams.size() ? m_streams.at(index) : nullptr;
}

void CObjectStreams::renameModes()
{
    for (CStreamEntry* entry : m_streams) entry->renameModes();
}
