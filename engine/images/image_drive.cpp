#include "engine/images/image_drive.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/images/image_computer.h"
#include "engine/io/io_hook.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kDefaultUnit = 512;
constexpr int kMaxComputerHops = 64;

inline int64_t FloorDiv(int64_t a, int64_t b) noexcept
{
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t Int64Or(IRInfos* infos, InfoId id, int64_t fallback) noexcept
{
    uint64_t value = 0;
    return QueryInfoQword(infos, id, value) ? int64_t(value) : fallback;
}

bool FirstIndex(IRInfos* infos, InfoId id, uint32_t* out) noexcept
{
    CInfoBytes list(infos, id);
    if (list.Count() < sizeof *out) return false;
    std::memcpy(out, list.Data(), sizeof *out);
    return true;
}

// The image computer of an object: along DI_COMPUTERS while the computers
// reached are of type 3 (a session leads on to the image computer, which
// leads on to the computer holding the file); the last one reached, asked
// for the interface. Null when the first computer reached is not of type 3.
IRInterface* FindImageComputer(IRInfos* infos, InterfaceId id) noexcept
{
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(infos->QueryInterface(IID_IRDriveArray)));
    if (!array) return nullptr;
    int64_t found = -1;
    if_ptr<IRInfos> current(infos);
    infos->AddRefInterface(infos);
    for (int hop = 0; hop < kMaxComputerHops; ++hop) {
        uint32_t c = 0;
        if (!FirstIndex(current.get(), DI_COMPUTERS, &c)) break;
        if_ptr<IRInfos> computer(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(c), IID_IRInfos)));
        uint32_t type = 0;
        if (!computer || !QueryInfoDword(computer.get(), DI_COMPUTER_TYPE, type) || type != kComputerTypeImage) break;
        found = c;
        current = std::move(computer);
    }
    return found >= 0 ? array->GetObject(nullptr, int32_t(found), id) : nullptr;
}

struct ReadErrorContext {
    CRIoStatus* caller;
    IRIO* io;
};

// The IO hook decides about an unreadable block of the own object: 1 has the
// reader substitute the fill pattern and go on.
int ReportImageReadError(BadBlockRequest* request) noexcept
{
    auto* context = static_cast<ReadErrorContext*>(request->context);
    CRIoStatus fresh;
    CRIoStatus* record = context != nullptr && context->caller != nullptr ? context->caller : &fresh;
    CRIoStatus::StoreError(record, request->status->code);
    const IoHookRoutine hook = IoHookFor(record);
    if (hook == nullptr) return 0;
    IoRequest io;
    IoRequest::Init(&io, kIoOperationRead, record, context != nullptr ? context->io : nullptr);
    io.failingOffset = uint64_t(request->offset);
    io.sectorSize = 512;
    io.noRetry = 1;
    return hook(&io) != 0 ? 1 : 0;
}

}  // namespace

IRInterface* CRDriveAdvancedImage::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRObj:
        return static_cast<IRObj*>(this);
    case IID_IRIO:
        return IoPart();
    case IID_IRIOBitmaped:
        return static_cast<IRInterface*>(static_cast<IRIOBitmaped*>(&m_bitmapedPart));
    default:
        return nullptr;
    }
}

int64_t CRDriveAdvancedImage::GetSize() noexcept { return HasImageObject() ? GetImageObjectSize() : m_size; }

uint32_t CRDriveAdvancedImage::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    return ReadWithPresence(buffer, offset, length, IoPresenceBitmap{}, status);
}

uint32_t CRDriveAdvancedImage::WriteImpl(const void*, int64_t, uint32_t, CRIoStatus* status) noexcept
{
    return CRIoStatus::SetError(status, 0u, kImageDriveNotSupported);
}

CRDriveAdvancedImageContnuous::CRDriveAdvancedImageContnuous(IRInfos* infos, bool* ok) noexcept
{
    *ok = false;
    m_objectReader = OpenOwnImageObject(infos);
    if (m_objectReader == nullptr || infos->GetInfoSize(DI_IMG_IO_LIMITED) != kInfoSizeAbsent) BuildChildExtents(infos);
    *ok = m_objectReader != nullptr || m_extents.Count() != 0 || m_ownFailure != 0;
}

CRDriveAdvancedImageContnuous::~CRDriveAdvancedImageContnuous()
{
    DestroyBase();
    delete m_objectReader;
    if (m_computer != nullptr) m_computer->Release();
    for (ImageDriveExtent& extent : m_extents) extent.source->Release();
}

CRFramedObjectReader* CRDriveAdvancedImageContnuous::OpenOwnImageObject(IRInfos* infos) noexcept
{
    uint32_t type = 0;
    uint32_t number = 0;
    if (!QueryInfoDword(infos, DI_IMG_IO_OBJ_TYPE, type) || type == 0 || !QueryInfoDword(infos, DI_IMG_OBJ_NUM, number))
        return nullptr;
    // From here on the infos name an own data stream: a failure to open it
    // is kept, so that its ranges fail instead of reading as zeros.
    m_ownFailure = kImageDriveNoData;
    auto* framed = static_cast<IRComputerImgFramed*>(FindImageComputer(infos, IID_IRComputerImgFramed));
    CRFramedImageDataRead* data = framed != nullptr ? framed->GetImageData() : nullptr;
    CRFramedObjectReader* reader = nullptr;
    if (data != nullptr) {
        ImageFrameLocation location;
        uint8_t kind = OBJ_INDEX_MAC;
        if (!data->LocateObject(number, kind, &location) &&
            !data->LocateObject(number, kind = OBJ_INDEX_PLAIN, &location) &&
            !data->LocateObject(number, kind = OBJ_INDEX_SPARSE, &location)) {
            kind = 0;
            m_ownFailure = kImageDriveObjectMissing;
        }
        if (kind != 0) {
            const FrameCodingSettings* coding = data->GetCodingSettings();
            uint8_t key[40];
            std::memcpy(key, coding->synchro, 8);
            std::memcpy(key + 8, coding->key, 32);
            ImgStatus status;
            reader = CreateFramedObjectReader(&status, data->GetArchive(), kind, location, key, false, kReaderNoLimit);
            if (reader == nullptr) m_ownFailure = status.code != 0 ? status.code : kImageDriveObjectMissing;
        }
    }
    if (reader != nullptr) {
        m_ownFailure = 0;
        auto* computer = static_cast<IRObj*>(framed->QueryInterface(IID_IRObj));
        if (m_computer != nullptr) m_computer->Release();
        m_computer = computer;
    } else {
        CRIoStatus record;
        CRIoStatus::StoreError(&record, m_ownFailure);
        IoRequest failure;
        IoRequest::Init(&failure, kIoOperationRead, &record, IoPart());
        failure.LogFailure();
    }
    if (framed != nullptr) framed->Release();
    return reader;
}

void CRDriveAdvancedImageContnuous::BuildChildExtents(IRInfos* infos) noexcept
{
    if (m_extentsBuilt) return;
    m_extentsBuilt = true;
    m_size = Int64Or(infos, DI_SIZE, 0);
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(infos->QueryInterface(IID_IRDriveArray)));
    if (!array) return;
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos, DI_CHILDREN, children);
    for (uint32_t child : children) {
        if_ptr<IRInfos> childInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(child), IID_IRInfos)));
        if (!childInfos) continue;
        int64_t length = Int64Or(childInfos.get(), DI_SIZE, 0);
        if (length <= 0) continue;
        uint32_t type = 0;
        QueryInfoDword(childInfos.get(), DI_OBJ_TYPE, type);
        const bool usePos = childInfos->GetInfoSize(DI_PAR_USE_POS) != kInfoSizeAbsent;
        int64_t start = 0;
        int64_t sourceOffset = 0;
        if (type == kObjTypeVolumeSet) {
            if (usePos) sourceOffset = Int64Or(infos, DI_PART_VOL_OFS, 0);
        } else if (type == kObjTypeMirror) {
        } else if (type == kObjTypeRaid) {
            continue;
        } else {
            start = Int64Or(childInfos.get(), DI_PART_PAR_OFS, -1);
            if (childInfos->GetInfoSize(DI_PART_PAR_OFS) == kInfoSizeAbsent) continue;
            if (usePos) start += Int64Or(infos, DI_DISK_OFFSET, 0);
        }
        if (sourceOffset >= length || sourceOffset < 0) continue;
        length -= sourceOffset;
        if_ptr<IRIO> io(static_cast<IRIO*>(array->GetObject(nullptr, int32_t(child), IID_IRIO)));
        if (!io) continue;
        auto* source = static_cast<IRIOBitmaped*>(io->QueryInterface(IID_IRIOBitmaped));
        if (source == nullptr) continue;
        InsertExtent({source, start, sourceOffset, length});
    }
}

void CRDriveAdvancedImageContnuous::InsertExtent(ImageDriveExtent n) noexcept
{
    const int64_t nEnd = n.start + n.length;
    uint32_t b = 0;
    while (b < m_extents.Count() && m_extents[b].start <= n.start) ++b;
    b = b > 0 ? b - 1 : 0;
    for (uint32_t i = b; i < m_extents.Count();) {
        ImageDriveExtent& e = m_extents[i];
        if (e.start > nEnd) break;
        const int64_t eEnd = e.start + e.length;
        if ((n.start > e.start ? n.start : e.start) >= (nEnd < eEnd ? nEnd : eEnd)) {
            ++i;
            continue;
        }
        if (n.start < e.start) {
            if (nEnd < eEnd) {
                n.length = e.start - n.start;
                break;
            }
            e.source->Release();
            m_extents.RemoveItems(i, 1);
            continue;
        }
        if (nEnd <= eEnd) {
            n.source->Release();  // lies inside an earlier extent
            return;
        }
        if (n.start == e.start) {
            e.source->Release();
            m_extents.RemoveItems(i, 1);
            continue;
        }
        e.length = n.start - e.start;
        ++i;
    }
    uint32_t at = 0;
    while (at < m_extents.Count() && m_extents[at].start <= n.start) ++at;
    if (!m_extents.InsertItems(&n, at, 1)) n.source->Release();
}

int64_t CRDriveAdvancedImageContnuous::GetImageObjectSize() noexcept
{
    return m_objectReader != nullptr ? int64_t(m_objectReader->GetSize()) : 0;
}

uint32_t CRDriveAdvancedImageContnuous::GetUnitSize() noexcept
{
    if (m_objectReader == nullptr) return kDefaultUnit;
    FramedObjectLayout layout;
    m_objectReader->GetLayout(&layout);
    return layout.UnitSize() != 0 ? layout.UnitSize() : layout.BlockSize();
}

int64_t CRDriveAdvancedImageContnuous::GetUnitStart() noexcept
{
    if (m_objectReader == nullptr) return 0;
    FramedObjectLayout layout;
    m_objectReader->GetLayout(&layout);
    return layout.start;
}

uint32_t CRDriveAdvancedImageContnuous::ReadImageObject(void* buffer, int64_t offset, uint32_t size,
                                                        const IoPresenceBitmap& bitmap, CRIoStatus* status) noexcept
{
    if (m_objectReader == nullptr)
        return CRIoStatus::SetError(status, 0u, m_ownFailure != 0 ? m_ownFailure : kImageDriveNoData);
    ReadErrorContext context{status, IoPart()};
    ImgReadStatusEx extended;
    extended.status.context = uint64_t(reinterpret_cast<uintptr_t>(status));
    extended.handler = ReportImageReadError;
    extended.handlerContext = &context;
    uint8_t pattern[kBadSectorPatternMax];
    if (status != nullptr && status->fillPattern != nullptr && status->fillPatternLength != 0) {
        extended.fillPattern = status->fillPattern;
        extended.fillLength = status->fillPatternLength;
    } else if (const uint32_t length = CopyBadSectorPattern(pattern)) {
        extended.fillPattern = pattern;
        extended.fillLength = length;
    }
    const uint32_t n = m_objectReader->ReadEx(buffer, offset, size, bitmap, &extended);
    if (extended.status.code != 0)
        CRIoStatus::StoreError(status, extended.status.code);
    else
        CRIoStatus::ClearError(status);
    return n;
}

uint32_t CRDriveAdvancedImageContnuous::ReadWithPresence(void* buffer, int64_t offset, uint32_t size,
                                                         const IoPresenceBitmap& bitmap, CRIoStatus* status) noexcept
{
    if (CRIoStatus::IsAsync(status)) return CRIoStatus::SetError(status, 0u, kImageDriveNotSupported);
    if (m_extents.Count() == 0) {
        if (HasImageObject() || m_ownFailure != 0) return ReadImageObject(buffer, offset, size, bitmap, status);
        return CRIoStatus::SetError(status, 0u, kImageDriveNoData);
    }
    if (size == 0) {
        CRIoStatus::ClearError(status);
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint8_t* bits = bitmap.bits != nullptr && bitmap.bytes != 0 ? bitmap.bits : nullptr;
    const int64_t bitCount = bits != nullptr ? int64_t(bitmap.bytes) * 8 : 0;
    const int64_t u = GetUnitSize();
    const int64_t s = GetUnitStart();
    const int64_t first = FloorDiv(offset - s, u);
    int64_t touched = 0;  // caller bits below this were cleared by an earlier piece

    uint32_t i = 0;
    while (i + 1 < m_extents.Count() && m_extents[i + 1].start <= offset) ++i;
    if (m_extents[i].start > offset) i = 0;
    CADynArray<uint8_t> scratch;
    uint32_t done = 0;
    uint32_t left = size;
    int64_t pos = offset;
    while (left > 0) {
        const int64_t next = i < m_extents.Count() ? m_extents[i].start : INT64_MAX;
        IRIOBitmaped* source = nullptr;
        int64_t sourcePos = pos;
        uint32_t piece;
        if (pos < next) {
            piece = uint32_t(uint64_t(next - pos) < left ? uint64_t(next - pos) : left);
        } else {
            const ImageDriveExtent& e = m_extents[i++];
            if (e.length <= 0 || pos >= e.start + e.length || e.source == nullptr) continue;
            const int64_t room = e.start + e.length - pos;
            piece = uint32_t(uint64_t(room) < left ? uint64_t(room) : left);
            source = e.source;
            sourcePos = pos - e.start + e.sourceOffset;
        }
        // The grid the piece's presence comes back in: the source's own.
        const int64_t su = source != nullptr ? int64_t(source->GetUnitSize()) : u;
        const int64_t ss = source != nullptr ? source->GetUnitStart() : s;
        const int64_t sourceFirst = FloorDiv(sourcePos - ss, su > 0 ? su : 1);
        IoPresenceBitmap sourceBits;
        if (bits != nullptr) {
            const int64_t a = FloorDiv(pos - s, u) - first;
            const int64_t b = FloorDiv(pos + piece - 1 - s, u) - first;
            const int64_t from = a > touched ? a : touched;
            const int64_t to = b < bitCount - 1 ? b : bitCount - 1;
            if (from <= to) ClearBitRange(bits, uint64_t(from), uint64_t(to - from + 1));
            if (b + 1 > touched) touched = b + 1;
            const int64_t units = FloorDiv(sourcePos + piece - 1 - ss, su > 0 ? su : 1) - sourceFirst + 1;
            const uint64_t bytes = uint64_t(units + 7) / 8 + 2;
            if (bytes > UINT32_MAX ||
                (scratch.Count() < bytes && !scratch.MakeRoom(scratch.Count(), uint32_t(bytes - scratch.Count())))) {
                CRIoStatus::StoreError(status, kImageDriveNoMemory);
                return done;
            }
            std::memset(scratch.Items(), 0, scratch.Count());
            sourceBits = {scratch.Items(), scratch.Count()};
        }
        uint32_t got;
        if (source != nullptr) {
            got = source->ReadWithPresence(out + done, sourcePos, piece, sourceBits, status);
        } else if (HasImageObject() || m_ownFailure != 0) {
            got = ReadImageObject(out + done, pos, piece, sourceBits, status);
        } else {
            std::memset(out + done, 0, piece);
            got = piece;
        }
        if (bits != nullptr && got > 0) {
            const uint64_t sourceBitCount = uint64_t(sourceBits.bytes) * 8;
            const int64_t lastUnit = FloorDiv(pos + got - 1 - s, u);
            for (int64_t unit = FloorDiv(pos - s, u); unit <= lastUnit; ++unit) {
                const int64_t bit = unit - first;
                if (bit >= bitCount) break;
                const int64_t a = s + unit * u > pos ? s + unit * u : pos;
                const int64_t bEnd = s + (unit + 1) * u < pos + got ? s + (unit + 1) * u : pos + got;
                const int64_t fromUnit = FloorDiv(a - pos + sourcePos - ss, su) - sourceFirst;
                const int64_t toUnit = FloorDiv(bEnd - 1 - pos + sourcePos - ss, su) - sourceFirst;
                for (int64_t k = fromUnit; k <= toUnit && k >= 0 && uint64_t(k) < sourceBitCount; ++k) {
                    if (TestBit(sourceBits.bits, uint64_t(k))) {
                        SetBitRange(bits, uint64_t(bit), 1);
                        break;
                    }
                }
            }
        }
        done += got;
        pos += got;
        left -= got;
        if (got < piece) return done;
    }
    CRIoStatus::ClearError(status);
    return done;
}

IRIO* CreateImageDriveIo(IRInfos* infos) noexcept
{
    if (infos == nullptr) return nullptr;
    uint32_t type = 0;
    QueryInfoDword(infos, DI_IMG_IO_OBJ_TYPE, type);
    if (type != 1 && type != 3 && infos->GetInfoSize(DI_IMG_IO_CHILDREN) == kInfoSizeAbsent) return nullptr;
    bool ok = false;
    auto* drive = new (std::nothrow) CRDriveAdvancedImageContnuous(infos, &ok);
    if (drive == nullptr) return nullptr;
    return static_cast<IRIO*>(TakeInterface(drive, IID_IRIO, ok));
}
