#include "engine/objects/engine_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>
#include <string>

#include "engine/objects/product_context.h"
#include "engine/runtime/io_status.h"
#include "engine/objects/tests/cfg_test_env.h"

namespace {

using cfg_test::Bytes;
using cfg_test::Wide;

constexpr const char* kMainKey = "SOFTWARE\\Vellmarch\\Quillkeep\\0000008A";

Bytes Le32(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

// The main program's settings over a private registry.
class EngineConfigTest : public cfg_test::ScratchRegistry {
protected:
    void SetUp() override
    {
        ScratchRegistry::SetUp();
        ResetProductContextForTest();
        const std::u16string bin = Wide(folder + "/bin/");  // no marker there
        SetProgramFolderForTest(bin.c_str());
        ASSERT_TRUE(SetProductInfo(0, kProductX64 | kProductQtUi, 0, kProductIdMain));
    }
    void TearDown() override
    {
        ResetProductContextForTest();
        SetProgramFolderForTest(nullptr);
        ScratchRegistry::TearDown();
    }

    // Starts the settings again from the registry, as at the next start.
    CRConfig* Restart()
    {
        ResetProductContextForTest();
        EXPECT_TRUE(SetProductInfo(0, kProductX64 | kProductQtUi, 0, kProductIdMain));
        return GetEngineConfig();
    }

    Bytes Stored(const char* name)
    {
        DWORD type = 0;
        Bytes data;
        if (!QueryUser(kMainKey, name, &type, &data)) return {0xEE};
        return data;
    }
    const Bytes kAbsent = {0xEE};
};

TEST(EngineConfigKeysTest, ListsEveryKeyOnceInTheStoredOrder)
{
    const char* expected[] = {"lang_ids",
                              "selected_lang_id",
                              "io_tries",
                              "enum_all_log_drives",
                              "pre_zero_all_read",
                              "enable_reset",
                              "disable_scsi",
                              "disable_ide_ext",
                              "main_bad_sec_pattern",
                              "file_rec_bad_sec_pattern",
                              "win9x_ios",
                              "win9x_ios_scsi",
                              "win9x_ios_zero_ext",
                              "win9x_i13",
                              "win9x_old_api",
                              "win9x_ext_api",
                              "snapshot_disable_drv",
                              "snapshot_disable_sys",
                              "max_basic_partitions",
                              "fat_skip_dotted_names",
                              "fs_disable_features",
                              "hfs_charset",
                              "unix_charset",
                              "dbgfs_zero_files",
                              "dmraid_mode",
                              "memory_limit",
                              "tcp_ip_port",
                              "tcp_ip_port2",
                              "enabled_protos",
                              "enabled_ip",
                              "enabled_mask",
                              "ra_hash",
                              "ra_hash2"};
    ASSERT_EQ(kEngineConfigKeyCount, sizeof expected / sizeof expected[0]);
    std::vector<std::atomic<uint32_t> CRConfig::*> fields;
    for (uint32_t i = 0; i < kEngineConfigKeyCount; ++i) {
        EXPECT_STREQ(kEngineConfigKeys[i].key, expected[i]);
        if (kEngineConfigKeys[i].kind != ConfigKeyKind::Integer) continue;
        EXPECT_EQ(std::find(fields.begin(), fields.end(), kEngineConfigKeys[i].field), fields.end()) << expected[i];
        fields.push_back(kEngineConfigKeys[i].field);
    }
}

TEST_F(EngineConfigTest, AnEmptyStoreGivesTheDefaultsAndTheFirstSaveWritesNothing)
{
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(GetEngineConfig(), config);
    const struct {
        std::atomic<uint32_t> CRConfig::*field;
        uint32_t value;
    } defaults[] = {
        {&CRConfig::ioTries, 2},
        {&CRConfig::enumAllLogDrives, 0},
        {&CRConfig::win9xIos, 1},
        {&CRConfig::win9xI13, 1},
        {&CRConfig::win9xOldApi, 1},
        {&CRConfig::win9xExtApi, 1},
        {&CRConfig::maxBasicPartitions, 256},
        {&CRConfig::fatSkipDottedNames, 1},
        {&CRConfig::fsDisableFeatures, 0x100000},
        {&CRConfig::unixCharset, 1},
        {&CRConfig::dbgfsZeroFiles, 1},
        {&CRConfig::tcpIpPort, 8493},
        {&CRConfig::tcpIpPort2, 8080},
        {&CRConfig::enabledProtos, 0xFFFFFFFF},
        {&CRConfig::hfsCharset, 0},
        {&CRConfig::volumeLockSwitches, 0},
    };
    for (const auto& d : defaults) EXPECT_EQ((config->*d.field).load(), d.value);
    uint8_t hash[kConfigHashSize];
    EXPECT_EQ(config->GetBlob(ConfigBlob::RaHash2, hash, sizeof hash), kConfigHashSize);
    EXPECT_EQ(hash[0], 0);
    EXPECT_EQ(config->GetBlob(ConfigBlob::MainBadSecPattern, hash, sizeof hash), 0u);

    EXPECT_TRUE(config->Save());
    EXPECT_FALSE(UserKeyExists(kMainKey));
}

TEST_F(EngineConfigTest, ASettingSavedLandsInTheUserKeyAndItsDefaultRemovesIt)
{
    CRConfig* config = GetEngineConfig();
    config->ioTries.store(5);
    config->enableReset.store(1);  // as the command line's "reset" does
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(Stored("io_tries"), Le32(5));
    EXPECT_EQ(Stored("enable_reset"), Le32(1));
    EXPECT_EQ(Stored("tcp_ip_port"), kAbsent);  // still its default

    config = Restart();
    EXPECT_EQ(config->ioTries.load(), 5u);
    config->ioTries.store(2);
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(Stored("io_tries"), kAbsent);
    EXPECT_EQ(Restart()->ioTries.load(), 2u);
}

TEST_F(EngineConfigTest, TextsPatternsAndHashesLoadByTheirRules)
{
    SetUser(kMainKey, "selected_lang_id", REG_SZ, "de-DE", 6);
    const std::string pattern(300, 'p');
    SetUser(kMainKey, "main_bad_sec_pattern", REG_BINARY, pattern.data(), DWORD(pattern.size()));
    const Bytes hash(40, 0xAB);
    const Bytes shortHash(39, 0xCD);
    SetUser(kMainKey, "ra_hash", REG_BINARY, hash.data(), 40);
    SetUser(kMainKey, "ra_hash2", REG_BINARY, shortHash.data(), 39);

    CRConfig* config = GetEngineConfig();
    char lang[kConfigTextCapacity];
    EXPECT_EQ(config->GetBlob(ConfigBlob::SelectedLangId, lang, sizeof lang), 5u);
    EXPECT_STREQ(lang, "de-DE");
    uint8_t bytes[400];
    EXPECT_EQ(config->GetBlob(ConfigBlob::MainBadSecPattern, bytes, sizeof bytes), 256u);
    EXPECT_EQ(bytes[255], 'p');
    EXPECT_EQ(config->GetBlob(ConfigBlob::RaHash, bytes, sizeof bytes), 40u);
    EXPECT_EQ(bytes[39], 0xAB);
    // A second hash of 39 bytes is ignored; it copies the first.
    EXPECT_EQ(config->GetBlob(ConfigBlob::RaHash2, bytes, sizeof bytes), 40u);
    EXPECT_EQ(Bytes(bytes, bytes + 40), hash);

    // Saved back, the text goes out without its terminator.
    ASSERT_TRUE(config->SetBlob(ConfigBlob::SelectedLangId, "fr", 2));
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(Stored("selected_lang_id"), (Bytes{'f', 'r', 0}));  // stored terminated, as REG_SZ is
}

TEST_F(EngineConfigTest, AFailedSaveIsReportedAndTheValueWrittenLater)
{
    CRConfig* config = GetEngineConfig();
    config->ioTries.store(4);
    BlockUserHive();
    EXPECT_FALSE(config->Save());
    UnblockUserHive();
    EXPECT_EQ(Stored("io_tries"), kAbsent);
    // Nothing changed since, yet the value that failed is still due.
    EXPECT_TRUE(config->Save());
    EXPECT_EQ(Stored("io_tries"), Le32(4));
}

TEST_F(EngineConfigTest, BlobsKeepTheirBounds)
{
    CRConfig* config = GetEngineConfig();
    const std::string longText(1024, 'x');
    EXPECT_FALSE(config->SetBlob(ConfigBlob::LangIds, longText.data(), 1024));
    EXPECT_TRUE(config->SetBlob(ConfigBlob::LangIds, longText.data(), 1023));
    char small[4];
    EXPECT_EQ(config->GetBlob(ConfigBlob::LangIds, small, sizeof small), 1023u);
    EXPECT_STREQ(small, "xxx");
    const uint8_t bytes[257] = {};
    EXPECT_FALSE(config->SetBlob(ConfigBlob::FileRecBadSecPattern, bytes, 257));
    EXPECT_TRUE(config->SetBlob(ConfigBlob::FileRecBadSecPattern, bytes, 256));
    EXPECT_FALSE(config->SetBlob(ConfigBlob::RaHash, bytes, 39));
    EXPECT_TRUE(config->SetBlob(ConfigBlob::RaHash, bytes, 40));
    EXPECT_FALSE(config->SetBlob(ConfigBlob::RaHash2, nullptr, 40));
}

}  // namespace

TEST_F(EngineConfigTest, TheMainPatternFillsUnreadableBytesWhenLoadedAndWhenSet)
{
    SetUser(kMainKey, "main_bad_sec_pattern", REG_BINARY, "LOAD", 4);
    CRConfig* config = Restart();
    CRIoStatus status;  // no pattern of its own
    uint8_t buffer[10] = {};
    CRIoStatus::FillUnreadable(&status, buffer, sizeof buffer, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 2), 8), "LOADLOAD");

    ASSERT_TRUE(config->SetBlob(ConfigBlob::MainBadSecPattern, "xy", 2));
    CRIoStatus::FillUnreadable(&status, buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "xyxyxyxyxy");

    ASSERT_TRUE(config->SetBlob(ConfigBlob::MainBadSecPattern, nullptr, 0));
    CRIoStatus::FillUnreadable(&status, buffer, sizeof buffer, 0);
    EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(10, 0));
}
