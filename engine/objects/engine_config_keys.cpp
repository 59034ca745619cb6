// The engine settings' keys in the order they are read and written, with the
// built-in defaults of the integer settings.
#include "engine/objects/engine_config.h"

namespace {
constexpr ConfigBlob kNoBlob = ConfigBlob::LangIds;
}

const ConfigKeyRow kEngineConfigKeys[] = {
    {"lang_ids", ConfigKeyKind::Text, nullptr, ConfigBlob::LangIds, 0},
    {"selected_lang_id", ConfigKeyKind::Text, nullptr, ConfigBlob::SelectedLangId, 0},
    {"io_tries", ConfigKeyKind::Integer, &CRConfig::ioTries, kNoBlob, 2},
    {"enum_all_log_drives", ConfigKeyKind::Integer, &CRConfig::enumAllLogDrives, kNoBlob, 0},
    {"pre_zero_all_read", ConfigKeyKind::Integer, &CRConfig::preZeroAllRead, kNoBlob, 0},
    {"enable_reset", ConfigKeyKind::Integer, &CRConfig::enableReset, kNoBlob, 0},
    {"disable_scsi", ConfigKeyKind::Integer, &CRConfig::disableScsi, kNoBlob, 0},
    {"disable_ide_ext", ConfigKeyKind::Integer, &CRConfig::disableIdeExt, kNoBlob, 0},
    {"main_bad_sec_pattern", ConfigKeyKind::Pattern, nullptr, ConfigBlob::MainBadSecPattern, 0},
    {"file_rec_bad_sec_pattern", ConfigKeyKind::Pattern, nullptr, ConfigBlob::FileRecBadSecPattern, 0},
    {"win9x_ios", ConfigKeyKind::Integer, &CRConfig::win9xIos, kNoBlob, 1},
    {"win9x_ios_scsi", ConfigKeyKind::Integer, &CRConfig::win9xIosScsi, kNoBlob, 0},
    {"win9x_ios_zero_ext", ConfigKeyKind::Integer, &CRConfig::win9xIosZeroExt, kNoBlob, 0},
    {"win9x_i13", ConfigKeyKind::Integer, &CRConfig::win9xI13, kNoBlob, 1},
    {"win9x_old_api", ConfigKeyKind::Integer, &CRConfig::win9xOldApi, kNoBlob, 1},
    {"win9x_ext_api", ConfigKeyKind::Integer, &CRConfig::win9xExtApi, kNoBlob, 1},
    {"snapshot_disable_drv", ConfigKeyKind::Integer, &CRConfig::snapshotDisableDrv, kNoBlob, 0},
    {"snapshot_disable_sys", ConfigKeyKind::Integer, &CRConfig::snapshotDisableSys, kNoBlob, 0},
    {"max_basic_partitions", ConfigKeyKind::Integer, &CRConfig::maxBasicPartitions, kNoBlob, 256},
    {"fat_skip_dotted_names", ConfigKeyKind::Integer, &CRConfig::fatSkipDottedNames, kNoBlob, 1},
    {"fs_disable_features", ConfigKeyKind::Integer, &CRConfig::fsDisableFeatures, kNoBlob, 0x100000},
    {"hfs_charset", ConfigKeyKind::Integer, &CRConfig::hfsCharset, kNoBlob, 0},
    {"unix_charset", ConfigKeyKind::Integer, &CRConfig::unixCharset, kNoBlob, 1},
    {"dbgfs_zero_files", ConfigKeyKind::Integer, &CRConfig::dbgfsZeroFiles, kNoBlob, 1},
    {"dmraid_mode", ConfigKeyKind::Integer, &CRConfig::dmraidMode, kNoBlob, 0},
    // Nothing reads the memory limit; 0 is its fixed default.
    {"memory_limit", ConfigKeyKind::Integer, &CRConfig::memoryLimit, kNoBlob, 0},
    {"tcp_ip_port", ConfigKeyKind::Integer, &CRConfig::tcpIpPort, kNoBlob, 8493},
    {"tcp_ip_port2", ConfigKeyKind::Integer, &CRConfig::tcpIpPort2, kNoBlob, 8080},
    {"enabled_protos", ConfigKeyKind::Integer, &CRConfig::enabledProtos, kNoBlob, 0xFFFFFFFF},
    {"enabled_ip", ConfigKeyKind::Integer, &CRConfig::enabledIp, kNoBlob, 0},
    {"enabled_mask", ConfigKeyKind::Integer, &CRConfig::enabledMask, kNoBlob, 0},
    {"ra_hash", ConfigKeyKind::Hash, nullptr, ConfigBlob::RaHash, 0},
    {"ra_hash2", ConfigKeyKind::Hash, nullptr, ConfigBlob::RaHash2, 0},
};

const uint32_t kEngineConfigKeyCount = sizeof kEngineConfigKeys / sizeof kEngineConfigKeys[0];
