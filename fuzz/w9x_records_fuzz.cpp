// Feeds VxD answers to the Windows 9x record readers: the first byte
// chooses the record (IOS device record, BIOS drive parameters, device-node
// configuration), the rest is the answer as the VxD would give it. A device
// record that reads is also turned into the infos of a new drive.
#include <cstddef>
#include <cstdint>

#include "engine/drives/computer_w9x.h"
#include "engine/drives/w9x_records.h"
#include "engine/objects/dyn_infos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t* answer = data + 1;
    const uint32_t length = uint32_t(size - 1 > 4096 ? 4096 : size - 1);
    switch (data[0] % 3) {
    case 0: {
        IosDeviceRecord record;
        if (ParseIosDeviceRecord(answer, length, &record)) {
            IosDriveKind(record);
            IosBusToEngineBus(record.bus);
            if (IRInfosRW* infos = CreateDynInfos()) {
                FillIosDeviceInfos(record, infos);
                infos->Release();
            }
        }
        break;
    }
    case 1: {
        Int13DriveParams params;
        ParseInt13DriveParams(answer, length, &params);
        break;
    }
    default: {
        DevNodeConfig config;
        if (ParseDevNodeConfig(answer, length, &config)) IdeChannelOfPort(config.firstPort);
        break;
    }
    }
    return 0;
}
