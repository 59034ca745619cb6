// The VxD's error codes with the ids of their engine texts, and the Win32
// errors whose texts describe the DOS disk errors 0 to 12.
#include "engine/drives/w9x_device_calls.h"

const IosErrorEntry kIosErrorTable[] = {
    {0xD0573901, 46081}, {0xD0573902, 46082}, {0xD0573903, 46083}, {0xD0573904, 46084}, {0xD0573905, 46085},
    {0xD0573906, 46086}, {0xD0573907, 46087}, {0xD0573908, 46088}, {0xD0573909, 46089}, {0xD057390A, 46090},
    {0xD057390B, 46091}, {0xD057390C, 46092}, {0xD057390D, 46093}, {0xD057390E, 46094}, {0xD057390F, 46095},
    {0xD0573910, 46096}, {0xD0573911, 46097}, {0xD0573912, 46098}, {0xD0573913, 46099}, {0xD0573914, 46100},
    {0xD0573915, 46101}, {0xD0573916, 46102}, {0xD0573917, 46103},
};
const uint32_t kIosErrorTableCount = sizeof kIosErrorTable / sizeof kIosErrorTable[0];

// Indexed by the low byte of the DOS error.
const uint32_t kDosDiskErrorTable[] = {19, 20, 21, 22, 23, 24, 25, 1785, 27, 28, 29, 30, 31};
const uint32_t kDosDiskErrorTableCount = sizeof kDosDiskErrorTable / sizeof kDosDiskErrorTable[0];
