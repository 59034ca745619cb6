/*
 * Packs the outcomes of a worker's files into one length-prefixed byte string and unpacks it on
 * the road's side. Add appends a record and its texts, Take fills in the header last,
 * ReceiveWorkerMessage strips the length and ReadWorkerMessage walks the rest. Records cross as
 * raw memory, so both ends must share this struct layout and byte order.
 */
#include "tools/recover/road_worker_protocol.h"

#include <algorithm>
#include <cstring>

namespace {

// A file's record as it crosses the pipe, the lengths of the texts that
// follow it in place of the texts.
struct WorkerRecord {
    WorkerFileOutcome outcome;
    uint32_t shownBytes = 0;
    uint32_t targetUnits = 0;
    uint32_t textBytes = 0;
    uint32_t spare = 0;
};
// 40 bytes of outcome and four 4-byte fields; without spare its place would be padding, sent with
// no set value.
static_assert(sizeof(WorkerRecord) == 56);

constexpr uint32_t kMaxWorkerText = 1u << 20;
constexpr uint32_t kMaxWorkerMessage = 1u << 30;
// How often a wait for a worker's message looks whether to go on waiting.
constexpr int kWorkerPollMs = 50;

void AppendBytes(std::string& to, const void* data, size_t size) { to.append(static_cast<const char*>(data), size); }

// A longer text is cut here, and Add appends the cut length, so a record and the bytes after it
// agree.
uint32_t Bounded(size_t length) { return uint32_t(std::min<size_t>(length, kMaxWorkerText)); }

}  // namespace

WorkerMessage::WorkerMessage() : m_message(2 * sizeof(uint32_t), '\0') {}

void WorkerMessage::Add(const WorkerFileReport& file)
{
    WorkerRecord r;
    r.outcome = file.outcome;
    r.shownBytes = Bounded(file.shown.size());
    r.targetUnits = Bounded(file.target.size());
    r.textBytes = Bounded(file.text.size());
    AppendBytes(m_message, &r, sizeof r);
    AppendBytes(m_message, file.shown.data(), r.shownBytes);
    AppendBytes(m_message, file.target.data(), r.targetUnits * sizeof(char16_t));
    AppendBytes(m_message, file.text.data(), r.textBytes);
    ++m_count;
}

std::string WorkerMessage::Take()
{
    // A message too long to be read is sent with a length the reader refuses.
    const uint32_t bytes = uint32_t(std::min<size_t>(m_message.size() - sizeof(uint32_t), kMaxWorkerMessage + 1));
    // The length leaves itself out but includes the file count: one file with a 5-byte shown name,
    // a 3-unit target and no status text makes 8 + 56 + 5 + 6 = 75 bytes, sent as 71.
    std::memcpy(m_message.data(), &bytes, sizeof bytes);
    std::memcpy(m_message.data() + sizeof bytes, &m_count, sizeof m_count);
    std::string message = std::move(m_message);
    *this = WorkerMessage();
    return message;
}

bool ReceiveWorkerMessage(const ipc::WorkerProcess& worker, const std::function<bool()>& keepWaiting,
                          std::string& received)
{
    uint32_t bytes = 0;
    if (!ipc::ReadFromWorker(worker.fd, &bytes, sizeof bytes, kWorkerPollMs, keepWaiting) || bytes < sizeof(uint32_t) ||
        bytes > kMaxWorkerMessage)
        return false;
    received.resize(bytes);
    return ipc::ReadFromWorker(worker.fd, received.data(), bytes, kWorkerPollMs, keepWaiting);
}

bool ReadWorkerMessage(const std::string& received, const std::function<bool(const WorkerFileReport&)>& take)
{
    size_t at = 0;
    auto next = [&](size_t size) -> const char* {
        // Comparing with what remains, instead of adding to at, keeps a huge size from wrapping;
        // at never passes the end.
        if (size > received.size() - at) return nullptr;
        at += size;
        return received.data() + at - size;
    };
    uint32_t count = 0;
    if (const char* c = next(sizeof count)) std::memcpy(&count, c, sizeof count);
    for (uint32_t k = 0; k < count; ++k) {
        WorkerRecord r;
        const char* record = next(sizeof r);
        if (record == nullptr) return false;
        std::memcpy(&r, record, sizeof r);
        if (r.shownBytes > kMaxWorkerText || r.targetUnits > kMaxWorkerText || r.textBytes > kMaxWorkerText)
            return false;
        const char* shown = next(r.shownBytes);
        const char* target = next(size_t(r.targetUnits) * sizeof(char16_t));
        const char* text = next(r.textBytes);
        if (shown == nullptr || target == nullptr || text == nullptr) return false;
        // The units may start at an odd address, so they are copied out before being viewed as
        // char16_t. This copy lasts one round, so take must copy a target it keeps.
        std::u16string target16(r.targetUnits, u'\0');
        std::memcpy(target16.data(), target, size_t(r.targetUnits) * sizeof(char16_t));
        WorkerFileReport file;
        file.outcome = r.outcome;
        file.shown = std::string_view(shown, r.shownBytes);
        file.target = target16;
        file.text = std::string_view(text, r.textBytes);
        if (!take(file)) return false;
    }
    // Bytes left over after the last record also make the message malformed.
    return at == received.size();
}
