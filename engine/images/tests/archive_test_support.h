// Archive helpers shared by the image library's tests: building an archive
// into a folder, reading one back, and file-set providers that wrap the
// real folder providers and inject faults into the volumes they hand out
// (a full disk after a number of bytes, a failing header rewrite, a failing
// read), so that the builder's and the reader's recovery paths run over
// real files.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/images/archive_builder.h"
#include "engine/images/archive_reader.h"
#include "engine/images/image_builder.h"
#include "engine/runtime/status_codes.h"
#include "image_test_support.h"

namespace img_test {

// A builder case's compression level and secret: 0 none, 1 the password,
// 2 the image key; false when the builder refuses the secret.
inline bool SetLevelAndSecret(CKsiImageBuilder* builder, uint32_t level, int secret, const char* password,
                              uint32_t passwordSize, const uint8_t key[40])
{
    builder->SetCompressionLevel(level);
    if (secret == 1) return builder->SetPassword(password, passwordSize);
    if (secret == 2) return builder->SetImageKey(key);
    return true;
}

// Builds `data` into an archive whose first volume is `base`, appended in
// pieces as the image data builder hands them.
inline void Build(const std::string& base, const std::vector<uint8_t>& data, uint64_t split, uint32_t kind = 3,
                  CRMultiVolImgCallback* callback = nullptr)
{
    ArchiveParams params;
    params.kind = kind;
    params.splitSize = split;
    ImgStatus status;
    CKSIArchiveBuilderImp* builder = CreateArchiveBuilder(
        &status, nullptr, CreateImgFsMakeFiles(U16(base).c_str(), ImgFsMakeSettings{}), callback, params);
    ASSERT_NE(nullptr, builder) << std::hex << status.code;
    for (size_t at = 0; at < data.size(); at += 100000) {
        const uint32_t n = uint32_t(std::min<size_t>(100000, data.size() - at));
        ASSERT_EQ(n, builder->Append(data.data() + at, n, &status)) << std::hex << status.code;
    }
    builder->Finish(nullptr, 0, &status);
    EXPECT_EQ(0u, status.code) << std::hex << status.code;
    delete builder;
}

// The whole archive data read through a reader opened on `opened`.
inline std::vector<uint8_t> ReadAll(const std::string& opened, ImgStatus* status,
                                    CRMultiVolImgCallback* callback = nullptr)
{
    CRArchiveReader* reader = CreateArchiveReader(status, CreateImgFsGetFiles(nullptr, U16(opened).c_str()), callback);
    if (reader == nullptr) return {};
    std::vector<uint8_t> bytes(reader->GetSize());
    const uint32_t got = reader->Read(bytes.data(), 0, uint32_t(bytes.size()), status);
    bytes.resize(got);
    delete reader;
    return bytes;
}

// What the faulty providers are told to do, and what they saw.
struct VolumeFaults {
    // Volume number -> bytes its file may reach before appends fail with
    // appendCode, for the first creations of that volume in turn (later
    // creations have no limit).
    std::map<uint32_t, std::vector<uint64_t>> fileLimits;
    uint32_t appendCode = kStatusDiskFull;
    uint32_t writeAtFailsFor = 0;  // volume whose in-place rewrites fail (0: none)
    uint32_t readFailsFor = 0;     // volume whose reads fail ...
    uint32_t readFailures = 0;     // ... this many times

    std::map<uint32_t, uint32_t> created;  // volume number -> creations
    std::map<uint32_t, uint32_t> opened;   // volume number -> openings for reading
    std::vector<uint32_t> deleted;
    std::vector<uint32_t> commits;
};

class FaultyVolume final : public IImgIO {
public:
    FaultyVolume(IImgIO* inner, VolumeFaults* faults, uint32_t number, uint64_t limit) noexcept
        : m_inner(inner), m_faults(faults), m_number(number), m_limit(limit)
    {
    }
    ~FaultyVolume() override { delete m_inner; }

    uint64_t GetSize() noexcept override { return m_inner->GetSize(); }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        if (m_faults->readFailsFor == m_number && m_faults->readFailures > 0) {
            --m_faults->readFailures;
            status->Set(kStatusReadFailed);
            status->flags = 0x101;
            status->systemError = 23;
            return 0;
        }
        return m_inner->Read(buffer, offset, size, status);
    }
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return m_inner->GetNativeFile(); }
    uint64_t GetMaxSize() noexcept override { return m_inner->GetMaxSize(); }
    uint32_t GetPendingSize() noexcept override { return m_inner->GetPendingSize(); }
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override
    {
        const uint64_t now = m_inner->GetSize();
        const uint64_t room = m_limit > now ? m_limit - now : 0;
        const uint32_t n = uint32_t(std::min<uint64_t>(room, size));
        const uint32_t got = n == 0 ? 0 : m_inner->Append(buffer, n, status);
        if (got == n && n < size) {
            // What a file volume reports for ENOSPC.
            status->Set(m_faults->appendCode);
            status->flags = 0x111;
            status->systemError = 112;
        }
        return got;
    }
    uint32_t Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept override
    {
        return m_inner->Finish(buffer, size, status);
    }
    bool IsWritable() noexcept override { return m_inner->IsWritable(); }
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override
    {
        if (m_faults->writeAtFailsFor == m_number) {
            status->Set(kStatusWriteFailed);
            status->flags = 0x111;
            status->systemError = 23;
            return 0;
        }
        return m_inner->WriteAt(buffer, offset, size, status);
    }

private:
    IImgIO* m_inner;
    VolumeFaults* m_faults;
    uint32_t m_number;
    uint64_t m_limit;
};

// The folder provider with faults in the volumes it creates.
class FaultyMakeFiles final : public CArcMakeFiles {
public:
    FaultyMakeFiles(const std::string& base, VolumeFaults* faults)
        : m_inner(CreateImgFsMakeFiles(U16(base).c_str(), ImgFsMakeSettings{})), m_faults(faults)
    {
    }
    ~FaultyMakeFiles() override { delete m_inner; }

    bool GetVfs(ArcProviderInfo* out) noexcept override { return m_inner->GetVfs(out); }
    bool CanCreateSilently(uint32_t v) noexcept override { return m_inner->CanCreateSilently(v); }
    IImgIO* CreateVolume(ImgStatus* status, uint32_t v, bool overwrite) noexcept override
    {
        IImgIO* volume = m_inner->CreateVolume(status, v, overwrite);
        if (volume == nullptr) return nullptr;
        const uint32_t creation = m_faults->created[v]++;
        const std::vector<uint64_t>& limits = m_faults->fileLimits[v];
        return new FaultyVolume(volume, m_faults, v, creation < limits.size() ? limits[creation] : UINT64_MAX);
    }
    bool AdoptVolumeName(int64_t v, const char16_t* name) noexcept override
    {
        return m_inner->AdoptVolumeName(v, name);
    }
    bool GetVolumeName(uint32_t v, char16_t* out, uint32_t capacity) noexcept override
    {
        return m_inner->GetVolumeName(v, out, capacity);
    }
    void DeleteVolume(uint32_t v, uint32_t* code) noexcept override
    {
        m_faults->deleted.push_back(v);
        m_inner->DeleteVolume(v, code);
    }
    bool MoveExistingAside(uint32_t v, char16_t* newName, uint32_t capacity) noexcept override
    {
        return m_inner->MoveExistingAside(v, newName, capacity);
    }
    void Commit(uint32_t* code) noexcept override
    {
        m_faults->commits.push_back(1);
        m_inner->Commit(code);
    }

private:
    CArcMakeFiles* m_inner;
    VolumeFaults* m_faults;
};

// The folder reading provider with faults in the volumes it opens. The
// volume number comes from the name: "<stem>N<ext>" is volume N, the
// opening name volume 1.
class FaultyGetFiles final : public CArcGetFiles {
public:
    FaultyGetFiles(const std::string& base, VolumeFaults* faults)
        : m_inner(CreateImgFsGetFiles(nullptr, U16(base).c_str())), m_base(U16(base)), m_faults(faults)
    {
    }
    ~FaultyGetFiles() override { delete m_inner; }

    bool GetVfs(ArcProviderInfo* out) noexcept override { return m_inner->GetVfs(out); }
    bool IsCaseSensitive() noexcept override { return m_inner->IsCaseSensitive(); }
    const char16_t* GetBaseName() noexcept override { return m_inner->GetBaseName(); }
    IImgIO* OpenVolumeFile(ImgStatus* status, int64_t v, const char16_t* name) noexcept override
    {
        IImgIO* volume = m_inner->OpenVolumeFile(status, v, name);
        if (volume == nullptr) return nullptr;
        const uint32_t number = NumberOf(name);
        ++m_faults->opened[number];
        return new FaultyVolume(volume, m_faults, number, UINT64_MAX);
    }

private:
    uint32_t NumberOf(const char16_t* name) const
    {
        const std::u16string n(name);
        if (n == m_base) return 1;
        const size_t dot = m_base.rfind(u'.');
        const std::u16string stem = m_base.substr(0, dot);
        uint32_t number = 0;
        for (size_t i = stem.size(); i < n.size() && n[i] >= u'0' && n[i] <= u'9'; ++i)
            number = number * 10 + uint32_t(n[i] - u'0');
        return number;
    }

    CArcGetFiles* m_inner;
    std::u16string m_base;
    VolumeFaults* m_faults;
};

// A callback that records every request and answers from a list (0 once
// the list is used up).
class RecordingCallback : public CRMultiVolImgCallback {
public:
    struct Seen {
        uint32_t flags;
        uint32_t statusCode;
        uint32_t volume;
        std::u16string path;
    };
    std::vector<Seen> seen;
    std::vector<uint32_t> answers;
    std::u16string answerPath;  // written into the request when not empty

    uint32_t Ask(VolumeRequest* request) noexcept override
    {
        seen.push_back({request->flags, request->statusCode, request->volumeNumber, request->path});
        if (!answerPath.empty()) CopyImgText(request->path, kImgStatusPathChars, answerPath.c_str());
        const size_t i = seen.size() - 1;
        return i < answers.size() ? answers[i] : 0;
    }
};

}  // namespace img_test
