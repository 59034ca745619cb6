// What a worker of the recovery road tells the road of the files it wrote:
// one message a chunk of a batch, its length first, then the count of its
// files and each file's record followed by its shown name (UTF-8), its
// target (UTF-16 units) and its status text. The road reads a worker's
// messages as hostile input: a record outside the batch, one of a place
// already reported, or a length beyond the bounds ends the message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ipc/worker_process.h"

// How one file a worker wrote ended, and its place in the batch.
struct WorkerFileOutcome {
    uint32_t slot = 0;
    uint32_t state = 0;
    int64_t written = 0;
    int64_t holes = 0;
    int64_t size = 0;
    uint64_t modified = 0;
};

// One file as a message carries it: its outcome, its shown name, its
// target and its status text.
struct WorkerFileReport {
    WorkerFileOutcome outcome;
    std::string_view shown;
    std::u16string_view target;
    std::string_view text;
};

// The message of one chunk, built a file at a time.
class WorkerMessage {
public:
    WorkerMessage();
    void Add(const WorkerFileReport& file);
    // The whole message, its length and count set; the builder starts anew.
    std::string Take();

private:
    std::string m_message;
    uint32_t m_count = 0;
};

// Reads one message from the worker into `received` (its length aside);
// false at the pipe's end, on a length beyond the bounds, or once
// `keepWaiting` answers false while none comes.
bool ReceiveWorkerMessage(const ipc::WorkerProcess& worker, const std::function<bool()>& keepWaiting,
                          std::string& received);

// Hands each file of a received message to `take`, which refuses a place
// outside the batch or one already reported by answering false; false
// when it refused one or the message is malformed (the files before it
// are taken).
bool ReadWorkerMessage(const std::string& received, const std::function<bool(const WorkerFileReport&)>& take);
