#include "engine/io/memory_io.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/status_codes.h"

uint32_t CRMemoryIoObj::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept
{
    const CBufRef memory = GetMemory();
    // The common path has cut the length to the size; this guards a caller
    // that reaches the implementation some other way.
    if (memory.data == nullptr || offset < 0 || uint64_t(offset) > memory.size) return 0;
    if (length > memory.size - uint64_t(offset)) length = uint32_t(memory.size - uint64_t(offset));
    std::memcpy(buffer, static_cast<const unsigned char*>(memory.data) + offset, length);
    return length;
}

uint32_t CRMemoryIoObj::WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    if (!m_writable) return CRIoStatus::SetError(status, uint32_t(0), kStatusWriteProtected);
    const CBufRef memory = GetMemory();
    if (memory.data == nullptr || offset < 0 || uint64_t(offset) > memory.size) return 0;
    if (length > memory.size - uint64_t(offset)) length = uint32_t(memory.size - uint64_t(offset));
    std::memmove(static_cast<unsigned char*>(memory.data) + offset, buffer, length);
    return length;
}

bool CRMemoryIoObj::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    const CBufRef memory = GetMemory();
    return writer->WriteRecord(kObjDefMemory, memory.size, uid, memory);
}

CRMemStoreIoObj::CRMemStoreIoObj(CBufRef memory, bool writable) noexcept : CRMemoryIoObj(writable)
{
    if (memory.size == 0) {
        m_constructed = true;
        return;
    }
    if (memory.data == nullptr) return;
    void* copy = std::malloc(memory.size);
    if (copy == nullptr) return;
    std::memcpy(copy, memory.data, memory.size);
    m_memory = CBufRef(copy, memory.size);
    m_constructed = true;
}

CRMemStoreIoObj::~CRMemStoreIoObj()
{
    DestroyBase();
    std::free(m_memory.data);
}

IRIO* CreateMemRefIo(CBufRef memory, bool writable) noexcept
{
    if (memory.data == nullptr && memory.size != 0) return nullptr;
    auto* object = new (std::nothrow) CRMemRefIoObj(memory, writable);
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr));
}

IRIO* CreateMemStoreIo(CBufRef memory, bool writable) noexcept
{
    auto* object = new (std::nothrow) CRMemStoreIoObj(memory, writable);
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr && object->Constructed()));
}

IRIO* ImportMemoryIoDef(CRFileObjDefImporter* importer, void*) noexcept
{
    if (importer == nullptr) return nullptr;
    ByteReader payload = importer->CurrentPayload();
    const uint8_t* bytes = payload.ReadView(payload.Size());
    if (bytes == nullptr) return nullptr;
    return CreateMemStoreIo(CBufRef(bytes, uint32_t(payload.Size())), true);
}
