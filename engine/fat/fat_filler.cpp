/*
 * Turns a FAT cluster chain into a readable file over the volume and answers bitmap queries about
 * the same FAT. CreateFileIO has the chain followed into runs of clusters, lets Continue add free
 * clusters where the chain stops at a free entry, lets Report log how it ended, then appends one
 * stored chunk per run to a chunked file. The sequencer reads the FAT for all of this, and one
 * critical section covers its use. ShiftBitmap stands apart and works on a plain buffer.
 */
#include "engine/fat/fat_filler.h"

#include <new>

#include "engine/fat/fat_chain.h"
#include "engine/fat/fat_message_texts.h"
#include "engine/io/chunked_file.h"
#include "engine/io/file_chunks.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"

namespace {

constexpr uint32_t kChainKind = 0x2002;
constexpr uint32_t kEmptyKind = 0x2004;

void LogPlain(uint32_t kind, uint32_t id) noexcept
{
    CAFmtArg none;
    none.SetInt(0, 0, 0);
    const CAFmtArg* args[] = {&none};
    // The positional form logs nothing without arguments; these texts hold
    // no place, so one unused argument carries them.
    LogFormatArgs(kind, GetEngineText(id), args, 1);
}

class CRFatFillerImp final : public CFatFiller {
public:
    CRFatFillerImp(IRIO* volume, uint32_t clusterSize, CFatSequencer* sequencer, int64_t zeroOffset,
                   uint32_t copies) noexcept
        : m_volume(static_cast<IRIO*>(volume->AddRefInterface(volume))),
          m_clusterSize(clusterSize),
          m_zeroOffset(zeroOffset),
          m_copies(copies),
          m_sequencer(sequencer)
    {
    }
    ~CRFatFillerImp() override
    {
        delete m_sequencer;
        if (m_volume != nullptr) m_volume->Release();
    }

    bool Valid() const noexcept { return m_volume != nullptr && m_sequencer != nullptr && m_clusterSize != 0; }

    IRIO* CreateFileIO(uint32_t firstCluster, int64_t size, bool report, CRIoStatus* status) noexcept override;
    // Takes the lock because the sequencer is shared with CreateFileIO and FillBitmap, which may
    // run on another thread.
    bool IsBadRun(uint32_t cluster) noexcept override
    {
        ScopedCriticalSectionLock lock(m_section);
        SFatRun run{cluster, 0};
        return m_sequencer->GetRun(&run) == kFatBadCluster;
    }
    int64_t FillBitmap(uint32_t mode, uint32_t first, int64_t count, CBufRef bitmap) noexcept override;

private:
    void Continue(SFatChain* chain, uint64_t* missing) noexcept;
    void Report(const SFatChain& chain, uint64_t expected, uint64_t missing) noexcept;

    IRIO* m_volume;
    uint32_t m_clusterSize;
    // Byte position cluster 0 would have, so a cluster number is multiplied by the cluster size
    // without subtracting 2 first.
    int64_t m_zeroOffset;
    uint32_t m_copies;
    // Owned: deleted with the filler.
    CFatSequencer* m_sequencer;
    CriticalSection m_section;
    // Working storage reused from call to call together with m_seen; valid only while m_section is
    // held.
    SFatChain m_chain;
    CFatClusterSet m_seen;
};

// Extends a chain that stopped at a free entry, taking free clusters after its last run and
// skipping those in use until none is missing. With last run {10, 1}, two missing, 11 and 13 free
// and 12 in use, the runs become {10, 2} and {13, 1}. The chain must hold at least one run.
void CRFatFillerImp::Continue(SFatChain* chain, uint64_t* missing) noexcept
{
    const SFatRun last = chain->runs[chain->runs.Count() - 1];
    // The last run is taken off and reopened so that free clusters directly behind it lengthen it
    // instead of starting a new run.
    chain->runs.RemoveItems(chain->runs.Count() - 1, 1);
    SFatRun open = last;
    bool isOpen = true;
    const uint64_t entries = m_sequencer->EntryCount();
    for (uint64_t c = uint64_t(last.start) + last.length; *missing > 0 && c < entries; ++c) {
        SFatRun probe{uint32_t(c), 0};
        const uint32_t value = m_sequencer->GetRun(&probe);
        // Ends the search early; what was gathered so far is kept and the rest stays counted in
        // missing.
        if (probe.length == 0 && value >= kFatReservedFrom) break;
        if (value == 0 && probe.length == 1) {
            if (!isOpen) {
                open = SFatRun{uint32_t(c), 0};
                isOpen = true;
            }
            ++open.length;
            --*missing;
            continue;
        }
        if (isOpen) {
            chain->runs.Append(open);
            isOpen = false;
        }
    }
    if (isOpen) chain->runs.Append(open);
    // Keeps Report from logging the free entry as an invalid cluster; a remaining shortfall is
    // still logged through missing.
    chain->lastNext = kFatEndOfChain;
}

void CRFatFillerImp::Report(const SFatChain& chain, uint64_t expected, uint64_t missing) noexcept
{
    if (missing > 0) {
        CAFmtArg parsed, more;
        parsed.SetInt64(int64_t(expected - missing), 0, 0);
        more.SetInt64(int64_t(missing), 0, 0);
        const CAFmtArg* args[] = {&parsed, &more};
        LogFormatArgs(kChainKind, GetEngineText(kTextChainClosedEarly), args, 2);
    }
    if (chain.loop) {
        LogPlain(kChainKind, 48135);
        return;
    }
    const uint32_t end = chain.lastNext;
    if (end >= kFatEndOfChain) return;
    // Tested before the reserved range so that a bad cluster gets its own text.
    if (end == kFatBadCluster) {
        LogPlain(kChainKind, 48132);
    } else if (end >= kFatReservedFrom) {
        LogPlain(kChainKind, 48133);
    } else {
        CAFmtArg value;
        value.SetInt64(int64_t(end), 0, kFmtHexLower);
        const CAFmtArg* args[] = {&value};
        LogFormatArgs(kChainKind, GetEngineText(kTextInvalidCluster), args, 1);
    }
}

IRIO* CRFatFillerImp::CreateFileIO(uint32_t firstCluster, int64_t size, bool report, CRIoStatus* status) noexcept
{
    // An empty file has no chain to follow; it gets a file of size 0, not the null that stands for
    // failure.
    if (firstCluster == 0 && size == 0) return CreateChunkedFile(m_volume, 0);
    const bool reporting = report && !CRIoStatus::IsAsync(status);
    ScopedCriticalSectionLock lock(m_section);
    SFatChain& chain = m_chain;
    uint64_t expected = 0, missing = 0;
    if (size > 0) {
        // Rounds up to whole clusters: 10000 bytes in clusters of 4096 need 3.
        expected = (uint64_t(size) + m_clusterSize - 1) / m_clusterSize;
        FollowChainWithRepair(m_sequencer, firstCluster, expected, m_copies, &chain, &m_seen);
        missing = expected > chain.total ? expected - chain.total : 0;
        // Runs even when nothing is missing: the runs then stay as they are, and a file whose last
        // entry is free but whose clusters suffice logs no bad ending.
        if (!chain.loop && !chain.failed && chain.lastNext == 0 && chain.runs.Count() != 0) Continue(&chain, &missing);
    } else {
        FollowChain(m_sequencer, firstCluster, &chain, &m_seen);
    }
    if (reporting) Report(chain, expected, missing);
    if (chain.runs.Count() == 0) {
        if (reporting) LogPlain(kEmptyKind, 48136);
        return nullptr;
    }
    if_ptr<IRIO> file(CreateChunkedFile(m_volume, size > 0 ? size : -1));
    if (!file) return nullptr;
    if_ptr<IRInterface> part(file->QueryInterface(IID_ChunksFile));
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(part.get());
    if (chunks == nullptr) return nullptr;
    for (const SFatRun& run : chain.runs) {
        // Widened to 64 bits before multiplying. With clusters of 4096 and a zero offset of 8192,
        // run {5, 3} gives offset 28672 and length 12288.
        const int64_t offset = int64_t(m_clusterSize) * run.start + m_zeroOffset;
        const int64_t length = int64_t(m_clusterSize) * run.length;
        if (!chunks->AppendChunk(CRFileChunk{kChunkStored, offset, length, length, 0, 0})) return nullptr;
    }
    return file.detach();
}

int64_t CRFatFillerImp::FillBitmap(uint32_t mode, uint32_t first, int64_t count, CBufRef bitmap) noexcept
{
    // The bitmap must have room for all count bits, or nothing is written. Testing count for 0 or
    // less first keeps count - 1 from wrapping when made unsigned.
    if (bitmap.data == nullptr || bitmap.size == 0 || count <= 0 || uint64_t(count - 1) >= uint64_t(bitmap.size) * 8)
        return 0;
    auto* bytes = static_cast<uint8_t*>(bitmap.data);
    int64_t done = 0;
    // Clusters 0 and 1 hold no data, so their bits are set here without asking the sequencer. From
    // first 0, bits 0 and 1 are set and the sequencer starts with cluster 2 at bit 2.
    while (done < count && uint64_t(first) + uint64_t(done) < 2) {
        bytes[done / 8] |= uint8_t(1u << (done % 8));
        ++done;
    }
    ScopedCriticalSectionLock lock(m_section);
    while (done < count) {
        const uint64_t cluster = uint64_t(first) + uint64_t(done);
        // Also keeps done within 32 bits, as it never exceeds the cluster number, so the casts
        // below lose nothing.
        if (cluster > UINT32_MAX) break;
        const int64_t left = count - done;
        const uint32_t ask = left > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(left);
        const uint32_t did = m_sequencer->FillBitmap(mode, uint32_t(cluster), ask, bitmap, uint32_t(done));
        // No progress ends the loop; the caller learns from a result below count how far the
        // bitmap is filled.
        if (did == 0) break;
        done += did;
    }
    return done;
}

}  // namespace

CFatFiller* CreateFatFiller(IRIO* volume, uint32_t clusterSize, IRIO* fatFile, int64_t zeroClusterOffset, uint32_t bits,
                            uint32_t fatCopies) noexcept
{
    if (volume == nullptr || clusterSize == 0 || fatFile == nullptr) return nullptr;
    CFatSequencer* sequencer = CreateFatSequencer(fatFile, bits);
    if (sequencer == nullptr) return nullptr;
    auto* filler = new (std::nothrow) CRFatFillerImp(volume, clusterSize, sequencer, zeroClusterOffset, fatCopies);
    if (filler == nullptr) {
        delete sequencer;
        return nullptr;
    }
    if (!filler->Valid()) {
        // The filler's destructor deletes the sequencer too, so it must not be deleted here again.
        delete filler;
        return nullptr;
    }
    return filler;
}

// Shifts a bitmap, lowest bit first in each byte, by shift modulo 8 bits: towards higher indexes,
// or towards lower ones when shift read as a signed byte is negative. Bits pushed past either end
// are lost.
uint8_t ShiftBitmap(uint8_t* buffer, uint32_t count, uint8_t shift) noexcept
{
    if (shift == 0 || buffer == nullptr || count == 0) return shift;
    if ((shift & 0x80) == 0) {
        const uint32_t s = shift & 7;
        if (s == 0) return shift;
        // Runs from the end down so that each byte still finds its lower neighbour unshifted.
        // {0x81, 0x01} shifted by 1 becomes {0x02, 0x03}.
        for (uint32_t i = count; i-- > 1;) buffer[i] = uint8_t(buffer[i] << s | buffer[i - 1] >> (8 - s));
        buffer[0] = uint8_t(buffer[0] << s);
        return buffer[0];
    }
    const uint32_t s = uint32_t(-int32_t(int8_t(shift))) & 7;
    // Read before the shift changes it: {0x02, 0x03} with shift 0xFF, that is -1, becomes {0x81,
    // 0x01} and 0x03 is returned.
    const uint8_t last = buffer[count - 1];
    if (s == 0) return last;
    for (uint32_t i = 0; i + 1 < count; ++i) buffer[i] = uint8_t(buffer[i] >> s | buffer[i + 1] << (8 - s));
    buffer[count - 1] = uint8_t(buffer[count - 1] >> s);
    return last;
}
