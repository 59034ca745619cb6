// File-set providers: the archive reader and builder never touch volume
// files themselves. A reading provider opens volumes by name; a writing
// provider creates volume N, names it, deletes it, moves a file standing in
// the way aside under a free "$bad%1$" name, and commits the set. The
// folder providers work through the engine VFS when one is given, else
// through the OS layer; the memory provider builds into one byte array.
#pragma once

#include <cstdint>

#include "engine/images/img_archive.h"
#include "engine/images/img_volume_files.h"
#include "engine/images/volume_names.h"

class IRVfs;

class CArcGetFiles : public CArcGetMakeFiles {
public:
    virtual bool IsCaseSensitive() noexcept = 0;
    virtual const char16_t* GetBaseName() noexcept = 0;
    virtual IImgIO* OpenVolumeFile(ImgStatus* status, int64_t volumeNumber, const char16_t* name) noexcept = 0;
};

class CArcMakeFiles : public CArcGetMakeFiles {
public:
    virtual bool CanCreateSilently(uint32_t volumeNumber) noexcept = 0;
    virtual IImgIO* CreateVolume(ImgStatus* status, uint32_t volumeNumber, bool overwrite) noexcept = 0;
    virtual bool AdoptVolumeName(int64_t volumeNumber, const char16_t* fileName) noexcept = 0;
    virtual bool GetVolumeName(uint32_t volumeNumber, char16_t* out, uint32_t capacity) noexcept = 0;
    virtual void DeleteVolume(uint32_t volumeNumber, uint32_t* code) noexcept = 0;
    virtual bool MoveExistingAside(uint32_t volumeNumber, char16_t* newName, uint32_t capacity) noexcept = 0;
    virtual void Commit(uint32_t* code) noexcept = 0;
};

// What the builder hands the writing folder provider.
struct ImgFsMakeSettings {
    IRVfs* vfs = nullptr;
};

CArcGetFiles* CreateImgFsGetFiles(IRVfs* vfs, const char16_t* path) noexcept;
CArcMakeFiles* CreateImgFsMakeFiles(const char16_t* path, const ImgFsMakeSettings& settings) noexcept;
CArcMakeFiles* CreateMemBufMakeFiles(ImgByteArray* array) noexcept;
