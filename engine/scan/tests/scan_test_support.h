// Shared pieces of the scan tests: an IRIO over a byte vector that can fail
// reads in given areas, lose its device or read slowly; a scanner that
// records every block it gets; a scan plug-in handing out such scanners; a
// log sink that keeps the texts; a registry of fresh scan handlers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/io/irio.h"
#include "engine/objects/robj.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/thread.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/scan/fs_scanner.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/subj_database.h"

namespace scan_tests {

struct BadArea {
    int64_t start;
    int64_t end;
};

class CTestIo final : public CTRObjWithIfs<IRIO> {
public:
    explicit CTestIo(std::vector<uint8_t> data) : m_data(std::move(data)) {}

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIO ? PartOf<IRIO>() : CRObj::GetInterface(id);
    }
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        const uint32_t number = reads.fetch_add(1) + 1;
        if (onRead) onRead(number);
        if (delayMs != 0) SleepMs(delayMs);
        if (offset < 0 || offset >= int64_t(m_data.size())) return 0;
        uint64_t n = length;
        if (uint64_t(offset) + n > m_data.size()) n = m_data.size() - uint64_t(offset);
        if (CRIoStatus::IsCancelRequested(status)) {
            CRIoStatus::StoreError(status, 0x20000);
            return 0;
        }
        int64_t stop = offset + int64_t(n);
        uint32_t code = 0;
        for (const BadArea& bad : badAreas) {
            if (bad.start < stop && bad.end > offset) {
                const int64_t at = bad.start > offset ? bad.start : offset;
                if (at < stop) {
                    stop = at;
                    code = 0x2B810000;
                }
            }
        }
        if (goneAt >= 0 && goneAt < stop) {
            stop = goneAt > offset ? goneAt : offset;
            code = 0x2B840000;
        }
        std::memcpy(buffer, m_data.data() + offset, size_t(stop - offset));
        if (code != 0) CRIoStatus::StoreError(status, code);
        return uint32_t(stop - offset);
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return 1; }
    int64_t GetSize() noexcept override { return int64_t(m_data.size()); }
    uint32_t GetUid() noexcept override { return 77; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

    std::vector<uint8_t>& Data() { return m_data; }

    std::vector<BadArea> badAreas;
    int64_t goneAt = -1;
    uint32_t delayMs = 0;
    std::atomic<uint32_t> reads{0};
    // Called at the start of every read with its number (1 for the first),
    // on the reading thread: lets a test act at a given read.
    std::function<void(uint32_t)> onRead;

private:
    std::vector<uint8_t> m_data;
};

struct RecordedBlock {
    int64_t position;
    uint32_t length;
    uint32_t reserve;
    std::vector<uint8_t> bytes;
};

// Records the blocks it is handed; optionally stalls on the block at a
// position until its stop request comes, and calls a hook with each
// block's position before it is recorded.
class CRecordingScanner final : public CRFsScanner {
public:
    CRecordingScanner(const char16_t* name, uint32_t kind) : CRFsScanner(name), m_kind(kind) {}
    uint32_t GetKind() noexcept override { return m_kind; }
    bool Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept override
    {
        if (onScan) onScan(position);
        if (stallAt >= 0 && position == stallAt) {
            for (int i = 0; i < 20000 && !IsStopRequested(); ++i) SleepMs(1);
            stopped.store(IsStopRequested());
        }
        std::lock_guard<std::mutex> lock(mutex);
        blocks.push_back(RecordedBlock{position, length, reserve, std::vector<uint8_t>(buffer, buffer + length)});
        return true;
    }

    std::mutex mutex;
    std::vector<RecordedBlock> blocks;
    int64_t stallAt = -1;
    std::function<void(int64_t)> onScan;
    std::atomic<bool> stopped{false};

private:
    uint32_t m_kind;
};

class CRecordingHandler final : public CRScanHandler {
public:
    CRecordingHandler(const char16_t* name, uint32_t kind) : m_name(name), m_kind(kind) {}
    const char16_t* GetName() noexcept override { return m_name; }
    uint32_t GetScannerCount() noexcept override { return 1; }
    CRFsScanner* CreateScanner(uint32_t, IRInterface*) noexcept override
    {
        auto* scanner = new CRecordingScanner(m_name, m_kind);
        scanner->stallAt = stallAt;
        scanner->onScan = onScan;
        last = scanner;
        return scanner;
    }
    CRecordingScanner* last = nullptr;
    int64_t stallAt = -1;
    std::function<void(int64_t)> onScan;

private:
    const char16_t* m_name;
    uint32_t m_kind;
};

// Keeps the texts of every log message while it lives.
class LogCapture {
public:
    LogCapture()
    {
        Instance() = this;
        m_index = AddLogSink(&LogCapture::Sink, nullptr, 1);
    }
    ~LogCapture()
    {
        RemoveLogSink(m_index);
        Instance() = nullptr;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }
    size_t Count(const std::string& part)
    {
        size_t n = 0;
        for (const std::string& text : Texts()) n += text.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static LogCapture*& Instance()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void Sink(uint32_t, const char16_t* text) noexcept
    {
        LogCapture* self = Instance();
        if (self == nullptr || text == nullptr) return;
        std::string narrow;
        for (const char16_t* c = text; *c != 0; ++c) narrow.push_back(*c < 128 ? char(*c) : '?');
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_texts.push_back(narrow);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
    int32_t m_index = -1;
};

// Empties the scan registry for a test and again afterwards.
class FreshScanRegistry : public ::testing::Test {
protected:
    void SetUp() override { GetScanHandlerDatabase().ClearForTest(); }
    void TearDown() override { GetScanHandlerDatabase().ClearForTest(); }
};

// A minimal ZIP: one stored file and its central directory.
inline std::vector<uint8_t> SampleZip(size_t padAfter = 0)
{
    std::vector<uint8_t> z;
    auto u16 = [&](uint16_t v) {
        z.push_back(uint8_t(v));
        z.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    };
    const char name[] = "a.txt";
    const char body[] = "hello, world\n";
    const uint32_t crc = 0x7D14DDDD;  // crc32 of the body
    // What the local header and the central entry both say of the file:
    // version needed, flags, method (stored), time, date, CRC, both sizes,
    // name and extra field lengths.
    auto fileFacts = [&] {
        u16(10);
        u16(0);
        u16(0);
        u16(0);
        u16(0);
        u32(crc);
        u32(13);
        u32(13);
        u16(5);
        u16(0);
    };
    u32(0x04034B50);
    fileFacts();
    z.insert(z.end(), name, name + 5);
    z.insert(z.end(), body, body + 13);
    const uint32_t central = uint32_t(z.size());
    u32(0x02014B50);
    u16(20);
    fileFacts();
    u16(0);
    u16(0);
    u16(0);
    u32(0);
    u32(0);
    z.insert(z.end(), name, name + 5);
    const uint32_t centralSize = uint32_t(z.size()) - central;
    u32(0x06054B50);
    u16(0);
    u16(0);
    u16(1);
    u16(1);
    u32(centralSize);
    u32(central);
    u16(0);
    z.resize(z.size() + padAfter, 0x33);
    return z;
}

// The head of the user type some tests register.
inline const uint8_t kUserHead[8] = {'Q', 'M', 'U', 'S', 0xE1, 0x02, 0xF3, 0x04};

// An image of random filler with ZIP files and files of the user type at
// sector starts.
inline std::vector<uint8_t> MakeImage(size_t size, uint32_t seed, std::vector<int64_t>* starts = nullptr,
                                      uint32_t spread = 200)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> image(size);
    for (uint8_t& b : image) b = uint8_t(0x80 | (random() & 0x7F));
    const std::vector<uint8_t> zip = SampleZip();
    for (size_t at = 8192; at + 4096 < size; at += 512 * (8 + random() % spread)) {
        std::memset(&image[at - 8], 0, 8);
        if (random() % 3 == 0)
            std::memcpy(&image[at], kUserHead, 8);
        else
            std::memcpy(&image[at], zip.data(), zip.size());
        if (starts != nullptr) starts->push_back(int64_t(at));
    }
    return image;
}

template <class T>
T* Part(IRInterface* object, InterfaceId id)
{
    return static_cast<T*>(object->QueryInterface(id));
}

}  // namespace scan_tests
