// The maker's name: the folder of the registry hives and shared-memory names
// of the layer, the engine's product words and its log folders all start from
// it. The macro lets fixed texts be joined with it at compile time.
#pragma once

#define QM_MAKER_NAME "Vellmarch"

inline constexpr char kMakerName[] = QM_MAKER_NAME;
inline constexpr char16_t kMakerNameW[] = u"" QM_MAKER_NAME;
