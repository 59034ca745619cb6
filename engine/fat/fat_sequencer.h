// Sequencers: whole-table readers over a volume's FAT file, for chain
// walks and allocation bitmaps. FAT12 and FAT16 tables are loaded whole
// (at most 4096 and 65536 entries, whatever size the FAT file claims);
// FAT32 and exFAT tables are read through four 8192-entry windows with
// least-recently-used replacement. Single FAT sectors can be switched to
// another copy through the FAT file's copy map (the chain repair).
#pragma once

#include <cstdint>

#include "engine/fat/fat_table.h"
#include "engine/runtime/buf_ref.h"
#include "engine/runtime/dyn_array.h"

class IRIO;

struct SFatSectorCopy {
    uint32_t sector;
    uint8_t copy;
};

// The FAT sectors of a chain with their chosen copies, in the order found;
// a bitmap keeps the membership test constant-time.
class CFatSectorList {
public:
    bool Contains(uint32_t sector) const noexcept;
    bool Add(uint32_t sector, uint8_t copy) noexcept;
    void Clear() noexcept;
    uint32_t Count() const noexcept { return m_items.Count(); }
    const SFatSectorCopy& operator[](uint32_t i) const noexcept { return m_items[i]; }

private:
    CADynArray<SFatSectorCopy> m_items;
    CADynArray<uint64_t> m_seen;
};

class CFatSequencer : public CFatSequencerBase {
public:
    // Bit (firstBit + i) of the bitmap = entry (first + i) is not free (mode
    // 1: a bad-cluster mark counts as free); answers the clusters done.
    virtual uint32_t FillBitmap(uint32_t mode, uint32_t first, uint32_t count, CBufRef bitmap,
                                uint32_t firstBit) noexcept = 0;
    // Adds the FAT sectors holding the run's entries that the list lacks,
    // with their current copies; false without a copy map or memory.
    virtual bool CollectSectors(const SFatRun& run, CFatSectorList* list) noexcept;
    // Reads the sector from the copy from now on and reloads it.
    virtual bool SetSectorCopy(uint32_t sector, uint8_t copy) noexcept;

    ~CFatSequencer() override;
    uint64_t EntryCount() const noexcept { return m_count; }

protected:
    explicit CFatSequencer(IRIO* fatFile) noexcept;
    // The FAT sectors [a, b) holding entries [f, f + n).
    virtual void SectorRange(uint64_t f, uint64_t n, uint64_t* a, uint64_t* b) const noexcept = 0;
    virtual uint64_t TableBytes() const noexcept = 0;
    // Rereads bytes [offset, offset + 512) of the table.
    virtual bool Reload(uint64_t offset) noexcept = 0;

    IRIO* m_file;     // one reference
    IRIO* m_copyMap;  // one reference, or null (a plain copy window)
    uint64_t m_count = 0;
};

template <class Rules>
class CTFatParser<Rules, CFatSequencer> : public CFatSequencer {
public:
    uint32_t GetRun(SFatRun* run) noexcept override
    {
        if (!IsValid()) {
            run->length = 0;
            return 0;
        }
        return CTFatTableWalk<Rules>::GetRun(m_table, m_count, run);
    }
    virtual bool GetStats(SFatStats* stats, uint32_t segments) noexcept
    {
        return CTFatTableWalk<Rules>::GetStats(m_table, m_count, stats, segments);
    }
    virtual void GetRunInfo(SFatRunInfo* info, uint64_t index) noexcept
    {
        CTFatTableWalk<Rules>::GetRunInfo(m_table, m_count, info, index);
    }

protected:
    using CFatSequencer::CFatSequencer;
    uint8_t* m_table = nullptr;  // owned
};

template <class Rules>
class CFatPlainSequencer final : public CTFatParser<Rules, CFatSequencer> {
public:
    explicit CFatPlainSequencer(IRIO* fatFile) noexcept;
    ~CFatPlainSequencer() override;

    bool IsValid() noexcept override { return m_valid; }
    uint32_t FillBitmap(uint32_t mode, uint32_t first, uint32_t count, CBufRef bitmap,
                        uint32_t firstBit) noexcept override;

protected:
    void SectorRange(uint64_t f, uint64_t n, uint64_t* a, uint64_t* b) const noexcept override;
    uint64_t TableBytes() const noexcept override { return Rules::BytesFor(this->m_count); }
    bool Reload(uint64_t offset) noexcept override;

private:
    bool m_valid = false;
};

class CFat32Sequencer final : public CFatSequencer {
public:
    explicit CFat32Sequencer(IRIO* fatFile) noexcept;
    ~CFat32Sequencer() override;

    uint32_t GetRun(SFatRun* run) noexcept override;
    bool IsValid() noexcept override { return m_count > 1 && m_windows[0].entries != nullptr; }
    uint32_t FillBitmap(uint32_t mode, uint32_t first, uint32_t count, CBufRef bitmap,
                        uint32_t firstBit) noexcept override;

    static constexpr uint32_t kWindowEntries = 8192;
    static constexpr uint32_t kWindows = 4;

protected:
    void SectorRange(uint64_t f, uint64_t n, uint64_t* a, uint64_t* b) const noexcept override;
    uint64_t TableBytes() const noexcept override { return m_count * 4; }
    bool Reload(uint64_t offset) noexcept override;

private:
    struct Window {
        uint64_t first = 0, end = 0, lastUse = 0;
        uint32_t* entries = nullptr;
    };
    // The window holding entry k, loading it when needed; null when the
    // load read nothing.
    Window* Find(uint64_t k) noexcept;

    Window m_windows[kWindows];
    uint64_t m_useCounter = 0;
};

// 12 and 16: the plain sequencers; 32 and 64: CFat32Sequencer; null for
// other bits or a sequencer that is not valid.
CFatSequencer* CreateFatSequencer(IRIO* fatFile, uint32_t bits) noexcept;
