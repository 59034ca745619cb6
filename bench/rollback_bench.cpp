// rollback_bench: time of CRDynInfos::RollbackTo over undo logs of growing
// length, to show that a rollback is linear in the entries it consumes.
//
//   rollback_bench [largest log (default 1000000)]
//
// The set holds kIds values; each checkpoint changes every one of them once,
// so every change leaves one undo entry and lookups stay cheap. Two
// rollbacks are timed per length: to the middle checkpoint (half the log
// consumed, half kept) and to the first (the whole log consumed). The best
// of three runs is reported with the time per consumed entry, which stays
// flat when the rollback is linear.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/objects/dyn_infos.h"

namespace {

constexpr uint32_t kIds = 100;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

// Builds a set with `entries` undo entries over entries/kIds checkpoints and
// times one rollback to the middle checkpoint or the first; negative on
// failure.
double TimeRollback(uint32_t entries, bool toMiddle)
{
    IRInfosRW* infos = CreateDynInfos();
    if (infos == nullptr) return -1;
    auto* transactions = static_cast<IRInfosTransactions*>(infos->QueryInterface(IID_IRInfosTransactions));
    if (transactions == nullptr) {
        infos->Release();
        return -1;
    }
    uint32_t value = 0;
    bool ok = true;
    for (uint32_t id = 1; id <= kIds && ok; ++id) ok = infos->SetInfo(id, CBufRef(&value, sizeof value), 0, 0);
    const uint32_t checkpoints = entries / kIds;
    uint32_t target = 0;
    for (uint32_t c = 0; c < checkpoints && ok; ++c) {
        const uint32_t number = transactions->NewCheckpoint();
        if (c == (toMiddle ? checkpoints / 2 : 0)) target = number;
        ++value;
        for (uint32_t id = 1; id <= kIds && ok; ++id) ok = infos->SetInfo(id, CBufRef(&value, sizeof value), 0, 0);
    }
    double seconds = -1;
    if (ok) {
        const auto start = Clock::now();
        transactions->RollbackTo(target);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    transactions->Release();
    infos->Release();
    return seconds;
}

double Best(uint32_t entries, bool toMiddle)
{
    double best = -1;
    for (int run = 0; run < kRuns; ++run) {
        const double seconds = TimeRollback(entries, toMiddle);
        if (seconds < 0) return -1;
        if (best < 0 || seconds < best) best = seconds;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned long largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000ul;
    std::printf("%d values, one undo entry per value and checkpoint, best of %d\n", int(kIds), kRuns);
    std::printf("%10s %14s %12s %14s %12s\n", "entries", "to middle ms", "ns/entry", "to first ms", "ns/entry");
    for (unsigned long entries = 10000; entries <= largest; entries *= 10) {
        const double middle = Best(uint32_t(entries), true);
        const double first = Best(uint32_t(entries), false);
        if (middle < 0 || first < 0) {
            std::fprintf(stderr, "rollback_bench: out of memory at %lu entries\n", entries);
            return 1;
        }
        std::printf("%10lu %14.2f %12.1f %14.2f %12.1f\n", entries, middle * 1e3, middle * 1e9 / (entries / 2.0),
                    first * 1e3, first * 1e9 / double(entries));
    }
    return 0;
}
