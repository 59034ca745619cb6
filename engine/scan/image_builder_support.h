// Services of the scanning layer that the disk-image builder uses: the
// default parameters of a new image archive, the info ids an image copies
// of its source objects and the ids that identify a source object in an
// existing image, the normalisation of volume object types, and the step by
// which the builder records a failure.
//
// SetImageBuilderError takes the builder's two fields it touches (its
// progress part and its last-error detail) rather than the builder, so this
// library stays below the image library. The detail and the state change
// together under the progress part's lock; readers take them together
// through GetImageBuilderError.
#pragma once

#include <cstdint>

#include "engine/drives/simple_progress.h"
#include "engine/objects/info_id.h"

struct SArchiveParams {
    uint32_t formatVersion;
    uint32_t formatValue1;
    uint32_t dataFormat;
    uint64_t formatValue2;
    uint64_t archiveId;
    bool newArchiveId;
    uint64_t volumeSizeLimit;
};

struct SImageErrorDetail {
    int32_t value1;
    int32_t value2;
    char16_t shortText[128];
    char16_t longText[512];
};

void InitNewArchiveParams(SArchiveParams& params, uint64_t volumeSizeLimit) noexcept;

// Static lists ended by the id 0: 40 ids a copied source object leaves out,
// 9 ids that identify it.
const InfoId* GetImageExcludedInfoIds() noexcept;
const InfoId* GetImageIdentityInfoIds() noexcept;

// 17 for the volume and partition types 17, 32, 33, 34, 37 and 40; any
// other type unchanged.
uint32_t NormalizeVolumeObjType(uint32_t type) noexcept;

// Copies the detail (empties it for null) into lastError and sets the
// progress state to code (which clears the cancel flag), both under the
// progress part's lock.
void SetImageBuilderError(CRProgressSimplePart& progress, SImageErrorDetail& lastError, uint32_t code,
                          const SImageErrorDetail* detail) noexcept;
// Reads the state and the detail as one.
uint32_t GetImageBuilderError(CRProgressSimplePart& progress, const SImageErrorDetail& lastError,
                              SImageErrorDetail* detail) noexcept;
