// Configuration storages over a file or a memory buffer: the whole image is
// read once and rewritten on every save, in a text form (name, separator,
// value, line end) or a binary form (length-prefixed records), optionally
// through an encoding layer.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/cfg_core.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/typed_array.h"

class CACfgStorageFiles final : public CACfgStorage {
public:
    CACfgStorageFiles(uint32_t flags, CCfgValueTable* table, const CfgStorageSpec& spec) noexcept;
    ~CACfgStorageFiles() override;

    // Reads the whole image into the table, once per storage (a second call
    // answers false). Names the table already holds a current value for
    // keep it: a storage earlier in the list, or a write, has the say.
    bool Load(const char* name) noexcept override;
    // Rewrites the image from every value that belongs to this storage and
    // differs from its default. A storage not yet read is read first, so
    // that its other values are not lost. When no value is left the file is
    // rewritten empty (the memory target emptied, the fixed buffer zeroed),
    // so a value set back to its default does not come back from the old
    // image. A file is written to a new private file beside it, which then
    // replaces it. An image larger than the fixed buffer fails and writes
    // nothing.
    bool Save() noexcept override;

private:
    bool LoadImage() noexcept;
    bool ReadImage(CTypedArray<>& image) noexcept;
    bool WriteImageFile(const uint8_t* data, uint32_t size) noexcept;
    void CreateFolders() noexcept;

    char16_t* m_path = nullptr;
    CTypedArray<>* m_target;
    void* m_fixed;
    uint32_t m_fixedSize;
    CCfgEncodingLayer* m_encoding;
    char m_separator;
    char m_lineEnd;
    char m_lineEnd2;
    bool m_loaded = false;  // Load has run (under m_lock)
    CriticalSection m_lock;
};

// The text form. A record is the name bytes, the separator, the value text
// and the line end. Inside the value text the line end becomes 0x01, the
// second line end 0x02 and the separator 0x03; bytes that already are 0x01
// to 0x04 are written as 0x04 followed by the digit '1' to '4', so every
// value reads back as it was written. Binary values are Base64, integers
// decimal, wide text UTF-8.
bool CfgAppendTextRecord(CTypedArray<>& image, const char* name, uint32_t nameLength, uint32_t type,
                         const uint8_t* data, uint32_t length, char separator, char lineEnd, char lineEnd2) noexcept;

// The binary form: {32-bit name length, 32-bit value length, name, value},
// little-endian, without gaps.
bool CfgAppendBinaryRecord(CTypedArray<>& image, const char* name, uint32_t nameLength, const uint8_t* data,
                           uint32_t length) noexcept;

// Receives each value found in an image; answers false to stop.
using CfgImageVisitor = bool (*)(void* context, const uint8_t* name, uint32_t nameLength, const uint8_t* value,
                                 uint32_t valueLength);

// Splits a text image at every line end (either character); a line without
// the separator, with an empty name or an empty value is skipped. Names and
// values reach the visitor with the escapes undone. False when memory runs
// out.
bool CfgParseTextImage(const uint8_t* image, uint32_t size, char separator, char lineEnd, char lineEnd2,
                       CfgImageVisitor visit, void* context) noexcept;

// Walks a binary image up to its end, a name length of 0, or a record that
// would run past the end.
void CfgParseBinaryImage(const uint8_t* image, uint32_t size, CfgImageVisitor visit, void* context) noexcept;
