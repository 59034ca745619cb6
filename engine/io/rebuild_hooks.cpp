#include "engine/io/rebuild_hooks.h"

#include "engine/objects/infos.h"

MessageAnswer CRRebuildableObj::OnSizeChanged(CBufRef record, uint32_t ownId) noexcept
{
    if (record.data == nullptr || record.size != sizeof(SRInfoNotice)) return 0;
    auto* notice = static_cast<SRInfoNotice*>(record.data);
    if (notice->source != ownId && ProvidesDynInfo(notice->id)) notice->flags |= kInfoWriteReportChange;
    return 1;
}

MessageAnswer CRRebuildableObj::OnInfoChanged(CBufRef record, uint32_t ownId, const char16_t*) noexcept
{
    if (record.data == nullptr || record.size != sizeof(SRInfoAfterSetNotice)) return 0;
    const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
    if (notice->source == ownId || !ProvidesDynInfo(notice->id) || (notice->flags & kInfoWriteChanged) == 0) return 1;
    uint32_t id = ownId;
    return Dispatch(kMsgLeave, CBufRef(&id, sizeof id));
}
