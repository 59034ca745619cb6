#include "engine/fat/fat_table.h"

#include <cstring>

namespace {

bool PassesStats(const SFatStats& s) noexcept
{
    if (s.examined == 0)
        return false;
    if ((uint64_t(s.sequential) + s.reserved) * 100 / s.examined < 30)
        return false;
    if (s.sequential == 0 || s.reserved >= s.examined)
        return false;
    if (uint64_t(s.sequential) * 100 / (s.examined - s.reserved) < 20)
        return false;
    return uint64_t(s.self) * 100 / s.sequential <= 5 && uint64_t(s.backward) * 100 / s.sequential <= 50;
}

template <class Rules>
bool TestWidth(SFatPieceResult* out, const uint8_t* buffer, uint64_t length, bool strict) noexcept
{
    CTFatParser<Rules, CFatParser> parser(buffer, length);
    if (!parser.IsValid())
        return false;
    const uint32_t segments = !strict ? 1 : Rules::kBits == 12 ? 4 : Rules::kBits == 16 ? 2 : 1;
    SFatStats stats;
    bool hopeless = false;
    if (!CTFatTableWalk<Rules>::GetStats(buffer, parser.EntryCount(), &stats, segments, &hopeless) || hopeless ||
        !PassesStats(stats))
        return false;
    out->tallies.RemoveAll();
    uint64_t index = 0;
    for (;;) {
        SFatRunInfo info;
        parser.GetRunInfo(&info, index);
        if (info.length == 0)
            break;
        if (info.length > 1 && info.distance != -1) {
            bool found = false;
            for (SFatDistanceTally& t : out->tallies)
                if (t.distance == info.distance) {
                    t.tally += info.length;
                    found = true;
                    break;
                }
            if (!found && !out->tallies.Append(SFatDistanceTally{info.distance, info.length}))
                return false;
        }
        index += info.length;
    }
    const SFatDistanceTally* best = nullptr;
    for (const SFatDistanceTally& t : out->tallies)
        if (best == nullptr || t.tally >= best->tally)
            best = &t;
    if (best == nullptr || uint64_t(best->tally) * 100 / stats.sequential <= 49 || best->distance > UINT32_MAX)
        return false;
    out->stats = stats;
    out->bits = Rules::kBits;
    out->firstCluster = uint32_t(best->distance);
    out->tally = best->tally;
    return true;
}

}  // namespace

FatStatsVerdict ClassifyFatStats(const SFatStats& s) noexcept
{
    if (s.examined == 0)
        return FatStatsVerdict::Undecided;
    if ((uint64_t(s.sequential) + s.reserved) * 100 / s.examined < 30)
        return FatStatsVerdict::NotAFat;
    if (s.sequential == 0)
        return FatStatsVerdict::Undecided;
    return PassesStats(s) ? FatStatsVerdict::Fat : FatStatsVerdict::NotAFat;
}

bool TestFatPiece(SFatPieceResult* out, const uint8_t* buffer, uint64_t length, bool strict) noexcept
{
    if (out == nullptr || buffer == nullptr)
        return false;
    // A run of zeros (free entries) is no FAT piece in any width: nothing
    // sequential, nothing reserved.
    uint64_t any = 0;
    for (uint64_t i = 0; i + 8 <= length && any == 0; i += 8) {
        uint64_t word;
        std::memcpy(&word, buffer + i, 8);
        any |= word;
    }
    for (uint64_t i = length / 8 * 8; i < length; ++i) any |= buffer[i];
    if (any == 0)
        return false;
    return TestWidth<CRFat32Rules>(out, buffer, length, strict) ||
           TestWidth<CRFat16Rules>(out, buffer, length, strict) ||
           TestWidth<CRFat12Rules>(out, buffer, length, strict);
}
