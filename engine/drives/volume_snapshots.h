// The volume-lock service a computer may offer (interface 0x1001C): it
// holds several volumes together while an image of them is made, and makes
// a snapshot of a volume for a copy to read instead of the live volume.
// No computer of this system offers it (Linux has no snapshot provider);
// the copy preparation and the image builder call it where one answers.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"

class IRIO;

constexpr InterfaceId IID_IRVolumeSnapshots = 0x1001C;

// The snapshot parameter block a copy hands to the service: three words and
// 1024 bytes of the service's own data.
constexpr uint32_t kSnapshotBlockSize = 1036;

// Reasons of a refusal that stop the copy or the build (0x1CB30000).
constexpr uint32_t kSnapshotRefusedBusy = 3;
constexpr uint32_t kSnapshotRefusedDenied = 4;

class IRVolumeSnapshots : public IRInterface {
public:
    // Slot 3: not used by the copy or the builder.
    virtual void Reserved() noexcept = 0;
    // Slot 4: holds the volumes (drive indices) together; the snapshot
    // parameters may be null. False with the reason on refusal.
    virtual bool LockVolumes(uint32_t count, const uint32_t* indices, const void* snapshotParams,
                             uint32_t* reason) noexcept = 0;
    // Slot 5: releases what LockVolumes took.
    virtual void UnlockVolumes() noexcept = 0;
    // Slot 6: a snapshot of the volume for a copy to read. The parameters
    // may be null (kSnapshotBlockSize bytes otherwise). Whatever the
    // outcome, values receive what the service reports: {result or refusal
    // reason, 1 when the view is a snapshot, system error}. True with a new
    // reference in *view when a view was made.
    virtual bool SnapshotVolume(IRInterface* volume, const void* snapshotParams, IRIO** view,
                                uint32_t values[3]) noexcept = 0;

protected:
    ~IRVolumeSnapshots() = default;
};
