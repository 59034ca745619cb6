// Directory parsers: walk a directory's data 32-byte record by record
// through a 2048-record cache, score it window by window with
// CFatDirQuality, skip windows that do not look like directory entries
// (giving up more than 1024 entries past the last good one), and assemble
// complete entries, live or deleted, with their long names: the long-name
// slots of FAT (CRFatDirParserStdFat) or the entry sets of exFAT
// (CRFatDirParserExFat). Damage is logged (kind 0x2002) under the
// directory id and the entry is still delivered with what was found.
#pragma once

#include <cstdint>

#include "engine/fat/fat_dir_entry.h"
#include "engine/io/cached_io.h"

class IRIO;

class CFatDirParser {
public:
    virtual void Reset() noexcept = 0;
    // True when Entry() holds the next entry.
    virtual bool Next() noexcept = 0;
    virtual ~CFatDirParser() = default;

    const SFatDirEntry& Entry() const noexcept { return m_entry; }

protected:
    SFatDirEntry m_entry;
};

class CRFatDirParserBase : public CFatDirParser {
public:
    CRFatDirParserBase(IRIO* directory, uint32_t bits, uint32_t largestCluster, int32_t firstThreshold,
                       int32_t laterThreshold, uint32_t directoryId) noexcept;
    ~CRFatDirParserBase() override;

    void Reset() noexcept override;
    bool Next() noexcept override;
    // 0 need more, 1 entry complete, 2 the previous entry is complete and
    // this record must be read again, 3 the pending entry is dropped and
    // this record must be read again.
    virtual uint32_t ParseEntry(const uint8_t* record) noexcept = 0;
    virtual bool IsValid() noexcept { return m_valid; }

    int32_t LastScore() const noexcept { return m_lastScore; }

protected:
    // Forgets the pending long-name slots or entry set.
    virtual void ResetPending() noexcept = 0;
    // Logs an engine message with the given arguments (kind 0x2002).
    void LogDamage(uint32_t messageId, const struct CAFmtArg* const* args, int32_t count) noexcept;
    void LogWithId(uint32_t messageId) noexcept;
    void LogWithCountAndId(uint32_t messageId, uint32_t count) noexcept;
    void LogWithHexAndId(uint32_t messageId, uint32_t value) noexcept;
    // Evaluates the first window; the constructor of the derived parser
    // calls it once its own state is ready.
    void Start() noexcept;

    uint32_t m_bits;
    uint32_t m_largest;
    uint32_t m_directoryId;

private:
    // A window spans at most one and a half of its unit (128 slots).
    static constexpr uint32_t kMaxWindowSlots = 256;

    bool EvaluateWindow(uint64_t index, uint32_t unit, int32_t threshold) noexcept;
    void EvaluateWithoutBrokenNames(const uint8_t* bytes, uint32_t slots, bool final, int32_t threshold) noexcept;
    // Slot `slot` of the current window is a short entry left out.
    bool IsDropped(uint64_t slot) const noexcept;
    void EvaluateAt(uint64_t index) noexcept;

    IRIO* m_io;  // one reference
    CIoBlockCache* m_cache = nullptr;
    uint64_t m_recordCount = 0;
    int32_t m_firstThreshold;
    int32_t m_laterThreshold;
    uint64_t m_index = 0;
    bool m_evaluated = false;
    uint64_t m_windowStart = 0, m_windowEnd = 0;
    bool m_windowGood = false;
    bool m_haveGood = false;
    uint64_t m_goodEnd = 0;
    int32_t m_lastScore = -3000;
    bool m_valid = false;
    uint64_t m_dropped[kMaxWindowSlots / 64] = {};
    uint8_t* m_filtered = nullptr;  // the window without its dropped slots, made when first needed
};

// At most this many pending long-name slots are kept; older ones of a
// longer run are only counted (a name needs at most 20).
constexpr uint32_t kFatMaxPendingLfn = 20;

class CRFatDirParserStdFat final : public CRFatDirParserBase {
public:
    CRFatDirParserStdFat(IRIO* directory, uint32_t bits, uint32_t largestCluster, int32_t firstThreshold,
                         int32_t laterThreshold, uint32_t directoryId) noexcept;
    uint32_t ParseEntry(const uint8_t* record) noexcept override;

protected:
    void ResetPending() noexcept override { m_pendingCount = 0; }

private:
    void Discard(uint32_t messageId) noexcept;
    const SFatLfnSlot& LastPending() const noexcept;

    SFatLfnSlot m_pending[kFatMaxPendingLfn];
    uint32_t m_pendingCount = 0;  // all pending, also those no longer kept
    uint32_t m_pendingHead = 0;   // ring index of the oldest kept slot
};

class CRFatDirParserExFat final : public CRFatDirParserBase {
public:
    CRFatDirParserExFat(IRIO* directory, uint32_t largestCluster, int32_t firstThreshold, int32_t laterThreshold,
                        uint32_t directoryId) noexcept;
    uint32_t ParseEntry(const uint8_t* record) noexcept override;

protected:
    void ResetPending() noexcept override;

private:
    int32_t m_secondaries = 0;
    bool m_adopting = false;  // the file entry counted no secondaries: the next one must be a stream extension
    int32_t m_nameUnits = 0;
    uint16_t m_storedChecksum = 0;
    uint16_t m_computedChecksum = 0;
};

// A CRFatDirParserExFat for bits 64, else a CRFatDirParserStdFat; null
// without an IO or when the first window scores below its threshold.
CRFatDirParserBase* CreateFatDirParser(IRIO* directory, uint32_t bits, uint32_t largestCluster, int32_t firstThreshold,
                                       int32_t laterThreshold, uint32_t directoryId) noexcept;
