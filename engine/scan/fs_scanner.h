// CRFsScanner: the base of every sector scanner (known file types, NTFS,
// FAT). The drive scanner hands each block to Scan(position, buffer,
// length, reserve) on the scanner's own thread: position is the byte
// position of the buffer's first byte, length counts the whole buffer
// including the trailing reserve that the next buffer repeats; the buffer
// is shared and only read. Scan refuses (false, nothing done) a buffer
// shorter than its reserve.
//
// The carry lets a scanner skip, in the next buffer, what it already covered
// while looking into the reserve. The stop request is raised by the job
// controller when a step overruns its wait (see jobs.h); Scan tests it
// between sectors and returns early, so no scanner thread is ever ended from
// outside while it holds its groups' locks.
#pragma once

#include <atomic>
#include <cstdint>

// A scanner's test of single sectors that depends on nothing but each
// sector's own bytes. The drive scanner runs it on its pretest workers,
// ahead of the scanner, over every cycle read, and hands the answers to the
// scanner with the blocks; the scanner then skips what the answers settle.
// It lets other cores take over part of a slow scanner's work while the
// items, their order and the saved scan stay those the scanner alone
// finds. The drive scanner asks CreatePretest for one object per worker
// and one for the scanner's own thread (which answers a cycle itself when
// no worker has taken it yet): an object is used by one thread only, the
// cycles it answers come in no fixed order, and the scanner's own state is
// not to be touched by it.
class CRSectorPretest {
public:
    virtual ~CRSectorPretest() = default;
    // One answer per whole 512-byte sector from data on: `sectors` of them,
    // each readable with its 512 bytes. 0 means "not tested".
    virtual void Test(const uint8_t* data, uint32_t sectors, uint8_t* answers) noexcept = 0;
};

// Scanner kinds (GetKind): the bits of a scan's kind mask.
constexpr uint32_t kScannerKindFileTypes = 1;
constexpr uint32_t kScannerKindNtfs = 2;
constexpr uint32_t kScannerKindFat = 4;

class CRFsScanner {
public:
    // The name is the handler's, owned elsewhere.
    explicit CRFsScanner(const char16_t* name) noexcept : m_name(name) {}
    CRFsScanner(const CRFsScanner&) = delete;
    CRFsScanner& operator=(const CRFsScanner&) = delete;

    // Deletes the scanner.
    virtual void Destroy() noexcept { delete this; }
    virtual uint32_t GetKind() noexcept = 0;
    virtual const char16_t* GetName() noexcept { return m_name; }
    virtual bool Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept = 0;

    // When the carry covers the position: the bytes of it from the position
    // on, cut to limit; else 0. The carry is cleared either way.
    uint32_t ConsumeCarry(int64_t position, uint32_t limit) noexcept;
    // When reached passes end: the carry becomes [position + end, position +
    // reached); otherwise nothing changes.
    void SetCarry(int64_t position, uint32_t end, uint32_t reached) noexcept;

    // The scanner's pretest (owned by the caller), or null: the default.
    virtual CRSectorPretest* CreatePretest() noexcept { return nullptr; }
    // The answers of the pretest for the sectors at position + 512 k, k
    // below count, until the next call; null forgets them.
    void SetPretestAnswers(int64_t position, const uint8_t* answers, uint32_t count) noexcept
    {
        m_answersPosition = position;
        m_answers = answers;
        m_answerCount = answers != nullptr ? count : 0;
    }
    // The answer for the sector at position, 0 where none is known.
    uint8_t PretestAnswer(int64_t position) const noexcept
    {
        uint32_t known = 0;
        const uint8_t* answers = AnswersFrom(position, &known);
        return answers != nullptr ? *answers : 0;
    }

    // How many sectors from the one at position on, at most `limit`, have
    // the answer `answer` one after the other (0 where none is known).
    uint32_t SectorsAnswered(int64_t position, uint32_t limit, uint8_t answer) const noexcept;

    int64_t GetCarryPosition() const noexcept { return m_carryPosition; }
    uint32_t GetCarryLength() const noexcept { return m_carryLength; }

    void RequestStop() noexcept { m_stopRequested.store(true, std::memory_order_release); }
    void ClearStopRequest() noexcept { m_stopRequested.store(false, std::memory_order_release); }
    bool IsStopRequested() const noexcept { return m_stopRequested.load(std::memory_order_acquire); }

protected:
    virtual ~CRFsScanner() = default;

    // The answers from the sector at position on and how many are known
    // from there; null where none is known for it.
    const uint8_t* AnswersFrom(int64_t position, uint32_t* known) const noexcept
    {
        const uint64_t into = uint64_t(position) - uint64_t(m_answersPosition);
        if (m_answers == nullptr || position < m_answersPosition || into % 512 != 0 || into / 512 >= m_answerCount)
            return nullptr;
        *known = m_answerCount - uint32_t(into / 512);
        return m_answers + into / 512;
    }

private:
    const char16_t* m_name;
    int64_t m_carryPosition = -1;
    uint32_t m_carryLength = 0;
    int64_t m_answersPosition = 0;
    const uint8_t* m_answers = nullptr;
    uint32_t m_answerCount = 0;
    std::atomic<bool> m_stopRequested{false};
};
