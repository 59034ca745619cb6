// Arbitrary command bytes from a viewer against the main program's serving
// code, over a memory file: every reply must stay inside the file and the
// buffers, and the loop must end when the bytes do.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "preview/preview_protocol.h"

namespace {

class FuzzTransport final : public PreviewTransport {
public:
    FuzzTransport(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    ChannelResult read(void* buffer, uint32_t length) noexcept override
    {
        if (m_size - m_position < length) {
            // What is left arrives, then the peer is gone.
            std::memcpy(buffer, m_data + m_position, m_size - m_position);
            m_position = m_size;
            return kChannelBroken;
        }
        std::memcpy(buffer, m_data + m_position, length);
        m_position += length;
        return kChannelOk;
    }
    ChannelResult write(const void* data, uint32_t length) noexcept override
    {
        // Touch every byte so that a reply from outside its buffer shows.
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < length; ++i) m_sum += bytes[i];
        m_written += length;
        // A reply larger than the file could hold means a missed bound.
        if (m_written > (uint64_t{1} << 34)) __builtin_trap();
        return kChannelOk;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    uint64_t m_written = 0;
    uint32_t m_sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the file's size (0 to 255 * 97 bytes).
    const size_t fileSize = size > 0 ? data[0] * 97u : 0;
    std::vector<uint8_t> bytes(fileSize, 0x5C);
    if_ptr<IRIO> file(CreateMemStoreIo(CBufRef(bytes.data(), static_cast<uint32_t>(bytes.size())), false));
    if (!file) return 0;
    FuzzTransport transport(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    std::vector<uint8_t> buffer(kPreviewPieceSize);
    ServePreviewCommands(transport, file.get(), u"fuzzed name", buffer.data());
    return 0;
}
