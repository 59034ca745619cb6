#include "engine/io/abs_attributes.h"

#include "platform/win32/file_api.h"

namespace {

struct AttributeBit {
    uint32_t win32;
    uint32_t word;
};

// Windows attribute -> attribute word, the bits that map one to one.
constexpr AttributeBit kAttributeBits[] = {
    {FILE_ATTRIBUTE_COMPRESSED, kAbsAttrCompressed},
    {FILE_ATTRIBUTE_ENCRYPTED, kAbsAttrEncrypted},
    {FILE_ATTRIBUTE_REPARSE_POINT, kAbsAttrReparsePoint},
    {FILE_ATTRIBUTE_READONLY, kAbsAttrReadOnly},
    {FILE_ATTRIBUTE_HIDDEN, kAbsAttrHidden},
    {FILE_ATTRIBUTE_SYSTEM, kAbsAttrSystem},
    {FILE_ATTRIBUTE_ARCHIVE, kAbsAttrArchive},
    {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, kAbsAttrNotContentIndexed},
    {FILE_ATTRIBUTE_OFFLINE, kAbsAttrOffline},
    {FILE_ATTRIBUTE_SPARSE_FILE, kAbsAttrSparse},
    {FILE_ATTRIBUTE_TEMPORARY, kAbsAttrTemporary},
};

// The bits that are written back.
constexpr AttributeBit kWritableBits[] = {
    {FILE_ATTRIBUTE_READONLY, kAbsAttrReadOnly},
    {FILE_ATTRIBUTE_HIDDEN, kAbsAttrHidden},
    {FILE_ATTRIBUTE_SYSTEM, kAbsAttrSystem},
    {FILE_ATTRIBUTE_ARCHIVE, kAbsAttrArchive},
};

}  // namespace

uint32_t Win32ToAttrWord(uint32_t win32Attributes) noexcept
{
    uint32_t word = kAbsAttrAlways;
    word |= (win32Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kAbsAttrFolder : kAbsAttrFile;
    for (const AttributeBit& bit : kAttributeBits) {
        if ((win32Attributes & bit.win32) != 0) word |= bit.word;
    }
    return word;
}

uint32_t AttrWordToWin32(uint32_t attrWord) noexcept
{
    uint32_t win32 = 0;
    for (const AttributeBit& bit : kWritableBits) {
        if ((attrWord & bit.word) != 0) win32 |= bit.win32;
    }
    return win32;
}
