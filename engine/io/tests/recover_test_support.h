// Fixtures of the recovery tests: a scratch folder under $TEST_TMPDIR, file
// helpers, md5sum as the independent digest, and found files built from
// memory and chunked sources.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/io/attr_file.h"
#include "engine/io/chunked_file.h"
#include "engine/io/memory_io.h"
#include "engine/io/tests/vfs_test_support.h"
#include "engine/objects/if_ptr.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "testsupport/file_bytes.h"

namespace recover_test {

using file_test::U8;
using file_test::W;

using ScratchFolder = vfs_test::TempFolder;

inline bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) { return testsupport::ReadWholeFile(path); }

inline void WriteFileBytes(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// The names in a folder, sorted.
inline std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// md5sum's digest of a file: the independent check of the engine's MD5.
inline std::string Md5Sum(const std::string& path)
{
    const std::string command = "md5sum '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[256] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return got ? std::string(line).substr(0, 32) : "";
}

inline std::vector<uint8_t> Bytes(size_t size, uint8_t seed = 1)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 13 + (i >> 9));
    return bytes;
}

// A memory source holding a copy of the bytes, read through a chunked file
// of one stored chunk (as a found file is), which also answers the
// stored-bytes view.
inline IRIO* NewChunkedSource(const std::vector<uint8_t>& bytes)
{
    if_ptr<IRIO> memory(CreateMemStoreIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    if (!memory) return nullptr;
    return CreateChunkedFileRange(memory.get(), 0, int64_t(bytes.size()));
}

inline IRIO* NewMemorySource(const std::vector<uint8_t>& bytes)
{
    return CreateMemStoreIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
}

// A found file with attribute streams: the main data (kind 128, no name)
// first, then the given streams.
struct StreamSpec {
    uint32_t kind;
    std::u16string name;
    std::vector<uint8_t> bytes;
    uint16_t flags = 0;
};

inline IRIO* NewAttributedFile(const std::vector<uint8_t>* mainData, const std::vector<StreamSpec>& streams)
{
    if_ptr<IRIO> file(CreateAttributedFile(kAttrFileKeepList));
    if (!file) return nullptr;
    if_ptr<IRInterface> appendPart(file->QueryInterface(IID_IRFileAttrAppend));
    auto* append = static_cast<IRFileAttrAppend*>(appendPart.get());
    if (append == nullptr) return nullptr;
    auto add = [append](uint32_t kind, const std::u16string& name, const std::vector<uint8_t>& bytes, uint16_t flags) {
        if_ptr<IRIO> stream(NewChunkedSource(bytes));
        AttrDescriptor descriptor;
        descriptor.kind = kind;
        descriptor.flags = flags;
        descriptor.size = bytes.size();
        descriptor.name = name.empty() ? nullptr : name.c_str();
        descriptor.nameLength = uint32_t(name.size());
        return stream && append->Append(descriptor, stream.get(), 0);
    };
    if (mainData != nullptr && !add(kAttrKindData, u"", *mainData, 0)) return nullptr;
    for (const StreamSpec& spec : streams) {
        if (!add(spec.kind, spec.name, spec.bytes, spec.flags)) return nullptr;
    }
    return file.detach();
}

}  // namespace recover_test
