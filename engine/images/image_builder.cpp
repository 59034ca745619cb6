#include "engine/images/image_builder.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_defs_import.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/volume_locator.h"
#include "engine/drives/volume_snapshots.h"
#include "engine/images/framed_image_data_factories.h"
#include "engine/images/framed_object_writer.h"
#include "engine/images/gost.h"
#include "engine/images/image_objects_import.h"
#include "engine/images/image_sessions.h"
#include "engine/images/info_record_export.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/child_process.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/time_calendar.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/io/vfs.h"
#include "engine/scan/image_builder_support.h"

namespace {

// A record of the partition layout's regions list: u64 offset, u64 length.
constexpr uint32_t kLayoutRegionOffset = 0;
constexpr uint32_t kLayoutRegionLength = 8;
constexpr uint32_t kLayoutRegionSize = 16;

constexpr uint32_t kRecordBufferSize = 32 * 1024;
constexpr uint32_t kObjectRecordsAmount = 256;
constexpr uint32_t kCommandStepMs = 100;
constexpr uint32_t kMsgImageBuildFailed = 49415;
constexpr uint8_t kFrameInfoRecords = 0x98;

bool IsCanceledThunk(void* context) noexcept { return static_cast<CKsiImageBuilderProgress*>(context)->IsCanceled(); }

// The value of a dword info, or `fallback`.
uint32_t Dword(IRInfos* infos, InfoId id, uint32_t fallback) noexcept
{
    uint32_t value = fallback;
    return infos != nullptr && QueryInfoDword(infos, id, value) ? value : fallback;
}

bool IsWholeObjectType(uint32_t type) noexcept { return type == 0 || type == 1 || type == 16; }

}  // namespace

CKsiImageBuilder::CKsiImageBuilder(IRIfsContainer* array, CRFramedImageDataBuilder* imageData) noexcept
    : m_array(array), m_data(imageData)
{
    if (m_array != nullptr) m_array->AddRefInterface(m_array);
    m_options = ImageOptions{};
    m_options.snapshotMode = 0;
    if (m_array != nullptr && m_data) {
        m_options.snapshotMode = 0xFFFFFFFF;
        ImportBaseImageInfos();
    }
}

CKsiImageBuilder::~CKsiImageBuilder()
{
    const uint32_t state = m_progress.GetState();
    if (m_data && (state == 0 || state == 0x10000)) {
        ImgStatus status;
        m_data->WriteObjectTable(&status);
    }
    m_data.reset();
    for (Item& item : m_items)
        if (item.scanFs != nullptr) static_cast<IRInterface*>(item.scanFs)->Release();
    if (m_array != nullptr) m_array->Release();
}

bool CKsiImageBuilder::Framed() noexcept { return m_data && m_data->GetDataKind() == kImageDataFramed; }

void CKsiImageBuilder::ImportBaseImageInfos() noexcept
{
    m_counter = 0;
    // A new image has nothing to import (the importer would make up a
    // default session for it).
    if (!Framed() || m_data->GetLoadedEntryCount() == 0) return;
    CADynArray<uint32_t> sessions;
    ImportImageObjects(m_data.get(), &m_imageSets, m_data->GetCodingSettings(), &sessions);
    const uint32_t loaded = m_data->GetLoadedEntryCount() != 0 ? m_data->GetLoadedMaxObjectNumber() + 1 : 0;
    m_counter = std::max(loaded, m_data->GetMaxObjectNumber() + (m_data->GetEntryCount() != 0 ? 1u : 0u));
    if (sessions.Count() != 0) {
        IRInfosRW* first = m_imageSets.FindInfos(sessions.Items()[0]);
        uint32_t number = 0;
        if (first != nullptr && !QueryInfoDword(first, DI_IMG_OBJ_NUM, number)) {
            const uint32_t value = m_counter++;
            SetInfoDword(first, DI_IMG_OBJ_NUM, &value);
        }
    }
}

void CKsiImageBuilder::SetIoErrorHook(CopyErrorHook hook, void* data) noexcept
{
    m_hook = hook;
    m_hookData = data;
}

bool CKsiImageBuilder::SetPassword(const void* bytes, uint32_t length) noexcept
{
    if (!Framed() || m_data->GetLoadedEntryCount() != 0) return false;
    if (bytes == nullptr || length == 0) {
        m_password = false;
        std::memset(m_passwordKey, 0, sizeof m_passwordKey);
        std::memset(m_passwordCheck, 0, sizeof m_passwordCheck);
        return true;
    }
    const auto* text = static_cast<const uint8_t*>(bytes);
    if (text[length - 1] == 0) --length;
    // The check material of the verifier: the bytes without their zero, as
    // the password check of an opened image derives it.
    DeriveFrameKey(text, static_cast<ptrdiff_t>(length), m_passwordCheck);
    // The image computer derives the frame key from the password bytes with
    // their terminating zero: so do the frames written here.
    std::vector<uint8_t> withZero(text, text + length);
    withZero.push_back(0);
    DeriveFrameKey(withZero.data(), static_cast<ptrdiff_t>(withZero.size()), m_passwordKey);
    std::fill(withZero.begin(), withZero.end(), 0);
    m_password = true;
    return true;
}

bool CKsiImageBuilder::SetImageKey(const uint8_t key[40]) noexcept
{
    if (!Framed() || m_data->GetLoadedEntryCount() != 0 || key == nullptr) return false;
    std::memcpy(m_key, key, 40);
    m_keySet = true;
    return true;
}

bool CKsiImageBuilder::SetDescription(const char16_t* text) noexcept
{
    if (!m_data) return false;
    m_description[0] = 0;
    if (text != nullptr) {
        size_t n = 0;
        while (n + 1 < 512 && text[n] != 0) {
            m_description[n] = text[n];
            ++n;
        }
        m_description[n] = 0;
    }
    return true;
}

const char16_t* CKsiImageBuilder::GetLastVolumeName() noexcept
{
    return m_data && m_data->GetArchive() != nullptr ? m_data->GetArchive()->GetLastVolumeName() : nullptr;
}

bool CKsiImageBuilder::AddObject(uint32_t flags, uint32_t driveIndex, IRVfs* scanFs, const char16_t* scanPath,
                                 uint32_t scanOptions) noexcept
{
    if (m_array == nullptr || driveIndex >= m_array->GetCount()) return false;
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_array->GetObject(nullptr, int32_t(driveIndex), IID_IRInfos)));
    if (!infos) return false;
    Item item;
    item.flags = flags;
    item.driveIndex = driveIndex;
    if ((flags & (kImageItemAllData | kImageItemUsedData)) != 0) {
        if_ptr<IRIO> io(static_cast<IRIO*>(m_array->GetObject(nullptr, int32_t(driveIndex), IID_IRIO)));
        if (!io || io->GetSize() <= 0) return false;
    }
    if ((flags & (kImageItemFirstMatch | kImageItemMatchBase)) != 0) {
        item.baseObjectNumber = FindBaseObject(infos.get(), (flags & kImageItemFirstMatch) != 0);
        if ((flags & kImageItemMatchRequired) != 0 && item.baseObjectNumber == -1) return false;
    }
    item.wholeObject = IsWholeObjectType(Dword(infos.get(), DI_OBJ_TYPE, 0));
    if (scanPath != nullptr && scanPath[0] != 0) {
        if ((flags & (kImageItemAllData | kImageItemUsedData)) == 0 || scanOptions == 0) return false;
        item.scanOptions = scanOptions;
        for (size_t n = 0; n < 511 && scanPath[n] != 0; ++n) item.scanPath.push_back(scanPath[n]);
        if (scanFs != nullptr) {
            auto* holder = static_cast<IRInterface*>(scanFs);
            holder->AddRefInterface(holder);
            item.scanFs = scanFs;
        }
    }
    try {
        m_items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        if (item.scanFs != nullptr) static_cast<IRInterface*>(item.scanFs)->Release();
        return false;
    }
    return true;
}

int32_t CKsiImageBuilder::FindBaseObject(IRInfos* object, bool firstMatch) noexcept
{
    if (!Framed() || object == nullptr) return -1;
    const uint32_t type = NormalizeVolumeObjType(Dword(object, DI_OBJ_TYPE, 0));
    // The object's equal volume, and the two joined, as further candidates.
    if_ptr<IRInfos> volume;
    if_ptr<IRInfosRW> merged;
    if_ptr<IRDriveArray> array(
        m_array != nullptr ? static_cast<IRDriveArray*>(m_array->QueryInterface(IID_IRDriveArray)) : nullptr);
    uint32_t index = 0;
    if (array && QueryInfoDword(object, DI_ARR_IDX, index)) {
        const int32_t equal = FindEqualDriveOfType(array.get(), int32_t(index));
        if (equal >= 0 && m_array != nullptr) {
            volume.attach(static_cast<IRInfos*>(m_array->GetObject(nullptr, equal, IID_IRInfos)));
            if (volume) {
                merged.attach(CreateDynInfos());
                if (merged) {
                    CopyInfos(volume.get(), merged.get(), 0, nullptr);
                    CopyInfos(object, merged.get(), 0, nullptr);
                }
            }
        }
    }
    const InfoId* identity = GetImageIdentityInfoIds();
    const uint32_t flags = kCopyInfosOnlyListed | kCompareInfosAllPresent;
    int32_t found = -1;
    for (uint32_t i = 0; i < m_imageSets.GetObjectCount(); ++i) {
        IRInfosRW* set = m_imageSets.FindInfos(i);
        uint32_t number = 0;
        if (set == nullptr || !QueryInfoDword(set, DI_IMG_OBJ_NUM, number)) continue;
        if (NormalizeVolumeObjType(Dword(set, DI_OBJ_TYPE, 0)) != type) continue;
        const bool match = CompareInfos(set, object, flags, identity) ||
                           (volume && CompareInfos(set, volume.get(), flags, identity)) ||
                           (merged && CompareInfos(set, merged.get(), flags, identity));
        if (!match) continue;
        found = int32_t(number);
        if (firstMatch) break;
    }
    return found;
}

void CKsiImageBuilder::SetStatus(uint32_t code, const ImgStatus* detail) noexcept
{
    if (detail == nullptr) {
        SetImageBuilderError(m_progress, m_error, code, nullptr);
        return;
    }
    // The extended status: flags, system error, text and path of the detail.
    SImageErrorDetail extended{};
    extended.value1 = int32_t(detail->flags);
    extended.value2 = int32_t(detail->systemError);
    static_assert(sizeof extended.shortText == sizeof detail->text && sizeof extended.longText == sizeof detail->path);
    std::memcpy(extended.shortText, detail->text, sizeof extended.shortText);
    std::memcpy(extended.longText, detail->path, sizeof extended.longText);
    extended.shortText[kImgStatusTextChars - 1] = 0;
    extended.longText[kImgStatusPathChars - 1] = 0;
    SetImageBuilderError(m_progress, m_error, code, &extended);
}

uint32_t CKsiImageBuilder::GetError(SImageErrorDetail* detail) noexcept
{
    return GetImageBuilderError(m_progress, m_error, detail);
}

bool CKsiImageBuilder::RunCommand(const char16_t* command, const std::u16string& environment,
                                  const char16_t* stage) noexcept
{
    std::u16string block = environment;
    if (!block.empty()) {
        block += stage;
        block.push_back(0);
        block.push_back(0);
    }
    DWORD result = 0;
    const WatchedRun run = RunCommandWatched(command, block.empty() ? nullptr : block.c_str(), IsCanceledThunk,
                                             &m_progress, kCommandStepMs, &result);
    if (run == WatchedRun::kCanceled) {
        SetStatus(kStatusImageCanceled, nullptr);
        return false;
    }
    if (run == WatchedRun::kStartFailed || result != 0) {
        SetStatus(kStatusImageCommandFailed, nullptr);
        return false;
    }
    return true;
}

bool CKsiImageBuilder::ImageItem(Item& item, uint32_t number, IRInfos** sourceInfos,
                                 ImageSnapshotReport* snapshot) noexcept
{
    if_ptr<IRInterface> source(m_array->GetObject(nullptr, int32_t(item.driveIndex), IID_IRIO));
    if (!source) {
        SetStatus(kStatusImageNoSourceIo, nullptr);
        return false;
    }
    ImageObjectRequest request;
    request.source = source.get();
    request.itemFlags = item.flags;
    request.objectNumber = number;
    request.baseObjectNumber = item.baseObjectNumber;
    request.compressionLevel = m_level;
    // A key given wins; a password enciphers with its own key material.
    if (m_keySet) {
        std::memcpy(request.keyMaterial, m_key, 40);
        request.encipher = true;
    } else if (m_password) {
        std::memcpy(request.keyMaterial, m_passwordKey, 40);
        request.encipher = true;
    }
    request.errorHook = m_hook;
    request.errorHookData = m_hookData;
    // A snapshot mode hands the whole snapshot block to the copy.
    if (m_options.snapshotMode != 0) request.snapshotBlock = reinterpret_cast<const uint8_t*>(&m_options);
    ImagingScan scan;
    if (!item.scanPath.empty()) {
        if_ptr<IRIO> io(static_cast<IRIO*>(source->QueryInterface(IID_IRIO)));
        if (io) scan.Open(io->GetSize(), item.scanOptions, item.scanFs, item.scanPath.c_str());
        request.scanObserver = scan.Push();
    }
    ImgStatus detail;
    uint32_t skipped = 0;
    const bool ok = ImageObjectData(m_data.get(), request, &m_progress, &detail, &skipped, snapshot);
    m_skipped += skipped;
    // The state the imaging left, now with its details.
    const uint32_t state = m_progress.GetState();
    if (!ok && state != 0x10000 && state != 0) SetStatus(state, &detail);
    scan.Close();  // ends the pushed scan, which saves its file
    if (sourceInfos != nullptr) *sourceInfos = static_cast<IRInfos*>(source->QueryInterface(IID_IRInfos));
    return ok;
}

bool CKsiImageBuilder::ImageLayoutRegions(Item& item, uint32_t number) noexcept
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(m_array->GetObject(nullptr, int32_t(item.driveIndex), IID_IRInfos)));
    if (!infos) return true;
    const uint32_t sector = GetDriveSectorSize(infos.get());
    std::vector<LayoutRegion> regions;
    const uint32_t listSize = infos->GetInfoSize(DI_PART_LAYOUT_REGS);
    if (listSize != kInfoSizeAbsent && listSize >= kLayoutRegionSize) {
        std::vector<uint8_t> list(listSize);
        if (infos->GetInfo(DI_PART_LAYOUT_REGS, CBufRef(list.data(), listSize)))
            for (uint32_t at = 0; at + kLayoutRegionSize <= listSize; at += kLayoutRegionSize) {
                LayoutRegion region;
                std::memcpy(&region.offset, list.data() + at + kLayoutRegionOffset, 8);
                std::memcpy(&region.length, list.data() + at + kLayoutRegionLength, 8);
                regions.push_back(region);
            }
    }
    if (!regions.empty() || Dword(infos.get(), DI_PART_LAYOUTS, 0) != 0 || Dword(infos.get(), DI_OBJ_TYPE, 0) == 16) {
        DriveGeometry geometry{};
        bool found = false;
        GetDriveGeometry(infos.get(), &geometry, &found);
        MergeHeadRegion(&regions, uint64_t(sector) * (found ? geometry.sectorsPerTrack : 63));
    }
    if (regions.empty()) return true;
    if_ptr<IRIO> io(static_cast<IRIO*>(m_array->GetObject(nullptr, int32_t(item.driveIndex), IID_IRIO)));
    if (!io || io->GetSize() < int64_t(sector) || !Framed()) return true;
    item.flags = (item.flags & 0x8) | kImageItemLayoutRegions;
    item.baseObjectNumber = -1;
    FramedWriterParams params;
    const uint8_t* key = m_keySet ? m_key : m_passwordKey;
    SetFrameKeyMaterial(&params.coding, key);
    params.coding.level = int32_t(m_level);
    params.coding.flags = uint8_t((m_level != 0 ? FRAME_F_ZIP : 0) | (m_keySet || m_password ? FRAME_F_GOST : 0));
    params.imageData = m_data.get();
    params.objectId = number;
    params.objectTag = 0xFFFFFFFF;
    params.sparse = 1;
    FramedObjectLayout layout;
    layout.sizes = FramedObjectLayout::Sizes(256 * 1024, 0);
    layout.objectSize = uint64_t(io->GetSize());
    params.layout = layout;
    ImgStatus status;
    std::unique_ptr<CRFramedObjectWriter> writer(
        CreateFramedObjectWriter(&status, m_data->GetArchive(), params, layout));
    if (!writer) {
        SetStatus(kStatusImageRegionWriter, &status);
        return false;
    }
    std::vector<uint8_t> buffer;
    constexpr uint64_t kPiece = 1 << 20;  // regions are copied in pieces: no length is cut
    for (const LayoutRegion& region : regions) {
        for (uint64_t done = 0; done < region.length;) {
            if (m_progress.IsCanceled()) return true;
            const uint32_t piece = uint32_t(std::min(kPiece, region.length - done));
            try {
                buffer.resize(piece);
            } catch (const std::bad_alloc&) {
                SetStatus(kStatusImageNoMemory, nullptr);
                return false;
            }
            CRIoStatus io_status;
            if (io->Read(buffer.data(), int64_t(region.offset + done), piece, &io_status) != piece) {
                SetStatus(kStatusImageRegionRead, nullptr);
                return false;
            }
            if (writer->WriteAt(buffer.data(), int64_t(region.offset + done), piece, &status) != piece ||
                status.code != 0) {
                SetStatus(status.code != 0 ? status.code : kStatusImageRegionWriter, &status);
                return false;
            }
            done += piece;
        }
    }
    writer->Finish(nullptr, 0, &status);
    if (status.code != 0) {
        SetStatus(status.code, &status);
        return false;
    }
    return true;
}

bool CKsiImageBuilder::RecordObjectInfos(const Item& item, uint32_t number, IRInfos* sourceInfos,
                                         const ImageSnapshotReport& snapshot) noexcept
{
    if_ptr<IRInfosRW> temporary(CreateDynInfos());
    if (!temporary) {
        SetStatus(kStatusImageNoTempInfos, nullptr);
        return false;
    }
    const InfoId* excluded = GetImageExcludedInfoIds();
    if (sourceInfos != nullptr) CopyInfos(sourceInfos, temporary.get(), kCopyInfosSkipListed, excluded);
    if_ptr<IRInfos> arrayInfos(
        static_cast<IRInfos*>(m_array->GetObject(nullptr, int32_t(item.driveIndex), IID_IRInfos)));
    if (!arrayInfos) {
        SetStatus(kStatusImageNoObjectInfos, nullptr);
        return false;
    }
    CopyInfos(arrayInfos.get(), temporary.get(), 0, nullptr);
    if (!Framed()) return true;
    IRInfosRW* set = m_objectSets.GetInfos(item.driveIndex);
    if (set == nullptr) {
        // The object's records cannot be kept: the image would lack it.
        SetStatus(kStatusOutOfMemory, nullptr);
        return false;
    }
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(m_array->QueryInterface(IID_IRDriveArray)));
    if (array) {
        const int32_t equal = FindEqualDriveOfType(array.get(), int32_t(item.driveIndex));
        if (equal >= 0) {
            if_ptr<IRInfos> volume(static_cast<IRInfos*>(m_array->GetObject(nullptr, equal, IID_IRInfos)));
            if (volume) CopyInfos(volume.get(), set, kCopyInfosSkipListed, excluded);
        }
    }
    CopyInfos(temporary.get(), set, 0, nullptr);
    const uint32_t index = item.driveIndex;
    SetInfoDword(set, DI_IMG_ORG_ARR_IDX, &index);
    SetInfoDword(set, DI_IMG_OBJ_NUM, &number);
    SetInfoDword(set, DI_OP_BACKUP_FLAGS, &item.flags);
    if ((item.flags & (kImageItemAllData | kImageItemUsedData)) != 0) {
        const uint32_t kind = 1;
        SetInfoDword(set, DI_IMG_IO_OBJ_TYPE, &kind);
    }
    if ((item.flags & kImageItemLayoutRegions) != 0) {
        const uint32_t flags = (Dword(set, DI_FLAGS, 0) & ~0x40000u) | 0x1u;
        SetInfoDword(set, DI_FLAGS, &flags);
        const uint32_t kind = 3;
        SetInfoDword(set, DI_IMG_IO_OBJ_TYPE, &kind);
        set->SetInfo(DI_IMG_IO_LIMITED, CBufRef(), 0, 0);
    }
    if (snapshot.set) {
        SetInfoDword(set, DI_IMG_SNAP_RES, &snapshot.values[0]);
        SetInfoDword(set, DI_IMG_SNAP_SYSERR, &snapshot.values[2]);
        SetInfoDword(set, DI_IMG_SNAP_USED, &snapshot.values[1]);
    }
    return true;
}

uint32_t CKsiImageBuilder::WriteSessionRecords(uint32_t startTime, ImgStatus* detail) noexcept
{
    if (!Framed()) return 0;
    if_ptr<IRInfosRW> session(CreateObjInfos(8, 0x8F0, nullptr));
    if (!session) return kStatusImageNoSessionInfos;
    const uint32_t computerType = 3;
    SetInfoDword(session.get(), DI_COMPUTER_TYPE, &computerType);
    const uint32_t number = m_counter++;
    SetInfoDword(session.get(), DI_IMG_OBJ_NUM, &number);
    SetSessionStamp(session.get(), startTime);
    SetInfoDword(session.get(), DI_OP_BACKUP_COMPR, &m_level);
    SetInfoDword(session.get(), DI_OP_BACKUP_SNAP, &m_options.snapshotMode);
    if (m_description[0] != 0) {
        uint32_t n = 0;
        while (m_description[n] != 0) ++n;
        session->SetInfo(DI_COMP_DESCR, CBufRef(m_description, (n + 1) * 2), 0, 0);
    }
    if (m_password) {
        uint8_t verifier[kImagePasswordVerifierSize];
        if (!MakeImagePasswordVerifier(m_passwordCheck, verifier)) return kStatusImageNoSessionInfos;
        session->SetInfo(DI_COMP_IMG_VERIFIER, CBufRef(verifier, sizeof verifier), 0, 0);
    }
    if (m_keySet) {
        // The first two bytes of the frame magic under the key.
        uint8_t check[2] = {uint8_t(FRAME_MAGIC & 0xFF), uint8_t((FRAME_MAGIC >> 8) & 0xFF)};
        GostGammaCrypt(check, check, 2, m_key, m_key + 8);
        session->SetInfo(DI_COMP_IMG_KEY_CHECK, CBufRef(check, 2), 0, 0);
    }
    const uint32_t slot = m_imageSets.GetObjectCount();
    IRInfosRW* target = m_imageSets.GetInfos(slot);
    if (target == nullptr) return kStatusImageNoSessionSlot;
    CopyInfos(session.get(), target, kCopyInfosOverwrite, nullptr);
    // Join the objects imaged now to the session.
    std::vector<IRInfos*> definitions;
    for (uint32_t i = 0; i < m_objectSets.GetObjectCount(); ++i) {
        IRInfosRW* set = m_objectSets.FindInfos(i);
        if (set != nullptr) set->DeleteInfo(DI_COMPUTERS, 0, 0);
        definitions.push_back(set);
    }
    if (!definitions.empty()) {
        const SDriveDefinitions source{uint32_t(definitions.size()), definitions.data()};
        const SDriveImportTarget into{kDriveImportToList, 0, &m_imageSets, slot};
        if (!ImportDrivesIntoArray(&source, &into)) return kStatusImageJoinFailed;
    }
    // The info records of earlier sessions are written again below.
    for (uint32_t i = 0; i < m_data->GetEntryCount();) {
        ImageFrameLocation location{};
        uint32_t objectNumber = 0;
        uint8_t kind = 0;
        if (m_data->GetEntry(i, &location, &objectNumber, &kind) && (kind & 0x7F) == 0x18)
            m_data->RemoveEntry(i);
        else
            ++i;
    }
    CImgFrame frame;
    frame.settings = *m_data->GetWriteCodingSettings();
    if ((frame.settings.flags & FRAME_F_ZIP) == 0) {
        frame.settings.flags |= FRAME_F_ZIP;
        frame.settings.level = 1;
    }
    frame.frameType = kFrameInfoRecords;
    std::vector<uint8_t> buffer;
    for (uint32_t i = 0; i < m_imageSets.GetObjectCount(); ++i) {
        IRInfosRW* set = m_imageSets.FindInfos(i);
        if (set == nullptr) continue;
        const uint32_t objectNumber = Dword(set, DI_IMG_OBJ_NUM, 0xFFFFFFFF);
        InfoRecordExporter exporter;
        if (!PrepareInfoRecordExporter(&exporter, i, set)) continue;
        // Large enough for the set's largest value and the end record.
        const uint64_t need =
            std::max<uint64_t>(kRecordBufferSize, uint64_t(exporter.LargestValueSize()) + 2 * kInfoRecordHeadSize + 1);
        if (need > 0x7FFFFFFF) return kStatusImageNoRecordBuffer;
        try {
            buffer.resize(size_t(need));
        } catch (const std::bad_alloc&) {
            return kStatusImageNoRecordBuffer;
        }
        bool more = true;
        while (more) {
            uint32_t length = 0;
            more = ExportInfoRecords(&exporter, CBufRef(buffer.data(), uint32_t(buffer.size())), &length);
            if (length == 0) continue;
            frame.data = buffer.data();
            frame.dataSize = length;
            ImgStatus status;
            if (!frame.WriteFrame(m_data->GetArchive(), &status)) {
                detail->CopyFrom(status);
                return status.code != 0 ? status.code : kStatusImageNoSessionSlot;
            }
            m_data->AddEntry(objectNumber, kFrameInfoRecords, {frame.frameOffset, frame.frameLength});
        }
    }
    return 0;
}

uint32_t CKsiImageBuilder::Build() noexcept
{
    std::lock_guard<CriticalSection> lock(m_lock);
    const uint32_t firstOp = !m_items.empty() && !m_items[0].wholeObject ? kImageOpPart : kImageOpWhole;
    m_progress.Start(firstOp, 0);
    m_progress.BeginObject(firstOp, 0, 0, 0);
    SetImageBuilderError(m_progress, m_error, m_progress.GetState(), nullptr);
    m_skipped = 0;
    m_progress.SetTicks(GetTickMs(), 0);

    std::vector<uint64_t> totals;
    CADynArray<uint32_t> volumes;
    if_ptr<IRVolumeSnapshots> lockService;
    if_ptr<IRDriveArray> array(
        m_array != nullptr ? static_cast<IRDriveArray*>(m_array->QueryInterface(IID_IRDriveArray)) : nullptr);
    for (const Item& item : m_items) {
        if (m_progress.IsCanceled() || m_progress.GetState() != 0x10000) break;
        uint64_t amount = kObjectRecordsAmount;
        if ((item.flags & (kImageItemAllData | kImageItemUsedData)) != 0) {
            if_ptr<IRIO> io(static_cast<IRIO*>(m_array->GetObject(nullptr, int32_t(item.driveIndex), IID_IRIO)));
            if (io) amount += uint64_t(std::max<int64_t>(io->GetSize(), 0));
            if (array) {
                const int32_t equal = FindEqualDriveOfType(array.get(), int32_t(item.driveIndex));
                if (equal >= 0) {
                    volumes.Append(uint32_t(equal));
                    // The volume-lock service of the computer of the first
                    // volume found, where one answers.
                    if (!lockService && io)
                        lockService.attach(
                            static_cast<IRVolumeSnapshots*>(GetDriveComputer(io.get(), IID_IRVolumeSnapshots)));
                }
            }
        }
        m_progress.CRProgressSimplePart::AddTotal(int64_t(amount));
        totals.push_back(amount);
    }
    if (m_progress.GetTotal() == 0) m_progress.CRProgressSimplePart::AddTotal(kObjectRecordsAmount);

    std::u16string environment;
    const bool commands = m_options.preCommand[0] != 0 || m_options.postCommand[0] != 0;
    if (commands) {
        CWideCharArray block;
        BuildCallbackEnvironment(m_array, volumes, block);
        for (uint32_t i = 0; i < block.GetCount(); ++i) environment.push_back(*block.ItemAt(i));
    }
    if (m_options.preCommand[0] != 0 &&
        !RunCommand(m_options.preCommand, environment, u"O_CALLBACK_STAGE=BEFORE_BACKUP")) {
        m_progress.SetEndTick(GetTickMs());
        return m_progress.GetState();
    }
    const uint32_t startTime = uint32_t(std::time(nullptr));
    // The volumes are held together while they are imaged; a refusal for a
    // reason that forbids imaging them apart stops the build.
    bool locked = false;
    if (lockService && volumes.Count() > 1) {
        uint32_t reason = 0;
        locked = lockService->LockVolumes(volumes.Count(), volumes.Items(),
                                          m_options.snapshotMode != 0 ? &m_options : nullptr, &reason);
        if (!locked && (reason == kSnapshotRefusedBusy || reason == kSnapshotRefusedDenied))
            SetStatus(kStatusSnapshotFailed, nullptr);
    }

    for (size_t i = 0; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        m_progress.BeginObject(item.wholeObject ? kImageOpWhole : kImageOpPart, uint32_t(i), int32_t(item.driveIndex),
                               i < totals.size() ? totals[i] : 0);
        if (m_progress.IsCanceled() || m_progress.GetState() != 0x10000) break;
        if (!Framed()) {
            SetStatus(kStatusImageNotFramed, nullptr);
            break;
        }
        const uint32_t number = m_counter++;
        IRInfos* sourceInfos = nullptr;
        ImageSnapshotReport snapshot;
        if ((item.flags & (kImageItemAllData | kImageItemUsedData)) != 0 &&
            !ImageItem(item, number, &sourceInfos, &snapshot)) {
            if (sourceInfos != nullptr) sourceInfos->Release();
            break;
        }
        if_ptr<IRInfos> holder;
        holder.attach(sourceInfos);
        if (m_progress.IsCanceled()) break;
        if ((item.flags & kImageItemLayoutRegions) != 0 &&
            (item.flags & (kImageItemAllData | kImageItemUsedData)) == 0 && !ImageLayoutRegions(item, number))
            break;
        if (m_progress.IsCanceled()) break;
        if (!RecordObjectInfos(item, number, holder.get(), snapshot)) break;
        m_progress.AddDone(kObjectRecordsAmount);
    }

    // e: what decides whether the volumes made are deleted: the state the
    // object loop left (its failure, or 0x10000 after a cancel), or the
    // status of finishing the image; a failure of the session records alone
    // keeps the image.
    uint32_t e = m_progress.GetState();
    if (e == 0x10000 && !m_progress.IsCanceled()) {
        ImgStatus detail;
        const uint32_t s = WriteSessionRecords(startTime, &detail);
        if (s != 0) SetStatus(s, detail.code != 0 ? &detail : nullptr);
        ImgStatus status;
        m_data->WriteObjectTable(&status);
        e = status.code;
        if (e != 0) SetStatus(e, &status);
    }
    if (locked) lockService->UnlockVolumes();
    // A cancel seen by now ends the build as cancelled; it is recorded
    // before the post-backup command runs, so that the command is only ended
    // by a cancel made while it runs.
    if (m_progress.GetState() == 0x10000 && m_progress.IsCanceled()) SetStatus(kStatusImageCanceled, nullptr);
    // The post-backup command runs after a failed or cancelled build too; its
    // failure replaces the build's status (the image itself stays).
    if (m_options.postCommand[0] != 0) RunCommand(m_options.postCommand, environment, u"O_CALLBACK_STAGE=AFTER_BACKUP");
    uint32_t state = m_progress.GetState();
    if (state == 0x10000) {
        state = m_progress.IsCanceled() ? kStatusImageCanceled : 0;
        m_progress.SetState(state);
    }
    m_progress.SetEndTick(GetTickMs());
    // A failed or cancelled build leaves no image behind.
    if (e != 0 && m_data && m_data->GetArchive() != nullptr && m_data->GetArchive()->DeleteCreatedVolumes()) {
        char16_t text[256] = {};
        GetErrorText(e == 0x10000 ? kStatusImageCanceled : e, text, 256, true);
        CAFmtArg argument;
        argument.SetWStr(text, 0, 0, 0);
        LogMessageArg1(kLogImagingFailure, GetEngineText(kMsgImageBuildFailed), argument);
    }
    return state;
}

CKsiImageBuilder* CreateImageBuilder(IRIfsContainer* array, const ImageArchiveSettings& settings,
                                     const ImgFsMakeSettings& files, ImgStatus* status) noexcept
{
    ArchiveParams params;
    params.splitSize = settings.splitSize;
    CArcMakeFiles* making = CreateImgFsMakeFiles(settings.path, files);
    CArcGetFiles* reading = settings.appendToExisting ? CreateImgFsGetFiles(files.vfs, settings.path) : nullptr;
    CKSIArchiveBuilderImp* archive = CreateArchiveBuilder(status, reading, making, settings.callback, params);
    if (archive == nullptr) {
        if (status->code == 0) status->Set(kStatusImageNoArchive);
        return nullptr;
    }
    const uint8_t noKey[40] = {};
    CRFramedImageDataBuilderImp* data = CreateFramedImageDataBuilder(status, archive, noKey);
    if (data == nullptr) return nullptr;
    auto* builder = new (std::nothrow) CKsiImageBuilder(array, data);
    if (builder == nullptr) {
        delete data;
        status->Set(kStatusImageNoBuilderMemory);
        return nullptr;
    }
    status->Clear();
    return builder;
}

void ResetImageCallbackCounterForTest() noexcept { ResetCallbackCounterForTest(); }
