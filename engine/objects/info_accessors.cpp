#include "engine/objects/info_accessors.h"

namespace {

template <class Number>
bool QueryInfoNumber(IRInfos* infos, InfoId id, Number& out) noexcept
{
    if (infos == nullptr) return false;
    // GetInfo copies only the stored bytes: a shorter value leaves zeros.
    Number local = 0;
    if (!infos->GetInfo(id, CBufRef(&local, sizeof local))) return false;
    out = local;
    return true;
}

template <class Number>
bool SetInfoNumber(IRInfosRW* infos, InfoId id, const Number* value, uint32_t flags, uint32_t source) noexcept
{
    if (infos == nullptr || value == nullptr) return false;
    Number local = *value;
    return infos->SetInfo(id, CBufRef(&local, sizeof local), flags, source);
}

}  // namespace

bool QueryInfoDword(IRInfos* infos, InfoId id, uint32_t& out) noexcept { return QueryInfoNumber(infos, id, out); }

bool QueryInfoQword(IRInfos* infos, InfoId id, uint64_t& out) noexcept { return QueryInfoNumber(infos, id, out); }

bool SetInfoDword(IRInfosRW* infos, InfoId id, const uint32_t* value, uint32_t flags, uint32_t source) noexcept
{
    return SetInfoNumber(infos, id, value, flags, source);
}

bool SetInfoQword(IRInfosRW* infos, InfoId id, const uint64_t* value, uint32_t flags, uint32_t source) noexcept
{
    return SetInfoNumber(infos, id, value, flags, source);
}

bool info_accessors_detail::SetInfoArray16Bytes(IRInfosRW* infos, InfoId id, const void* items, uint32_t count,
                                                uint32_t flags, uint32_t source) noexcept
{
    if (infos == nullptr) return false;
    const uint64_t bytes = uint64_t(count) * 16;
    if (bytes >= kInfoSizeAbsent) return false;
    const CBufRef value = count != 0 ? CBufRef(items, uint32_t(bytes)) : CBufRef();
    return infos->SetInfo(id, value, flags, source);
}

bool ReadInfoBytes(CTypedArray<>& bytes, IRInfos* infos, InfoId id) noexcept
{
    if (infos == nullptr) return false;
    const uint32_t size = infos->GetInfoSize(id);
    if (size == kInfoSizeAbsent) return false;
    if (size == 0) return true;
    const uint32_t start = bytes.Count();
    if (!bytes.InsertSpace(start, size)) return false;
    if (!infos->GetInfo(id, CBufRef(bytes.Data() + start, size))) {
        bytes.Remove(start, size);
        return false;
    }
    return true;
}

bool ReadStringProperty(CWideCharArray& text, IRInfos* infos, InfoId id) noexcept
{
    if (infos == nullptr) return false;
    const uint32_t size = infos->GetInfoSize(id);
    if (size == kInfoSizeAbsent) return false;
    if (size < sizeof(char16_t)) return true;
    const uint32_t units = size / sizeof(char16_t);
    const uint32_t start = text.GetCount();
    text.InsertGap(start, units);
    if (text.GetCount() - start != units) {
        text.RemoveAt(start, text.GetCount() - start);
        return false;
    }
    if (!infos->GetInfo(id, CBufRef(text.ItemAt(start), units * uint32_t(sizeof(char16_t))))) {
        text.RemoveAt(start, units);
        return false;
    }
    return true;
}
