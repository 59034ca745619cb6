#include "engine/drives/obj_defs_rebuild.h"

#include <atomic>

namespace {

// Installed once at start-up by the RAID construction code and read by
// importers on any thread.
std::atomic<ObjDefBuilder> g_mirrorBuilder{nullptr};
std::atomic<ObjDefBuilder> g_blockRaidBuilder{nullptr};

}  // namespace

bool SetRaidObjDefBuilder(uint32_t type, ObjDefBuilder builder) noexcept
{
    if (type == kObjDefMirror)
        g_mirrorBuilder.store(builder);
    else if (type == kObjDefBlockRaid)
        g_blockRaidBuilder.store(builder);
    else
        return false;
    return true;
}

IRIO* CRDriveObjDefImporter::BuildObject(void* context) noexcept
{
    ObjDefBuilder builder = nullptr;
    if (CurrentType() == kObjDefMirror)
        builder = g_mirrorBuilder.load();
    else if (CurrentType() == kObjDefBlockRaid)
        builder = g_blockRaidBuilder.load();
    else
        return CRFileObjDefImporter::BuildObject(context);
    return builder != nullptr ? builder(this, context) : nullptr;
}

bool ExportObjectDefinitions(IRIO* root, CTypedArray<>& stream) noexcept
{
    if (root == nullptr) return false;
    CRFileObjDefsWriter writer;
    if (!writer.ExportObject(root) || writer.Failed()) return false;
    CTypedArray<> copy;
    if (writer.Size() != 0 && !copy.Write(writer.Data(), 0, writer.Size())) return false;
    stream = static_cast<CTypedArray<>&&>(copy);
    return true;
}

IRIO* RebuildFromObjectDefinitions(const void* stream, size_t size, void* context) noexcept
{
    // The importer counts in 32 bits: a larger stream would be cut short
    // by the conversion, so it is refused here.
    if (stream == nullptr || size == 0 || uint64_t(size) > UINT32_MAX) return nullptr;
    CRDriveObjDefImporter importer(stream, uint32_t(size));
    return importer.Import(context);
}
