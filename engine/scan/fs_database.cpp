/*
 * Walks the registered handlers in order and lets the first one that succeeds decide what an
 * object's file system is and which object lists its files. Recognition writes its findings into
 * the object's infos, and creation reads the file-system type back from there. For an object that
 * is not a recognised partition, creation therefore runs recognition first when the type is
 * absent, and again, narrowed to the known type, when no handler could build an object.
 */
#include "engine/scan/fs_database.h"

#include <cstdlib>

#include "engine/drives/drive_info_copy.h"
#include "engine/io/cached_io.h"
#include "engine/io/io_hook.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/auto_export.h"

namespace {

constexpr uint32_t kFsReadAhead = 65536;
constexpr uint32_t kCreateOptsRecognizing = 2;
constexpr uint32_t kBootCrcInfoFlags = 4;

// The file-system description a new recognition replaces.
constexpr InfoId kFsInfoIds[] = {
    DI_BOOTCRC32,         DI_BOOT_SEC_BIN_VOL,  DI_VOLUME_FS_BINDING, DI_FSNAME,
    DI_FS_TYPE,           DI_CLUSTER_SIZE,      DI_ZERO_CLUSTER_OFS,  DI_VOLUME_SIZE,
    DI_VOLUME_LABEL,      DI_VOLUME_UID,        DI_VOL_USED_CLUSTERS, DI_VOL_MAX_USED_CLUST,
    DI_VOL_CONTAINER_MIN, DI_VOL_CONTAINER_MAX, DI_VOL_BOUNDS,        DI_VOL_COPY_RES,
};

// An info of length zero counts as present, which is what lets the empty DI_FS_RECOG_NOW serve as
// a marker.
bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos->GetInfoSize(id) != kInfoSizeAbsent; }

}  // namespace

bool CRFsDatabaseImp::AddHandler(CRFsHandler* handler) noexcept
{
    // The list keeps the bare pointer, so a handler must outlive its use here. Position matters:
    // an earlier handler wins over a later one that would also accept the volume.
    return handler != nullptr && m_handlers.Append(handler);
}

bool CRFsDatabaseImp::RecognizeFs(IRInfosRW* infos, IRIO* io, const uint32_t* fsTypeFilter) noexcept
{
    if (infos == nullptr || HasInfo(infos, DI_FS_RECOG_NOW)) return false;
    if_ptr<IRIO> cached;
    if (io == nullptr) {
        if_ptr<IRIO> own(static_cast<IRIO*>(infos->QueryInterface(IID_IRIO)));
        if (!own) return false;
        cached = if_ptr<IRIO>(CreateCachedIo(own.get(), kFsReadAhead, 0));
        if (!cached) return false;
        io = cached.get();
    }
    // There is no return between this line and the DeleteInfo at the end. A new early exit would
    // leave the marker set, and each later call for this object would return false at once.
    infos->SetInfo(DI_FS_RECOG_NOW, CBufRef(), 0, 0);

    // The old type is read before the loop deletes it, because it picks the handlers that clear
    // their own infos.
    uint32_t oldType = 0;
    if (QueryInfoDword(infos, DI_FS_TYPE, oldType)) {
        for (InfoId id : kFsInfoIds) infos->DeleteInfo(id, 0, 0);
        for (CRFsHandler* handler : m_handlers)
            if (handler->Accepts(oldType, false)) handler->ClearFsInfos(infos);
    }

    bool recognized = false;
    for (CRFsHandler* handler : m_handlers) {
        if (fsTypeFilter != nullptr && !handler->Accepts(*fsTypeFilter, false)) continue;
        if (!handler->Recognize(infos, io)) continue;
        handler->AfterRecognize(infos);
        uint64_t binding = 0;
        if (handler->BootFields(0, CBufRef(&binding, sizeof binding), io, nullptr))
            SetInfoQword(infos, DI_VOLUME_FS_BINDING, &binding);
        // The options are changed just for the object made below, which exists to write the volume
        // label. Afterwards the former value is put back, or the info is deleted if there was
        // none.
        uint32_t options = 0;
        const bool hadOptions = QueryInfoDword(infos, DI_FS_CREATE_OPTS, options);
        const uint32_t remembered = options;
        if (!hadOptions) options = GetEngineConfig()->fsDisableFeatures.load() & 0xFFFF00u;
        options |= kCreateOptsRecognizing;
        SetInfoDword(infos, DI_FS_CREATE_OPTS, &options);
        if (IRInterface* object = handler->CreateFsObject(nullptr, infos)) {
            if (IRInterface* label = object->QueryInterface(IID_IRFsLabelInfo)) {
                static_cast<IRFsLabelInfo*>(label)->WriteVolumeLabel(infos);
                label->Release();
            }
            object->Release();
        }
        if (hadOptions)
            SetInfoDword(infos, DI_FS_CREATE_OPTS, &remembered);
        else
            infos->DeleteInfo(DI_FS_CREATE_OPTS, 0, 0);
        recognized = true;
        break;
    }

    // This runs whether or not a handler recognised the volume. A short read stores neither the
    // CRC nor the sector copy.
    const uint32_t sector = GetDriveSectorSize(infos);
    if (sector != 0) {
        auto* bytes = static_cast<uint8_t*>(std::malloc(sector));
        if (bytes != nullptr) {
            CRIoStatus status;
            status.hook = DefaultIoHook;
            if (io->Read(bytes, 0, sector, &status) == sector) {
                const uint32_t crc = ScanRecordCrc(bytes, sector);
                infos->SetInfo(DI_BOOTCRC32, CBufRef(const_cast<uint32_t*>(&crc), sizeof crc), kBootCrcInfoFlags, 0);
                infos->SetInfo(DI_BOOT_SEC_BIN_VOL, CBufRef(bytes, sector), 0, 0);
            }
            std::free(bytes);
        }
    }
    infos->DeleteInfo(DI_FS_RECOG_NOW, 0, 0);
    return recognized;
}

IRInterface* CRFsDatabaseImp::CreateWithHandlers(void* argument, IRInfosRW* infos, uint32_t type,
                                                 bool recognized) noexcept
{
    // A handler that accepts the type but returns null does not end the search.
    for (CRFsHandler* handler : m_handlers)
        if (handler->Accepts(type, recognized))
            if (IRInterface* object = handler->CreateFsObject(argument, infos)) return object;
    return nullptr;
}

IRInterface* CRFsDatabaseImp::CreateFsObject(void* argument, IRInfosRW* infos) noexcept
{
    if (infos == nullptr) return nullptr;
    const bool recognized = HasInfo(infos, DI_REC_PART_UID);
    // A recognised partition skips recognition and must already carry its type.
    if (!recognized && !HasInfo(infos, DI_FS_TYPE) && !RecognizeFs(infos, nullptr, nullptr)) return nullptr;
    uint32_t type = 0;
    if (infos->GetInfoSize(DI_FS_TYPE) != 4 || !QueryInfoDword(infos, DI_FS_TYPE, type)) return nullptr;
    if (IRInterface* object = CreateWithHandlers(argument, infos, type, recognized)) return object;
    // The stored type may be stale, so the volume is read again with only handlers of that type.
    // The filter points to the local copy, since RecognizeFs deletes DI_FS_TYPE.
    if (!recognized && RecognizeFs(infos, nullptr, &type)) return CreateWithHandlers(argument, infos, type, recognized);
    return nullptr;
}

bool CRFsDatabaseImp::BootFieldsOp(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept
{
    for (CRFsHandler* handler : m_handlers)
        if (handler->BootFields(operation, data, io, extra)) return true;
    return false;
}

CRFsDatabaseImp* GetFsDatabase() noexcept
{
    static CRFsDatabaseImp database;
    return &database;
}
