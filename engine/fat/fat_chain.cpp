#include "engine/fat/fat_chain.h"

#include <cstdlib>
#include <cstring>

#include "engine/fat/smart_fat_file.h"

CFatClusterSet::~CFatClusterSet()
{
    for (uint64_t* page : m_pages) std::free(page);
}

namespace {

constexpr uint32_t kPageShift = CFatClusterSet::kPageShift;

// Calls visit(page, word, mask) for the bits of [start, start + length), a
// word at a time, page by page; stops when visit answers false.
template <class Visit>
bool ForEachWord(uint32_t start, uint32_t length, Visit visit)
{
    uint64_t b = start;
    const uint64_t end = uint64_t(start) + length;
    while (b < end) {
        const uint32_t page = uint32_t(b >> kPageShift);
        const uint32_t bit = uint32_t(b & ((1u << kPageShift) - 1));
        const uint32_t inWord = bit % 64;
        uint64_t take = 64 - inWord;
        if (take > end - b) take = end - b;
        const uint64_t mask = (take == 64 ? ~uint64_t(0) : ((uint64_t(1) << take) - 1)) << inWord;
        if (!visit(page, bit / 64, mask)) return false;
        b += take;
    }
    return true;
}

}  // namespace

bool CFatClusterSet::Overlaps(uint32_t start, uint32_t length) const noexcept
{
    return !ForEachWord(start, length, [&](uint32_t page, uint32_t word, uint64_t mask) {
        return page >= m_pages.Count() || m_pages[page] == nullptr || (m_pages[page][word] & mask) == 0;
    });
}

bool CFatClusterSet::Take(uint32_t start, uint32_t length) noexcept
{
    return ForEachWord(start, length, [&](uint32_t page, uint32_t word, uint64_t mask) {
        if (page >= m_pages.Count()) {
            const uint32_t at = m_pages.Count();
            const uint32_t add = page + 1 - at;
            if (!m_pages.MakeRoom(at, add) || !m_pageUsed.MakeRoom(at, add)) return false;
            std::memset(static_cast<void*>(&m_pages[at]), 0, sizeof(uint64_t*) * add);
            std::memset(&m_pageUsed[at], 0, add);
        }
        uint64_t*& words = m_pages[page];
        if (words == nullptr) {
            words = static_cast<uint64_t*>(std::calloc(kPageWords, sizeof(uint64_t)));
            if (words == nullptr) return false;
        }
        if (m_pageUsed[page] == 0) {
            if (!m_used.Append(page)) return false;
            m_pageUsed[page] = 1;
        }
        words[word] |= mask;
        return true;
    });
}

void CFatClusterSet::Clear() noexcept
{
    for (uint32_t page : m_used) {
        std::memset(m_pages[page], 0, kPageWords * sizeof(uint64_t));
        m_pageUsed[page] = 0;
    }
    m_used.RemoveAll();
}

uint64_t FollowChain(CFatSequencerBase* sequencer, uint32_t start, SFatChain* chain, CFatClusterSet* seen) noexcept
{
    chain->runs.RemoveAll();
    chain->total = 0;
    chain->loop = false;
    chain->failed = false;
    chain->pending = SFatRun{};
    seen->Clear();
    uint32_t s = start;
    chain->lastNext = s;
    for (;;) {
        SFatRun run{s, 0};
        const uint32_t next = sequencer->GetRun(&run);
        if (run.length == 0) {
            chain->lastNext = next;
            break;
        }
        if (seen->Overlaps(run.start, run.length)) {
            chain->loop = true;
            chain->pending = run;
            chain->lastNext = next;
            break;
        }
        if (!seen->Take(run.start, run.length) || !chain->runs.Append(run)) {
            chain->failed = true;
            chain->lastNext = next;
            break;
        }
        chain->total += run.length;
        chain->lastNext = next;
        s = next;
    }
    return chain->total;
}

namespace {

uint64_t Distance(uint64_t a, uint64_t b) noexcept { return a > b ? a - b : b - a; }

}  // namespace

uint64_t FollowChainWithRepair(CFatSequencer* sequencer, uint32_t start, uint64_t expected, uint32_t copies,
                               SFatChain* chain, CFatClusterSet* seen) noexcept
{
    FollowChain(sequencer, start, chain, seen);
    if (chain->total == expected || chain->runs.Count() == 0 || copies == 0) return chain->total;
    CFatSectorList sectors;
    for (const SFatRun& run : chain->runs)
        if (!sequencer->CollectSectors(run, &sectors)) return chain->total;
    if (copies > kFatMaxCopies) copies = kFatMaxCopies;
    uint64_t best = Distance(expected, chain->total);
    bool tried = false;
    for (uint32_t i = 0; i < sectors.Count(); ++i) {
        const SFatSectorCopy entry = sectors[i];
        if (entry.copy == kFatCopyAllEqualGood) continue;
        uint32_t bestCopy = entry.copy;
        uint32_t lastTried = entry.copy;
        for (uint32_t c = 0; c < copies; ++c) {
            if (c == entry.copy) continue;
            if (!sequencer->SetSectorCopy(entry.sector, uint8_t(c))) continue;
            lastTried = c;
            tried = true;
            FollowChain(sequencer, start, chain, seen);
            // A copy's entries count only where they give a chain as a FAT
            // ends one (an end mark, no loop): a copy of other bytes gives
            // a walk of any length, and a switch kept for one file is read
            // by every file after it.
            if (chain->loop || chain->failed || chain->lastNext < kFatEndOfChain) continue;
            const uint64_t d = Distance(expected, chain->total);
            if (d == 0) return chain->total;
            if (d < best) {
                best = d;
                bestCopy = c;
            }
        }
        if (bestCopy != lastTried) sequencer->SetSectorCopy(entry.sector, uint8_t(bestCopy));
    }
    // The last walk was of a trial; walk what the kept choices give.
    if (tried) FollowChain(sequencer, start, chain, seen);
    return chain->total;
}
