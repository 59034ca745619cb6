// The whole road through the wizard's real windows, on the road disk of the
// fixture script (a FAT32 and an NTFS partition, the partition table
// zeroed): open the image on Select Disk through the program's file dialog,
// a detailed scan, the NTFS file system picked on Select Found Disk, the
// root checked on Mark Files, a fresh output folder, and the summary. Then
// the FAT file system with forensic mode on, whose deleted file comes back
// too and whose audit rows carry the MD5 of each file written; a fast
// search of the FAT partition of the same disk with its table intact; and
// the ".scn" the wizard saves at exit, which quillrecover loads. Each run's
// files equal what quillrecover recovers from the same image, by path below
// the file system's root and SHA-256; the image never changes.
//
// RoadWizard runs on the offscreen platform with the normal tests;
// RoadWizardXvfb runs the same road on a real X server and also takes whole
// screens (ImageMagick's import).
#include <gtest/gtest.h>

#include <QFile>

#include <map>

#include "gui/wizard/tests/road_wizard_fixture.h"

namespace {

using road::kEnableForensicMode;

class RoadWizard : public road::WizardRoad {
protected:
    void road();
    void fastSearch();
};

// The audit rows of files: the path written -> MD5.
std::map<QString, QString> auditRows(const QString& path)
{
    QFile file(path);
    std::map<QString, QString> rows;
    if (!file.open(QIODevice::ReadOnly)) return rows;
    bool inRows = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split("\r\n")) {
        if (line.startsWith("Source drive:Sector")) {
            inRows = true;
            continue;
        }
        if (!inRows) continue;
        if (line.isEmpty()) {
            inRows = false;
            continue;
        }
        const QStringList cells = line.split('\t');
        if (cells.size() != 4) continue;
        // Folders have rows too, without a digest.
        const QString md5 = cells[2].trimmed();
        if (md5.isEmpty()) continue;
        rows[cells[3]] = md5;
    }
    return rows;
}

QString md5sumOf(const QString& path)
{
    const std::string out = scan_tests::RunTool("md5sum " + road::quoted(path));
    return QString::fromStdString(out.substr(0, 32));
}

void RoadWizard::road()
{
    REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3", "sha256sum", "md5sum");
    if (xvfb()) REQUIRE_TOOLS("import");
    road::RoadDisk disk;
    ASSERT_TRUE(disk.make());
    const QByteArray imageSha = road::sha256Of(disk.image);
    const QByteArray intactSha = road::sha256Of(disk.intact);
    const road::ManifestFile* gone = nullptr;
    for (const road::ManifestFile& file : disk.files)
        if (file.deleted) gone = &file;
    ASSERT_NE(gone, nullptr);

    makeWizard();
    // Select Disk.
    openImage(disk.image);
    shoot("CDrivesPage");
    wizard->next();
    // Select Action: a detailed scan.
    auto* action = current<CActionPage>();
    ASSERT_NE(action, nullptr);
    action->detailedChoice()->click();
    shoot("CActionPage");
    wizard->next();
    // Detailed Scan, to its end.
    ASSERT_NE(current<CScanPage>(), nullptr);
    waitForTask();
    shoot("CScanPage");
    wizard->next();
    // Select Found Disk: both file systems.
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    const int ntfsDrive = foundDrive(0x10, 0x10);
    const int fatDrive = foundDrive(0x20, 0x23);
    ASSERT_GE(ntfsDrive, 0);
    ASSERT_GE(fatDrive, 0);
    pickFound(ntfsDrive);
    shoot("CRecognizedPage");
    wizard->next();

    // NTFS: everything, into a fresh folder.
    markRoot();
    shoot("CFilesPage");
    wizard->next();
    const QString ntfsOut = folder + "/out-ntfs";
    recoverInto(ntfsOut);
    const road::HashedSet ntfs = belowRoot(ntfsOut);
    expectSummary(ntfs.size());
    shoot("CRecoverProgressPage");
    // The driver's detailed scan, once for both file systems.
    const road::DriverSets driver = road::quillrecoverEachFs("--scan", disk.image, folder + "/driver");
    EXPECT_EQ(road::differencesBeyondDriverFinds(ntfs, driver.ntfs), "") << "the wizard (+) against quillrecover (-)";
    for (const auto& [path, sha] : disk.set("ntfs", false)) {
        const auto found = ntfs.find(path);
        EXPECT_TRUE(found != ntfs.end() && found->second == sha) << "manifest file " << path.toStdString();
    }

    // FAT with forensic mode: Finish to Mark Files, Back to Select Found
    // Disk, the FAT file system.
    CParamStore::instance().setBool(kEnableForensicMode, true);
    ASSERT_NE(current<CRecoverProgressPage>(), nullptr);
    ASSERT_FALSE(current<CRecoverProgressPage>()->validatePage());
    ASSERT_NE(current<CFilesPage>(), nullptr);
    wizard->back();
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    pickFound(fatDrive);
    wizard->next();
    markRoot();
    wizard->next();
    const QString fatOut = folder + "/out-fat";
    const QString audit = folder + "/audit/road.log";
    ASSERT_TRUE(QDir().mkpath(folder + "/audit"));
    recoverInto(fatOut, audit);
    const road::HashedSet fat = belowRoot(fatOut);
    expectSummary(fat.size());
    shoot("summary");
    EXPECT_EQ(road::differencesBeyondDriverFinds(fat, driver.fat), "") << "the wizard (+) against quillrecover (-)";
    for (const auto& [path, sha] : disk.set("fat", false)) {
        const auto found = fat.find(path);
        EXPECT_TRUE(found != fat.end() && found->second == sha) << "manifest file " << path.toStdString();
    }
    const QString deletedAs = road::findBySha(fat, gone->sha);
    EXPECT_TRUE(deletedAs.startsWith("Archive/")) << "the deleted file comes back: " << deletedAs.toStdString();
    // The audit rows: one per file written, by the path written, with its
    // md5sum.
    forensicLog().flush();
    const std::map<QString, QString> rows = auditRows(folder + "/audit/road.00001.log");
    EXPECT_EQ(rows.size(), fat.size());
    for (const auto& [full, sha] : road::hashedFilesUnder(fatOut)) {
        const QString written = fatOut + "/" + full;
        const auto row = rows.find(written);
        ASSERT_TRUE(row != rows.end()) << "no audit row for " << written.toStdString();
        EXPECT_EQ(row->second.toStdString(), md5sumOf(written).toStdString()) << written.toStdString();
    }

    // Exit: the scan information is saved through the save dialog.
    CParamStore::instance().setBool(kEnableForensicMode, false);
    const QString scn = folder + "/road.scn";
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("Do you want to save the scan information", QMessageBox::Yes);
        const auto save = [scn](QWidget* shown) {
            auto* dialog = qobject_cast<QFileDialog*>(shown);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(scn);
            static_cast<QDialog*>(dialog)->accept();
        };
        recovery_testing::whileModal("QFileDialog", save, [this] { return wizard->close(); });
    }
    ASSERT_TRUE(QFile::exists(scn));
    const road::DriverSets loaded =
        road::quillrecoverEachFs("--load-scn " + road::quoted(scn), disk.image, folder + "/driver-scn");
    EXPECT_EQ(road::differencesBeyondDriverFinds(ntfs, loaded.ntfs), "") << "the saved scan recovers the same NTFS set";
    EXPECT_EQ(road::differencesBeyondDriverFinds(fat, loaded.fat), "") << "and the same FAT set";

    EXPECT_EQ(road::sha256Of(disk.image), imageSha) << "the source is never written";
    EXPECT_EQ(road::sha256Of(disk.intact), intactSha);
}

// A fast search of the FAT partition on the disk whose table is intact.
void RoadWizard::fastSearch()
{
    REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3", "sha256sum");
    road::RoadDisk disk;
    ASSERT_TRUE(disk.make());
    const QByteArray intactSha = road::sha256Of(disk.intact);
    shotPrefix = "fast-search-";
    makeWizard();
    openImage(disk.intact);
    auto* drives = current<CDrivesPage>();
    ASSERT_NE(drives, nullptr);
    int partition = -1;
    for (uint32_t i = 0; i < array->GetCount() && partition < 0; ++i) {
        const uint32_t type = driveDword(CDriveHandle(int(i)), DI_FS_TYPE, 0);
        if (type >= 0x20 && type <= 0x23 && drives->treeModel()->indexFor(int(i)).isValid()) partition = int(i);
    }
    ASSERT_GE(partition, 0) << "the FAT partition is listed";
    drives->treeView()->setCurrentIndex(drives->treeModel()->indexFor(partition));
    ASSERT_TRUE(drives->isComplete());
    wizard->next();
    auto* action = current<CActionPage>();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->fastChoice()->isEnabled());
    action->fastChoice()->click();
    wizard->next();
    markRoot();
    wizard->next();
    const QString out = folder + "/out-fast";
    recoverInto(out);
    const road::HashedSet fast = belowRoot(out);
    expectSummary(fast.size());
    const road::HashedSet driver = road::quillrecover("--fs fat", disk.intact, folder + "/driver-fast");
    EXPECT_EQ(road::differencesBeyondDriverFinds(fast, driver), "") << "the wizard (+) against quillrecover (-)";
    for (const auto& [path, sha] : disk.set("fat", false)) {
        const auto found = fast.find(path);
        EXPECT_TRUE(found != fast.end() && found->second == sha) << "manifest file " << path.toStdString();
    }
    EXPECT_EQ(road::sha256Of(disk.intact), intactSha);
}

TEST_F(RoadWizard, FromADiskImageToRecoveredFiles) { road(); }
TEST_F(RoadWizard, FastSearchOfTheIntactDisk) { fastSearch(); }

class RoadWizardXvfb : public RoadWizard {
protected:
    bool xvfb() const override { return true; }
};

TEST_F(RoadWizardXvfb, FromADiskImageToRecoveredFiles)
{
    QM_REQUIRE_X_SERVER();
    road();
}

TEST_F(RoadWizardXvfb, FastSearchOfTheIntactDisk)
{
    QM_REQUIRE_X_SERVER();
    fastSearch();
}

}  // namespace
