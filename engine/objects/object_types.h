// The values of DI_OBJ_TYPE: what kind of object an entry of a drive array
// is. Their names for people are in the object names table
// (GetObjTypeName).
#pragma once

#include <cstdint>

constexpr uint32_t kObjTypeDevice = 0;
constexpr uint32_t kObjTypeOsFile = 1;
constexpr uint32_t kObjTypeComputer = 8;
constexpr uint32_t kObjTypePhysicalDrive = 16;
constexpr uint32_t kObjTypeVolume = 17;  // a volume the operating system sees
constexpr uint32_t kObjTypePartition = 32;
constexpr uint32_t kObjTypeVolumeSet = 33;
constexpr uint32_t kObjTypeMirror = 34;
constexpr uint32_t kObjTypeEmptySpace = 37;
constexpr uint32_t kObjTypeRaid = 40;
