// A file type of the user's own, with a begin and an end signature, found by
// the wizard's detailed scan of a disk image: the find ends where its end
// signature ends, not at the disk's end. The type reaches the engine as the
// settings dialog gives it (the user file-type file named by its parameter
// and registered), and the image is opened and scanned through the wizard's
// own pages.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "engine/scan/file_type_array.h"
#include "engine/scan/rec_filetype.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_properties.h"
#include "gui/fsview/user_file_type_registrar.h"
#include "gui/wizard/tests/road_wizard_fixture.h"

namespace {

constexpr uint32_t kUserTypeId = 50001u | 0x80000000u;

class RoadUserType : public road::WizardRoad {
protected:
    void TearDown() override
    {
        ResetUserFileTypes();
        road::WizardRoad::TearDown();
    }
};

// The finds of the type on the scanned disk: (position, length).
std::vector<std::pair<int64_t, int64_t>> findsOf(int drive, uint32_t typeId)
{
    std::vector<std::pair<int64_t, int64_t>> finds;
    if_ptr<IRScanItems> items;
    items.attach(driveContainerOf(CDriveHandle(drive)));
    CScanGroupInt* group = items ? items->FindGroup(kFileTypeGroupId) : nullptr;
    if (group == nullptr) return finds;
    for (uint32_t i = 0; i < group->GetCount(); ++i) {
        uint8_t info[kFileTypeInfoSize];
        if (!group->GetItemInfo(i, CBufRef(info, sizeof info))) continue;
        uint32_t type = 0;
        std::memcpy(&type, info, 4);
        if (type == typeId) finds.emplace_back(group->GetItemOffset(i), group->GetItemSize(i));
    }
    return finds;
}

TEST_F(RoadUserType, TheDetailedScanEndsAUserTypesFindAtItsEndSignature)
{
    // The type as the editor saves it: both signatures at offset 0.
    const QString types = folder + "/types.xml";
    {
        QFile file(types);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<FileTypeList version="2.0">
 <FileType id="50001" group="Mine" description="Quill signature" extension="qms" features="">
  <Begin combine="AND"><Signature>QMSIG1</Signature></Begin>
  <End combine="AND"><Signature>QMEND9</Signature></End>
 </FileType>
</FileTypeList>
)");
    }
    CParamStore::instance().setString(kUserFileTypesFileParam, types);
    ASSERT_TRUE(registerUserFileTypesFromParameters());

    // A 16 MiB disk of random bytes holding files of the type: 5,012
    // bytes at 1 MiB (its end signature inside a sector, random bytes
    // after it) and 4,610 bytes at 3 MiB (its end signature across two
    // sectors).
    std::mt19937 random(116);
    std::vector<char> disk(16u << 20);
    for (char& b : disk) b = char(random());
    const std::vector<std::pair<int64_t, int64_t>> planted = {{1 << 20, 5012}, {3 << 20, 4610}};
    for (const auto& [at, size] : planted) {
        std::vector<char> file(static_cast<size_t>(size));
        for (char& b : file) b = char(random() % 200 + 20);
        std::memcpy(file.data(), "QMSIG1", 6);
        std::memcpy(file.data() + file.size() - 6, "QMEND9", 6);
        std::memcpy(disk.data() + at, file.data(), file.size());
    }
    const QString image = folder + "/user-type.img";
    {
        QFile out(image);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(disk.data(), qint64(disk.size())), qint64(disk.size()));
    }

    makeWizard();
    openImage(image);
    wizard->next();
    auto* action = current<CActionPage>();
    ASSERT_NE(action, nullptr);
    action->detailedChoice()->click();
    wizard->next();
    ASSERT_NE(current<CScanPage>(), nullptr);
    waitForTask();
    shotPrefix = "user-type-";
    shoot("CScanPage");
    const std::vector<std::pair<int64_t, int64_t>> finds =
        findsOf(preferredEqualDrive(wizard->currentDrive()), kUserTypeId);
    EXPECT_EQ(finds, planted);
    // Mark Files lists the finds with their sizes.
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
    }
    waitForTask();
    // The user type's group opened: its two files and their sizes.
    CFilesPage* files = current<CFilesPage>();
    ASSERT_NE(files, nullptr);
    CFileTreeModel* tree = files->fileManagerTab()->treeModel();
    const QModelIndexList groups = tree->match(tree->index(0, 0), Qt::DisplayRole, QStringLiteral("Quill signature"), 1,
                                               Qt::MatchRecursive | Qt::MatchExactly);
    ASSERT_EQ(groups.size(), 1);
    files->fileManagerTab()->treeView()->setCurrentIndex(groups[0]);
    waitForTask();
    shoot("CFilesPage");

    // Recovered: each find written as itself, no byte past its end, under
    // "Extra Found Files" as the README names the finds' folder.
    markRoot();
    wizard->next();
    const QString out = folder + "/out";
    recoverInto(out);
    std::map<QString, qint64> sizes;
    for (const auto& [path, sha] : road::hashedFilesUnder(out))
        if (path.startsWith(QStringLiteral("Extra Found Files/Quill signature/")))
            sizes[path] = QFileInfo(out + "/" + path).size();
    EXPECT_EQ(sizes, (std::map<QString, qint64>{{QStringLiteral("Extra Found Files/Quill signature/0.qms"), 5012},
                                                {QStringLiteral("Extra Found Files/Quill signature/1.qms"), 4610}}));
}

}  // namespace
