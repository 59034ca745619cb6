// The checks of the Outlook Express store, Outlook folder and WinHelp rows.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/filetypes/formats/outlook_express.h"
#include "engine/filetypes/formats/outlook_folder.h"
#include "engine/filetypes/formats/winhelp.h"
#include "format_cases.h"

namespace {

using namespace format_cases;

Bytes Signed(const Bytes& signature, uint32_t seed = 43)
{
    Bytes b = RandomBytes(600, seed);
    std::copy(signature.begin(), signature.end(), b.begin());
    return b;
}

Bytes HelpHeader(uint32_t directory, uint32_t freeList, uint32_t size, uint32_t firstReserved = 0x2F0,
                 uint32_t firstUsed = 0x2E0)
{
    Bytes b = Signed({0x3F, 0x5F, 0x03, 0x00});
    Put32(b, 4, directory);
    Put32(b, 8, freeList);
    Put32(b, 12, size);
    Put32(b, 16, firstReserved);
    Put32(b, 20, firstUsed);
    b[24] = 0x04;
    return b;
}

// Help compilers write the directory after the internal files, the free
// list empty (all ones) or at a block inside the file.
TEST(WinHelpCheck, ADirectoryAndFreeListInsideTheStatedSize)
{
    const SizedHeadCase cases[] = {
        {"an empty free list", HelpHeader(0x6A3C, 0xFFFFFFFF, 0x7B61), true, 0x7B61},
        {"a free block", HelpHeader(0x1E2F0, 0x400, 0x21100), true, 0x21100},
        {"random bytes", Signed({0x3F, 0x5F, 0x03, 0x00}, 9), false},
        {"the directory in the header", HelpHeader(8, 0xFFFFFFFF, 0x7B61), false},
        {"the directory past the size", HelpHeader(0x7B60, 0xFFFFFFFF, 0x7B61), false},
        {"a free block past the size", HelpHeader(0x6A3C, 0x7B61, 0x7B61), false},
        {"a first file using more than it reserves", HelpHeader(0x6A3C, 0xFFFFFFFF, 0x7B61, 0x2F0, 0x2F0), false},
        {"a first file past the size", HelpHeader(0x6A3C, 0xFFFFFFFF, 0x7B61, 0x8000, 0x100), false},
        {"a size of 300 MB", HelpHeader(0x6A3C, 0xFFFFFFFF, 300000000), false},
        {"a cut header", Cut(HelpHeader(0x6A3C, 0xFFFFFFFF, 0x7B61), 20), false},
    };
    ExpectHeadChecksAndSizes(CheckWinHelpHeader, cases);
}

const Bytes kRest = {0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};

Bytes Store(const Bytes& kind, const Bytes& rest = kRest)
{
    Bytes head = {0xCF, 0xAD, 0x12, 0xFE};
    head.insert(head.end(), kind.begin(), kind.end());
    head.insert(head.end(), rest.begin(), rest.end());
    return Signed(head);
}

TEST(OutlookExpressCheck, TheClassOfAStoresKind)
{
    const HeadCase cases[] = {
        {"a message store", Store({0xC5, 0xFD, 0x74, 0x6F}), true},
        {"the folder list", Store({0xC6, 0xFD, 0x74, 0x6F}), true},
        {"POP3 UIDLs", Store({0xC7, 0xFD, 0x74, 0x6F}), true},
        {"an offline store", Store({0x30, 0x9D, 0xFE, 0x26}, {}), true},
        {"random bytes", Signed({0xCF, 0xAD, 0x12, 0xFE}, 9), false},
        {"another class", Store({0xC8, 0xFD, 0x74, 0x6F}), false},
        {"a message class cut short", Store({0xC5, 0xFD, 0x74, 0x6F}, {0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4F}), false},
        {"a cut header", Cut(Store({0xC5, 0xFD, 0x74, 0x6F}), 16), false},
    };
    ExpectHeadChecks(CheckOutlookExpressStore, cases);
}

Bytes Folder(const char* client, uint32_t version)
{
    Bytes b = Signed({'!', 'B', 'D', 'N'});
    std::memcpy(b.data() + 8, client, 2);
    Put16(b, 10, version);
    return b;
}

// Outlook 97-2002 (ANSI, 14 and 15), 2003 and later (Unicode, 23), offline
// folders with 4 KiB pages (36).
TEST(OutlookFolderCheck, AClientAndAVersionOfTheFormat)
{
    const HeadCase cases[] = {
        {"an ANSI personal folder", Folder("SM", 14), true},
        {"an ANSI folder, version 15", Folder("SM", 15), true},
        {"a Unicode personal folder", Folder("SM", 23), true},
        {"an offline folder", Folder("SO", 36), true},
        {"random bytes", Signed({'!', 'B', 'D', 'N'}, 9), false},
        {"another client", Folder("SA", 23), false},
        {"version 16", Folder("SM", 16), false},
        {"version 200", Folder("SO", 200), false},
        {"a cut header", Cut(Folder("SM", 23), 10), false},
    };
    ExpectHeadChecks(CheckOutlookFolderHeader, cases);
}

}  // namespace
