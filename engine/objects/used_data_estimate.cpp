#include "engine/objects/used_data_estimate.h"

#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"
#include "engine/objects/interface_ids.h"

namespace {

// Bytes an image keeps of every cluster it skips.
constexpr int64_t kSkippedClusterCost = 20;

void CountUsedClusters(IRInterface* recognizer) noexcept
{
    if_ptr<IRInterface> enumerator(recognizer->QueryInterface(IID_IRFsEnum));
    if (!enumerator) return;
    if_ptr<IRInterface> counter(enumerator->QueryInterface(IID_Unanswered10202));
    if (!counter) return;
    static_cast<IRUsedClustersCounter*>(counter.get())->CountUsedClusters(0, 0);
}

}  // namespace

int64_t EstimateUsedDataSize(IRInterface* recognizer, int64_t size, bool mayCompute) noexcept
{
    if (recognizer == nullptr) return size;
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(recognizer->QueryInterface(IID_IRInfos)));
    if (!infos) return size;

    uint64_t usedClusters = 0;
    if (!QueryInfoQword(infos.get(), DI_VOL_USED_CLUSTERS, usedClusters)) {
        if (!mayCompute) return size;
        CountUsedClusters(recognizer);
        if (!QueryInfoQword(infos.get(), DI_VOL_USED_CLUSTERS, usedClusters)) return size;
    }
    uint32_t clusterSize = 0;
    if (!QueryInfoDword(infos.get(), DI_CLUSTER_SIZE, clusterSize) || clusterSize <= kSkippedClusterCost) return size;
    uint64_t zeroClusterOffset = 0;
    QueryInfoQword(infos.get(), DI_ZERO_CLUSTER_OFS, zeroClusterOffset);

    int64_t span = 0;
    if (__builtin_sub_overflow(size, static_cast<int64_t>(zeroClusterOffset), &span)) return size;
    const int64_t clusters = span / static_cast<int64_t>(clusterSize);
    if (usedClusters > static_cast<uint64_t>(INT64_MAX)) return size;
    const int64_t used = static_cast<int64_t>(usedClusters);
    if (clusters < used) return size;
    int64_t saved = 0;
    int64_t estimate = 0;
    if (__builtin_mul_overflow(clusters - used, static_cast<int64_t>(clusterSize) - kSkippedClusterCost, &saved) ||
        __builtin_sub_overflow(size, saved, &estimate))
        return size;
    return estimate;
}
