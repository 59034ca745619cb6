/*
 * Checks how a product's identity decides where its settings are kept and whether changes are
 * written back. The first tests call the functions for locations, product codes, store layers and
 * names directly. The fixture tests share one global context: SetUp resets it over a scratch
 * registry and a private program folder, SetProductInfo gives it an identity, and the first
 * GetConfigCore or GetEngineConfig call opens the store and fixes that identity. Marker files and
 * pretended system data therefore have to be in place before that call.
 */
#include "engine/objects/product_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/objects/cfg_storage_encoding.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/tests/cfg_test_env.h"
#include "engine/runtime/os_info.h"
#include "engine/runtime/time_calendar.h"

namespace {

using cfg_test::Bytes;
using cfg_test::ReadFileBytes;
using cfg_test::Wide;
using cfg_test::WriteFileBytes;

// The last part joins product code and product id, four hex digits each: code 0 and id 138, which
// is 0x8A.
constexpr const char* kMainKey = "SOFTWARE\\Vellmarch\\Quillkeep\\0000008A";
constexpr uint32_t kMainFlags = kProductX64 | kProductQtUi;

std::string Location(uint32_t code, uint32_t productCode, uint16_t productId)
{
    // If a length came back without any text being written, "untouched" would show up in the
    // failure message.
    char buffer[128] = "untouched";
    if (GetConfigLocation(code, productCode, productId, buffer, sizeof buffer) == 0) return "<none>";
    return buffer;
}

TEST(ConfigLocationTest, NamesKeysAndFilesPerProduct)
{
    // The code selects the kind of location: 1 the product's own key, 2 its defaults key, 17 a
    // file name and 20 the portable marker. Product code 0x400 with id 138 gives 0400008A. Code 20
    // has a name for 159 but none for 160.
    const struct {
        uint32_t code;
        uint32_t productCode;
        uint16_t productId;
        const char* expected;
    } cases[] = {
        {1, 0, 138, "SOFTWARE\\Vellmarch\\Quillkeep\\0000008A"},
        {1, 0x400, 138, "SOFTWARE\\Vellmarch\\Quillkeep\\0400008A"},
        {1, 3, 128, "SOFTWARE\\Vellmarch\\Quillkeep\\00030080"},
        {2, 0, 138, "SOFTWARE\\Vellmarch\\Quillkeep\\Default"},
        {1, 0, 133, "SOFTWARE\\Vellmarch\\QuillkeepAgent\\00000085"},
        {2, 0, 133, "SOFTWARE\\Vellmarch\\QuillkeepAgent\\Default"},
        {17, 0, 138, "qm.cfg"},
        {17, 0, 133, "qma.cfg"},
        {20, 0, 159, "oportable.rec"},
        {1, 0, 200, "<none>"},  // no location for this product
        {1, 0, 127, "<none>"},
        {20, 0, 160, "<none>"},
        {3, 0, 138, "<none>"},  // no such code
    };
    for (const auto& c : cases)
        EXPECT_EQ(Location(c.code, c.productCode, c.productId), c.expected) << c.code << " " << c.productId;

    char small[5];
    // The result is the full length even when the text is cut, so a result not below the buffer
    // size reveals the cut. A null buffer or a size of 0 gives 0, the same answer as no location.
    EXPECT_EQ(GetConfigLocation(17, 0, 138, small, sizeof small), 6u);  // the whole length
    EXPECT_STREQ(small, "qm.c");
    EXPECT_EQ(GetConfigLocation(17, 0, 138, nullptr, 10), 0u);
    EXPECT_EQ(GetConfigLocation(17, 0, 138, small, 0), 0u);
}

TEST(ProductCodeTest, PacksVariantAndCdBit)
{
    // The variant fills the low byte and the CD flag becomes bit 0x400; the other flags of the
    // main program leave no trace in the code.
    EXPECT_EQ(PackProductCode(kMainFlags, 0), 0);
    EXPECT_EQ(PackProductCode(kProductCd | kMainFlags, 0), 0x400);
    EXPECT_EQ(PackProductCode(kProductCd, 7), 0x407);
    bool cd = false;
    uint8_t variant = 0;
    UnpackProductCode(0x407, &cd, &variant);
    EXPECT_TRUE(cd);
    EXPECT_EQ(variant, 7);
    // Reuses both variables, so this also proves that cd is written back to false and not just set
    // when the bit is present.
    UnpackProductCode(0x12, &cd, &variant);
    EXPECT_FALSE(cd);
    EXPECT_EQ(variant, 0x12);
}

TEST(OpenConfigStoreTest, BuildsTheLayersOfAProduct)
{
    // The caller owns the returned store, hence the unique_ptr.
    std::unique_ptr<CACfgCore> store(OpenConfigStore(0, 138, 0));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetStorageCount(), 3u);
    EXPECT_EQ(store->GetFlags(), kCfgRegistry | kCfgUserLayer | kCfgMachineLayer);
    // This test has no scratch registry beneath it, so saving is switched off to keep the stores
    // from writing.
    store->SetNoSave(true);

    // The agent's machine key is a user layer too.
    std::unique_ptr<CACfgCore> agent(OpenConfigStore(0, 133, kCfgStoreMachineIsUser));
    ASSERT_NE(agent, nullptr);
    // The flag changes the role of the machine layer, not the number of layers.
    EXPECT_EQ(agent->GetStorageCount(), 3u);
    agent->SetNoSave(true);

    std::unique_ptr<CACfgCore> file(OpenConfigStore(0, 138, kCfgStoreFile));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetStorageCount(), 1u);
    EXPECT_EQ(file->GetFlags(), kCfgEmergencyFileFlags);
    file->SetNoSave(true);

    // Product 200 has no location, so there is nothing to open.
    EXPECT_EQ(OpenConfigStore(0, 200, 0), nullptr);
}

TEST(ProductNameTest, NamesTheMainProgramAndCachesTheWideText)
{
    // The inner fields have the order of SetProductInfo's arguments: build date, flags, variant,
    // product id.
    const SProductRecord main{kProductRecordKind, {0, kMainFlags, 0, kProductIdMain}};
    char name[64];
    ASSERT_TRUE(FormatProductName(&main, name, sizeof name));
    EXPECT_STREQ(name, "Vellmarch Quillmend");
    char small[6];
    // A cut name still counts as success, with five characters and the terminator in six bytes.
    ASSERT_TRUE(FormatProductName(&main, small, sizeof small));
    EXPECT_STREQ(small, "Vellm");

    // Another product id, or the emergency flag on the main one, gives the general name "Product".
    const SProductRecord other{kProductRecordKind, {0, kMainFlags, 0, kProductIdDefault}};
    ASSERT_TRUE(FormatProductName(&other, name, sizeof name));
    EXPECT_STREQ(name, "Product");
    const SProductRecord emergency{kProductRecordKind, {0, kMainFlags | kProductEmergency, 0, kProductIdMain}};
    ASSERT_TRUE(FormatProductName(&emergency, name, sizeof name));
    EXPECT_STREQ(name, "Product");
    EXPECT_FALSE(FormatProductName(nullptr, name, sizeof name));
    // A size of 0 leaves no room even for the terminator and is refused.
    EXPECT_FALSE(FormatProductName(&main, name, 0));

    const char16_t* wide = GetProductName(&main);
    EXPECT_EQ(std::u16string(wide), u"Vellmarch Quillmend");
    // Compares addresses, not texts: a second call must return the same buffer, which the caller
    // does not own.
    EXPECT_EQ(GetProductName(&main), wide);  // the cached copy
    EXPECT_EQ(std::u16string(GetProductName(nullptr)), u"");
}

// A fresh product context over a private registry, with a program folder
// of the test's own.
class ProductContextTest : public cfg_test::ScratchRegistry {
protected:
    void SetUp() override
    {
        // The base goes first because `folder`, used below, comes from it.
        ScratchRegistry::SetUp();
        ResetProductContextForTest();
        programFolder = folder + "/bin/";
        std::filesystem::create_directories(programFolder);
        const std::u16string wide = Wide(programFolder);
        SetProgramFolderForTest(wide.c_str());
    }
    void TearDown() override
    {
        // Goes first so that the store's last flush still meets the scratch registry and the
        // test's folder.
        ResetProductContextForTest();
        SetProgramFolderForTest(nullptr);
        SetOsInfoForTest(nullptr);
        ScratchRegistry::TearDown();
    }

    // Has to run before the store is opened, since SetProductInfo fails afterwards. The ASSERT
    // leaves just this helper, not the calling test.
    void UseMainProgram(uint32_t extraFlags = 0)
    {
        ASSERT_TRUE(
            SetProductInfo(uint32_t(ParseBuildDate("Jan 15 2024")), kMainFlags | extraFlags, 0, kProductIdMain));
    }

    // Writes the portable marker beside the program, sealed as the store
    // expects it.
    std::string WriteMarker(const std::string& image)
    {
        CCfgChecksumEncoding encoding;
        uint32_t length = 0;
        // The first pass has no output buffer and just asks for the sealed length; the second
        // fills a string of that size.
        EXPECT_TRUE(encoding.Transform(kCfgEncode, image.data(), uint32_t(image.size()), nullptr, &length));
        std::string sealed(length, '\0');
        EXPECT_TRUE(encoding.Transform(kCfgEncode, image.data(), uint32_t(image.size()), sealed.data(), &length));
        // The name GetConfigLocation gives for code 20.
        const std::string path = programFolder + "oportable.rec";
        WriteFileBytes(path, sealed);
        return path;
    }

    void PretendPreInstallation()
    {
        // The layer keeps the pointer until TearDown: the record lives in the fixture.
        osInfo = GetOsInfo();
        // Starts from the current system record and changes just the two fields that make it look
        // like a pre-installation environment.
        osInfo.isNT = 1;
        osInfo.noSetupBootDir = 1;
        SetOsInfoForTest(&osInfo);
    }

    std::string programFolder;
    SOsInfo osInfo{};
};

TEST_F(ProductContextTest, StartsWithTheDefaultIdentity)
{
    const SProductInfo info = GetProductInfo();
    EXPECT_EQ(info.productId, kProductIdDefault);
    EXPECT_EQ(info.flags, kProductX64);
    EXPECT_EQ(info.variant, 0);
    // The two spaces follow the format of __DATE__, which pads a one-digit day.
    EXPECT_EQ(info.buildDate, uint32_t(ParseBuildDate("Nov  7 2012")));
    EXPECT_EQ(GetProductContext().productCode.load(), 0u);
}

TEST_F(ProductContextTest, TheIdentityIsFixedOnceTheStoreIsOpen)
{
    ASSERT_TRUE(SetProductInfo(1, kMainFlags | kProductCd, 3, kProductIdMain));
    // CD bit 0x400 plus variant 3.
    EXPECT_EQ(GetProductContext().productCode.load(), 0x403u);
    // Replaces the first identity completely, which works because no store is open yet.
    UseMainProgram();
    EXPECT_EQ(GetProductId(), kProductIdMain);
    EXPECT_EQ(GetProductFlags(), kMainFlags);
    ASSERT_NE(GetEngineConfig(), nullptr);
    // Refused now that the store is open; the lines below check that neither the id nor the build
    // date changed.
    EXPECT_FALSE(SetProductInfo(1, 0, 0, 129));
    EXPECT_EQ(GetProductId(), kProductIdMain);
    EXPECT_EQ(GetBuildDate(), uint32_t(ParseBuildDate("Jan 15 2024")));
}

TEST_F(ProductContextTest, ValuesLandInTheProductKeyAndDefaultsComeFromTheMachine)
{
    UseMainProgram();
    CACfgCore* store = GetConfigCore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(GetConfigCore(), store);  // opened once
    EXPECT_FALSE(store->GetNoSave());
    ASSERT_TRUE(CfgSetInt(store, "answer", 42, kCfgUserMask));
    DWORD type = 0;
    Bytes data;
    ASSERT_TRUE(QueryUser(kMainKey, "answer", &type, &data));
    EXPECT_EQ(type, REG_DWORD);
    // REG_DWORD data is little-endian, so 42 comes first.
    EXPECT_EQ(data, (Bytes{42, 0, 0, 0}));

    // A machine-wide default of the product, asked for with the machine
    // layer in the mask.
    HKEY key = nullptr;
    // The key is created after the store was opened and is still found below, so the machine layer
    // is not a copy made at opening time.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vellmarch\\Quillkeep\\Default", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const uint8_t seven[4] = {7, 0, 0, 0};
    ASSERT_EQ(RegSetValueExA(key, "shared", 0, REG_DWORD, seven, 4), ERROR_SUCCESS);
    RegCloseKey(key);
    // Without the machine layer in the mask the lookup misses the value and returns the default
    // passed in, 0.
    EXPECT_EQ(CfgGetInt(store, "shared", 0, kCfgUserMask), 0u);
    EXPECT_EQ(CfgGetInt(store, "shared", 0, kCfgUserMask | kCfgMachineLayer), 7u);
}

TEST_F(ProductContextTest, APortableMarkerSwitchesTheStoreAndNothingIsSaved)
{
    // Written before the first GetEngineConfig call, which is when the marker is looked for.
    const std::string marker = WriteMarker("io_tries=7\nselected_lang_id=de\n");
    const std::string before = ReadFileBytes(marker);
    UseMainProgram();
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    // Opening the store added this flag; UseMainProgram did not set it.
    EXPECT_NE(GetProductFlags() & kProductPortable, 0u);
    EXPECT_TRUE(GetConfigCore()->GetNoSave());
    EXPECT_EQ(config->ioTries.load(), 7u);
    char lang[8];
    config->GetBlob(ConfigBlob::SelectedLangId, lang, sizeof lang);
    EXPECT_STREQ(lang, "de");

    config->ioTries.store(9);
    // Answers true although no file is written, so the result does not tell whether anything was
    // stored.
    EXPECT_TRUE(config->Save());  // changes the values in memory only
    EXPECT_EQ(CfgGetInt(GetConfigCore(), "io_tries", 0, kCfgUserMask), 9u);
    ResetProductContextForTest();  // the store's last flush at exit
    EXPECT_EQ(ReadFileBytes(marker), before);
    // The values must not end up in the registry key of the installed product either.
    EXPECT_FALSE(UserKeyExists(kMainKey));
}

TEST_F(ProductContextTest, AMarkerMarkedForPreInstallationOrNotSealedIsIgnored)
{
    // The empty string stands for the second case, a marker written as plain text.
    for (const std::string& image : {std::string("winpe=1\nio_tries=7\n"), std::string()}) {
        // Without a reset the second round would find the first round's store still open and
        // SetProductInfo would fail.
        ResetProductContextForTest();
        if (image.empty())
            WriteFileBytes(programFolder + "oportable.rec", "io_tries=7\n");  // plain: does not decode
        else
            WriteMarker(image);
        UseMainProgram();
        CRConfig* config = GetEngineConfig();
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(GetProductFlags() & kProductPortable, 0u);
        EXPECT_FALSE(GetConfigCore()->GetNoSave());
        // 2 is the default; 7 would mean the marker had been read.
        EXPECT_EQ(config->ioTries.load(), 2u);
    }
}

TEST_F(ProductContextTest, NoMarkerIsLookedForInAPreInstallationEnvironment)
{
    // This marker is valid, so just the pretended environment can be the reason for ignoring it.
    WriteMarker("io_tries=7\n");
    PretendPreInstallation();
    UseMainProgram();
    EXPECT_EQ(GetEngineConfig()->ioTries.load(), 2u);
    EXPECT_EQ(GetProductFlags() & kProductPortable, 0u);
}

TEST_F(ProductContextTest, TheEmergencyVariantUsesItsFileAndNeverSaves)
{
    WriteMarker("io_tries=7\n");
    UseMainProgram(kProductEmergency);
    CACfgCore* store = GetConfigCore();
    ASSERT_NE(store, nullptr);
    // Same flags as a store opened with kCfgStoreFile.
    EXPECT_EQ(store->GetFlags(), kCfgEmergencyFileFlags);
    EXPECT_TRUE(store->GetNoSave());
    EXPECT_EQ(GetEngineConfig()->ioTries.load(), 2u);  // the marker was not looked for
}

TEST_F(ProductContextTest, AReadOnlyConfigurationIsNotSaved)
{
    UseMainProgram(kProductReadOnlyConfig);
    CRConfig* config = GetEngineConfig();
    config->ioTries.store(5);
    // Saving reports success here and simply leaves the key uncreated, unlike the product without
    // a location below.
    EXPECT_TRUE(config->Save());
    EXPECT_FALSE(UserKeyExists(kMainKey));
}

TEST_F(ProductContextTest, AProductWithoutLocationHasNoStore)
{
    // The identity is accepted although the product has no location; that shows when the store is
    // opened.
    ASSERT_TRUE(SetProductInfo(0, kMainFlags, 0, 200));
    EXPECT_EQ(GetConfigCore(), nullptr);
    CRConfig* config = GetEngineConfig();
    // The configuration object exists even without a store and holds the defaults, so callers can
    // read from it.
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->ioTries.load(), 2u);
    EXPECT_FALSE(config->Save());
    EXPECT_EQ(GetConfigCore(), nullptr);  // not tried again
    // A failed opening fixes the identity just as a successful one does.
    EXPECT_FALSE(SetProductInfo(0, kMainFlags, 0, kProductIdMain));
}

}  // namespace
