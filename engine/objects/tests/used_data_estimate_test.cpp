#include "engine/objects/used_data_estimate.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"

namespace {

// A file enumerator that may answer the used-cluster counter; counting
// stores the count it was given into the volume's infos.
class CFakeEnumerator final : public CTRObjWithIfs<IRUsedClustersCounter> {
public:
    CFakeEnumerator(IRInfosRW* volumeInfos, bool answersCounter, std::optional<uint64_t> count, bool* destroyed)
        : m_volumeInfos(volumeInfos), m_answersCounter(answersCounter), m_count(count), m_destroyed(destroyed)
    {
    }
    ~CFakeEnumerator() override { *m_destroyed = true; }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRFsEnum) return static_cast<IRInterface*>(static_cast<IRObj*>(this));
        if (id == IID_Unanswered10202 && m_answersCounter) return PartOf<IRUsedClustersCounter>();
        return CRObj::GetInterface(id);
    }

    void CountUsedClusters(uintptr_t a, uintptr_t b) noexcept override
    {
        ++calls;
        argumentsWereZero = a == 0 && b == 0;
        if (m_count) SetInfoQword(m_volumeInfos, DI_VOL_USED_CLUSTERS, &*m_count);
    }

    int calls = 0;
    bool argumentsWereZero = false;

private:
    IRInfosRW* m_volumeInfos;
    bool m_answersCounter;
    std::optional<uint64_t> m_count;
    bool* m_destroyed;
};

// A recognised volume: its infos and, optionally, a file enumerator.
class CFakeVolume final : public CRObj {
public:
    CFakeVolume(IRInfosRW* infos, CFakeEnumerator* enumerator) : m_infos(infos), m_enumerator(enumerator) {}
    ~CFakeVolume() override
    {
        if (m_enumerator) m_enumerator->Release();
        m_infos->Release();
    }

    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRInfos) return m_infos->QueryInterface(IID_IRInfos);
        if (id == IID_IRFsEnum) return m_enumerator ? m_enumerator->QueryInterface(IID_IRFsEnum) : nullptr;
        return CRObj::QueryInterface(id);
    }

private:
    IRInfosRW* m_infos;
    CFakeEnumerator* m_enumerator;
};

struct VolumeFacts {
    std::optional<uint64_t> usedClusters;
    std::optional<uint32_t> clusterSize;
    std::optional<uint64_t> zeroClusterOffset;
    bool hasEnumerator = false;
    bool answersCounter = false;
    std::optional<uint64_t> counted;  // what counting stores
};

VolumeFacts Facts(std::optional<uint64_t> usedClusters, std::optional<uint32_t> clusterSize,
                  std::optional<uint64_t> zeroClusterOffset, bool hasEnumerator = false, bool answersCounter = false,
                  std::optional<uint64_t> counted = std::nullopt)
{
    return VolumeFacts{usedClusters, clusterSize, zeroClusterOffset, hasEnumerator, answersCounter, counted};
}

struct Estimate {
    int64_t size;
    int counterCalls;
};

Estimate EstimateFor(const VolumeFacts& facts, int64_t size, bool mayCompute)
{
    IRInfosRW* infos = CreateDynInfos();
    EXPECT_NE(infos, nullptr);
    if (facts.usedClusters) SetInfoQword(infos, DI_VOL_USED_CLUSTERS, &*facts.usedClusters);
    if (facts.clusterSize) SetInfoDword(infos, DI_CLUSTER_SIZE, &*facts.clusterSize);
    if (facts.zeroClusterOffset) SetInfoQword(infos, DI_ZERO_CLUSTER_OFS, &*facts.zeroClusterOffset);
    bool enumeratorGone = false;
    CFakeEnumerator* enumerator = facts.hasEnumerator
                                      ? new CFakeEnumerator(infos, facts.answersCounter, facts.counted, &enumeratorGone)
                                      : nullptr;
    auto* volume = new CFakeVolume(infos, enumerator);

    Estimate estimate{EstimateUsedDataSize(volume, size, mayCompute), enumerator ? enumerator->calls : 0};
    if (enumerator && enumerator->calls) {
        EXPECT_TRUE(enumerator->argumentsWereZero);
    }
    // Every reference the estimate took has been given back: the last
    // release destroys the whole arrangement.
    volume->Release();
    if (enumerator) {
        EXPECT_TRUE(enumeratorGone);
    }
    return estimate;
}

TEST(EstimateUsedDataSize, SkipsTheUnusedClustersAtTwentyBytesEach)
{
    constexpr int64_t kMiB = 1 << 20;
    const struct {
        const char* name;
        VolumeFacts facts;
        int64_t size;
        bool mayCompute;
        int64_t expected;
        int counterCalls;
    } cases[] = {
        {"plain", Facts(100, 4096, 0), kMiB, false, kMiB - (256 - 100) * (4096 - 20), 0},
        {"cluster 0 further in", Facts(10, 4096, 63 * 512), kMiB, false, kMiB - ((kMiB - 63 * 512) / 4096 - 10) * 4076,
         0},
        {"no zero cluster offset", Facts(0, 512, std::nullopt), 8192, false, 8192 - 16 * 492, 0},
        {"all clusters used", Facts(256, 4096, 0), kMiB, false, kMiB, 0},
        {"more used than there are", Facts(257, 4096, 0), kMiB, false, kMiB, 0},
        {"cluster of 21 bytes", Facts(0, 21, 0), 2100, false, 2100 - 100, 0},
        {"cluster of 20 bytes", Facts(0, 20, 0), 2000, false, 2000, 0},
        {"no cluster size", Facts(0, std::nullopt, 0), kMiB, false, kMiB, 0},
        {"no used count, computing not allowed", Facts(std::nullopt, 4096, 0, true, true, 6), kMiB, false, kMiB, 0},
        {"no used count, computed", Facts(std::nullopt, 4096, 0, true, true, 6), kMiB, true, kMiB - 250 * 4076, 1},
        {"counter stores nothing", Facts(std::nullopt, 4096, 0, true, true, std::nullopt), kMiB, true, kMiB, 1},
        {"enumerator without a counter", Facts(std::nullopt, 4096, 0, true, false, 6), kMiB, true, kMiB, 0},
        {"no enumerator", Facts(std::nullopt, 4096, 0, false), kMiB, true, kMiB, 0},
        // Figures from a damaged volume never wrap into a bogus estimate.
        {"offset overflows", Facts(0, 4096, 0x8000000000000000ull), kMiB, false, kMiB, 0},
        {"used count beyond 63 bits", Facts(0xFFFFFFFFFFFFFFFFull, 4096, 0), kMiB, false, kMiB, 0},
        {"offset past the end", Facts(0, 4096, 2 * kMiB), kMiB, false, kMiB, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Estimate estimate = EstimateFor(c.facts, c.size, c.mayCompute);
        EXPECT_EQ(estimate.size, c.expected);
        EXPECT_EQ(estimate.counterCalls, c.counterCalls);
    }
    EXPECT_EQ(EstimateUsedDataSize(nullptr, 12345, true), 12345);
}

}  // namespace
