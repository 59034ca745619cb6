// EstimateUsedDataSize: how many bytes an image of a volume holds when it
// skips the clusters the file system does not use.
//
// Read from the recognised volume's infos: DI_VOL_USED_CLUSTERS (64-bit),
// DI_CLUSTER_SIZE (32-bit) and DI_ZERO_CLUSTER_OFS (64-bit offset of cluster
// 0, 0 when absent). With clusters = (size - that offset) / cluster size,
// the estimate is size - (clusters - used clusters) x (cluster size - 20):
// every skipped cluster still costs 20 bytes in the image. A volume without
// the infos it needs, a cluster size of 20 bytes or less, fewer clusters
// than used clusters or figures whose arithmetic would overflow keep the
// full size.
//
// When the used-cluster count is absent and the caller allows computing,
// the volume's file enumerator (IRFsEnum, 0x10200) is asked for its
// used-cluster counter (0x10202) and that is run once, after which the
// count is read again.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"

// The counter part of a file enumerator: slot 3 counts the clusters in use
// and stores DI_VOL_USED_CLUSTERS in the volume's infos. Both arguments are
// 0 here.
class IRUsedClustersCounter : public IRInterface {
public:
    virtual void CountUsedClusters(uintptr_t reserved1, uintptr_t reserved2) noexcept = 0;

protected:
    ~IRUsedClustersCounter() = default;
};

// `recognizer` is the recognised volume object (its infos are asked for
// with IID_IRInfos); null keeps the size.
int64_t EstimateUsedDataSize(IRInterface* recognizer, int64_t size, bool mayCompute) noexcept;
