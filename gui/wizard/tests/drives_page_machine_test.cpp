// The Select Disk page over real drive objects: the fake local machine of
// the drive tests (sysfs, dev and mountinfo trees in a scratch folder), a
// disk image partitioned by sfdisk opened through "&Open Image...", and a
// loop device as root. Images are made through the create-image dialog by
// the real image tasks and compared with their source.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QHash>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "engine/drives/drive_array_queries.h"
#include "engine/drives/computer_lookups.h"
#include "engine/drives/tests/local_machine_test_support.h"
#include "engine/io/irio.h"
#include "engine/scan/plugin_contracts.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/filetree/tests/found_drives.h"
#include "gui/tasks/drive_list_watch.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/scan_task.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/drive_list_wait.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/program_settings.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/widgets/main_actions.h"
#include "gui/wizard/create_image_dialog.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/recognized_page.h"
#include "gui/wizard/undelete_wizard.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

// The files the fake open dialog hands out, once.
QStringList g_openAnswers;
int g_openCalls = 0;

QString noFile(QWidget*, const QString&, const QString&, const QString&, QFileDialog::Options) { return QString(); }
QStringList openFiles(QWidget*, const QString&, const QString&, const QString&, QFileDialog::Options)
{
    ++g_openCalls;
    QStringList answers = g_openAnswers;
    g_openAnswers.clear();
    return answers;
}
QString noFolder(QWidget*, const QString&, const QString&, QFileDialog::Options) { return QString(); }
const vfs::SystemFileDialogs kDialogs{&noFile, &noFile, &openFiles, &noFolder};

// Bytes that differ from sector to sector, so a shifted or short copy shows.
QByteArray patternBytes(qint64 size)
{
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 512 * 7) & 0xFF);
    return bytes;
}

// The bytes reach the device before it returns: the engine reads block
// devices with O_DIRECT (here the disk under the partition written), which
// passes over pages still waiting in the partition device's cache.
bool writeInto(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size() && file.flush() &&
           fsync(file.handle()) == 0;
}

// How many descriptors of this process are open on the file.
int descriptorsOn(const QString& path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == wanted) ++count;
    return count;
}

// In a test of DrivesPageMachineTest: takes the machine's lock of the dynamic
// disk groups' members, and skips the test while another process has one of
// them attached.
#define QM_LOCK_LDM_MEMBERS()                                                                          \
    do {                                                                                               \
        const std::string foreign = lockLdmMembers();                                                  \
        if (!foreign.empty())                                                                          \
            GTEST_SKIP() << "a member of the disk groups is attached by another process: " << foreign; \
    } while (0)

class DrivesPageMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_disk::StartEngine();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
        CParamStore::instance().resetForTest();
        CDriveTree::instance().resetForTest();
        vfs::setSystemFileDialogsForTest(&kDialogs);
        g_openAnswers.clear();
        g_openCalls = 0;
        scratch = std::make_unique<testsupport::ScratchDir>("select-disk");
        // The dialogs remember the places chosen here; later tests start
        // from the settings as they were.
        QSettings& store = settings::ProgramSettings::shared()->store();
        for (const QString& key : store.allKeys()) savedSettings.insert(key, store.value(key));
    }
    void TearDown() override
    {
        delete wizard;
        vfs::setSystemFileDialogsForTest(nullptr);
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        // Later tests get an empty array, not this machine.
        if_ptr<IRDriveArray> empty(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(empty.get());
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        machine.reset();
        ldmLoops.clear();
        ldmLock.reset();
        scratch.reset();
        QSettings& store = settings::ProgramSettings::shared()->store();
        for (const QString& key : store.allKeys())
            if (!savedSettings.contains(key)) store.remove(key);
        for (auto it = savedSettings.cbegin(); it != savedSettings.cend(); ++it) store.setValue(it.key(), it.value());
    }
    // The drive list over the machine as it is now, and the wizard on it;
    // without `localComputer`, a drive list that starts empty, with no
    // computer for the images opened into it.
    void showWizard(bool localComputer = true)
    {
        if (localComputer) {
            CDriveListManager::instance().resetForTest();
        } else {
            if_ptr<IRDriveArray> empty(CreateDriveArray());
            CDriveListManager::instance().setDriveArrayForTest(empty.get());
        }
        wizard = new CUndeleteWizard;
        wizard->show();
        page = wizard->drivesPage();
        model = page->treeModel();
        view = page->treeView();
        view->resize(700, 400);
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    static QList<int> allDrives()
    {
        CDriveListManager& manager = CDriveListManager::instance();
        manager.lock();
        const QList<int> all = manager.allDrives();
        manager.unlock();
        return all;
    }
    static int driveNamed(const QString& wanted)
    {
        for (int index : allDrives()) {
            QString name;
            driveDisplayName(CDriveHandle(index), name);
            if (name == wanted) return index;
        }
        return -1;
    }
    // The first drive of the kind and size, -1 when there is none.
    static int driveOf(int kind, qint64 size)
    {
        for (int index : allDrives())
            if (driveKind(CDriveHandle(index)) == kind && driveTotalSize(index) == size) return index;
        return -1;
    }
    static QList<int> childrenOf(int drive, int kind)
    {
        QList<int> children, result;
        driveChildren(CDriveHandle(drive), children);
        for (int child : children)
            if (driveKind(CDriveHandle(child)) == kind) result.append(child);
        return result;
    }
    // The disk of an opened image: the opener names the image computer of
    // a framed image, whose disk follows it in the list.
    QList<int> topLevelDrives() const
    {
        QList<int> drives;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            drives.append(model->driveIndexAt(model->index(row, 0, view->rootIndex())));
        return drives;
    }
    std::unique_ptr<QMenu> menuAt(int drive)
    {
        view->doItemsLayout();
        return std::unique_ptr<QMenu>(page->buildContextMenu(view->visualRect(model->indexFor(drive)).center()));
    }
    // Opens the file through the page's "&Open Image..." with the open
    // dialog answering it; the drive index of the opened image.
    int openThroughThePage(const QString& path)
    {
        g_openAnswers = QStringList{path};
        actOpenImage()->trigger();
        settle();
        return model->driveIndexAt(view->currentIndex());
    }
    // "Cr&eate Image..." on the current drive: the dialog is filled as the
    // user would (target, then type) and confirmed with its OK button; then
    // the image task runs to its outcome box, answered here.
    void createImageThroughTheDialog(bool byteToByte, const QString& target, const QString& outcome)
    {
        qm_testing::ModalDialogPassage passage("CCreateImageDialog");
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(outcome, QMessageBox::Ok, true,
                        byteToByte ? QStringLiteral("drives_page_byte_image_done")
                                   : QStringLiteral("drives_page_compressed_image_done"));
        bool filled = false;
        QTimer fill;
        QObject::connect(&fill, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CCreateImageDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || filled) return;
            filled = true;
            dialog->fileEdit()->setPath(VirtualPath::make(target));
            (byteToByte ? dialog->byteButton() : dialog->compressedButton())->click();
            dialog->okButton()->click();
        });
        fill.start(10);
        // Chosen from the drive's menu, as the user does.
        std::unique_ptr<QMenu> menu = menuAt(model->driveIndexAt(view->currentIndex()));
        ASSERT_TRUE(actCreateImage()->isEnabled());
        actCreateImage()->trigger();
        fill.stop();
        ASSERT_TRUE(filled) << "the create-image dialog was shown";
        QElapsedTimer clock;
        clock.start();
        while ((page->imageTask() || CDriveTaskLauncher::instance().isBusy()) && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        settle();
        EXPECT_FALSE(page->imageTask()) << "the outcome was reported and the task released";
    }
    QString scratchFile(const char* name) const { return QString::fromStdString(scratch->File(name)); }
    // Reads the drive's first 256 KiB, whatever they hold (nothing for a
    // drive that does not open).
    static void readStart(int drive)
    {
        if_ptr<IRIO> io;
        io.attach(driveIoObject(CDriveHandle(drive), false, false));
        QByteArray bytes(256 << 10, '\0');
        if (io) io->Read(bytes.data(), 0, uint32_t(bytes.size()), nullptr);
    }

    // The dynamic disk groups' members (testdata/ldm): the machine's lock
    // of them taken, and why the test cannot have them to itself ("" when
    // it can: no other process has one attached).
    std::string lockLdmMembers();
    // Unpacks the members into the scratch folder and attaches each as a
    // read-only loop device, kept until the test ends.
    void attachLdmMembers(std::initializer_list<const char*> members);

    std::unique_ptr<testsupport::ScratchDir> scratch;
    std::unique_ptr<testsupport::LdmMembersLock> ldmLock;
    std::vector<std::unique_ptr<testsupport::LoopDevice>> ldmLoops;
    QHash<QString, QVariant> savedSettings;
    std::unique_ptr<local_machine_test::FakeLocalMachine> machine;
    CUndeleteWizard* wizard = nullptr;
    CDrivesPage* page = nullptr;
    CDeviceTreeModel* model = nullptr;
    CDeviceTreeView* view = nullptr;
};

constexpr qint64 kSdbSize = 2048 * 512;  // the fake machine's second SATA disk

TEST_F(DrivesPageMachineTest, TheFakeMachineAndAnSfdiskImageOpenedThroughThePage)
{
    QM_REQUIRE_TOOL("sfdisk");
    machine = std::make_unique<local_machine_test::FakeLocalMachine>();
    showWizard();
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    const int computer = FindLocalComputer(array.get());
    ASSERT_NE(computer, -1);
    const int sdb = driveOf(kDriveKindPhysical, kSdbSize);
    ASSERT_NE(sdb, -1) << "the fake machine's second disk";

    // No image opened: the local computer is the view's root, its disks the
    // top level, nothing checked.
    EXPECT_EQ(model->driveIndexAt(view->rootIndex()), computer);
    const QList<int> top = topLevelDrives();
    EXPECT_TRUE(top.contains(sdb));
    EXPECT_FALSE(top.contains(computer));
    EXPECT_EQ(model->checkedDrive(), -1);
    EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled());

    // The check follows the current row; Next only for a size above 0.
    // The check follows the current row. The fake volumes hold no boot
    // sector and have no rows; the disks do.
    const int sda = driveOf(kDriveKindPhysical, 2 * kSdbSize);
    ASSERT_NE(sda, -1);
    EXPECT_FALSE(model->indexFor(driveNamed(QStringLiteral("/data"))).isValid());
    for (int disk : {sda, sdb}) {
        view->setCurrentIndex(model->indexFor(disk));
        EXPECT_EQ(model->checkedDrive(), disk);
        EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
    }
    view->setCurrentIndex(model->indexFor(sdb));
    EXPECT_EQ(wizard->currentDrive(), sdb);
    {
        // A disk of the machine: an image may be made, nothing removed.
        std::unique_ptr<QMenu> menu = menuAt(sdb);
        EXPECT_TRUE(actCreateImage()->isEnabled());
        EXPECT_FALSE(actRemove()->isEnabled());
        EXPECT_TRUE(actRefreshSelected()->isEnabled());
    }
    qm_testing::grabWidget(wizard, QStringLiteral("CUndeleteWizard_select_disk"));

    // An sfdisk-partitioned image through "&Open Image...".
    const QString image = scratchFile("two-partitions.img");
    ASSERT_TRUE(testsupport::RunCommand("truncate -s 8M '" + image.toStdString() + "'"));
    ASSERT_TRUE(
        testsupport::RunCommand("printf 'label: dos\\nstart=2048, size=4096, type=83\\n"
                                "start=8192, size=6144, type=c\\n' | sfdisk -q '" +
                                image.toStdString() + "' >/dev/null"));
    const int opened = openThroughThePage(image);
    EXPECT_EQ(g_openCalls, 1);
    ASSERT_NE(opened, -1);
    EXPECT_EQ(page->openedImageCount(), 1);
    EXPECT_EQ(driveTotalSize(opened), 8 << 20);
    EXPECT_FALSE(view->rootIndex().isValid()) << "an opened image shows the whole forest";
    EXPECT_TRUE(topLevelDrives().contains(computer));
    // The image's partitions as sfdisk wrote them.
    QList<qint64> offsets;
    for (int partition : childrenOf(opened, kDriveKindPartition)) offsets.append(drivePartitionOffset(partition));
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (QList<qint64>{2048 * 512, 8192 * 512}));
    for (int partition : childrenOf(opened, kDriveKindPartition))
        EXPECT_TRUE(model->indexFor(partition).isValid()) << "each partition has a row";
    {
        // The opened image's menu: Remove on, Create Image off.
        std::unique_ptr<QMenu> menu = menuAt(opened);
        ASSERT_EQ(model->driveIndexAt(view->currentIndex()), opened);
        EXPECT_TRUE(actRemove()->isEnabled());
        EXPECT_FALSE(actCreateImage()->isEnabled());
    }

    // The same file again is refused by the opener; the counter stays.
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("is already opened!"), QMessageBox::Ok);
        g_openAnswers = QStringList{image};
        actOpenImage()->trigger();
        settle();
    }
    EXPECT_EQ(page->openedImageCount(), 1);

    // Removal after confirmation: the local computer's disks are the top
    // level again; the image's partitions went with it, and the file is let
    // go, though a partition's data had been read.
    const QList<int> partitions = childrenOf(opened, kDriveKindPartition);
    {
        if_ptr<IRIO> io;
        io.attach(driveIoObject(CDriveHandle(partitions.first()), false, false));
        ASSERT_TRUE(io);
        char sector[512];
        EXPECT_EQ(io->Read(sector, 0, sizeof sector, nullptr), sizeof sector);
    }
    EXPECT_GE(descriptorsOn(image), 1) << "the image is read";
    view->setCurrentIndex(model->indexFor(opened));
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("from the running program configuration"), QMessageBox::Yes);
        actRemove()->trigger();
    }
    EXPECT_EQ(page->openedImageCount(), 0);
    EXPECT_FALSE(model->indexFor(opened).isValid());
    for (int partition : partitions) EXPECT_FALSE(allDrives().contains(partition)) << "partition " << partition;
    EXPECT_EQ(descriptorsOn(image), 0) << "the file is let go";
    EXPECT_EQ(model->driveIndexAt(view->rootIndex()), computer);
}

// A zero-length image opened through the page: while it is the current row
// Next stays off, with a line under the list that says why (it holds no
// data); another disk hides the line again.
TEST_F(DrivesPageMachineTest, AnEmptyImageSaysWhyNextIsOff)
{
    machine = std::make_unique<local_machine_test::FakeLocalMachine>();
    showWizard();
    const int sdb = driveOf(kDriveKindPhysical, kSdbSize);
    ASSERT_NE(sdb, -1);
    const QString image = scratchFile("empty.img");
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const int opened = openThroughThePage(image);
    ASSERT_NE(opened, -1);
    const QModelIndex row = model->indexFor(opened);
    ASSERT_TRUE(row.isValid());
    view->setCurrentIndex(row);
    settle();
    EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled());
    EXPECT_FALSE(page->unusableNote()->isHidden());
    EXPECT_TRUE(page->unusableNote()->text().contains(QStringLiteral("holds no data (0 bytes)")))
        << page->unusableNote()->text().toStdString();
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage-empty-image"));
    view->setCurrentIndex(model->indexFor(sdb));
    settle();
    EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
    EXPECT_TRUE(page->unusableNote()->isHidden());
}

TEST_F(DrivesPageMachineTest, ImagesOfBothKindsThroughTheDialogAreCompleteCopies)
{
    machine = std::make_unique<local_machine_test::FakeLocalMachine>();
    const QByteArray source = patternBytes(kSdbSize);
    ASSERT_TRUE(writeInto(machine->Device("sdb"), source));
    showWizard();
    const int sdb = driveOf(kDriveKindPhysical, kSdbSize);
    ASSERT_NE(sdb, -1);
    view->setCurrentIndex(model->indexFor(sdb));
    QString name;
    driveDisplayName(CDriveHandle(sdb), name);
    const QString done = QStringLiteral("Image for \"%1\" was successfully created.").arg(name);

    // Byte to byte: the image is the disk, byte for byte (the type switch
    // gave the name its extension).
    const QString bytes = scratchFile("sdb.dsk");
    createImageThroughTheDialog(true, scratchFile("sdb.ksm"), done);
    EXPECT_FALSE(QFile::exists(scratchFile("sdb.ksm")));
    EXPECT_EQ(engine_disk::Sha256OfFile(bytes), QCryptographicHash::hash(source, QCryptographicHash::Sha256).toHex());

    // Compressed: the image opens again through the page as a disk of the
    // source's size whose bytes are the source's. The engine brings it in
    // as an image computer holding the disk; the page makes the disk
    // current, as for a plain image, so Next goes on with it.
    const QString compressed = scratchFile("sdb.ksm");
    createImageThroughTheDialog(false, compressed, done);
    ASSERT_TRUE(QFile::exists(compressed));
    EXPECT_LT(QFileInfo(compressed).size(), kSdbSize) << "compressed";
    const int opened = openThroughThePage(compressed);
    ASSERT_NE(opened, -1);
    EXPECT_NE(driveKind(CDriveHandle(opened)), kDriveKindComputer) << "the image's disk is current";
    EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
    EXPECT_EQ(driveTotalSize(opened), kSdbSize);
    if_ptr<IRIO> io;
    io.attach(driveIoObject(CDriveHandle(opened), false, false));
    ASSERT_TRUE(io);
    QByteArray back(kSdbSize, '\0');
    EXPECT_EQ(io->Read(back.data(), 0, uint32_t(back.size()), nullptr), uint32_t(back.size()));
    EXPECT_TRUE(back == source) << "the compressed image reads back as its source";
}

// A read-only loop device attached while Select Disk shows: Refresh lists
// it; attached again after it was detached, the page's watch of the
// kernel's block devices lists it without Refresh.
// A disk of the list is told by its device and its size: the kernel hands
// a loop device's number out again once it is free, so the list made before
// may hold the same device for a disk another process has detached since.
// Each device here gets a size no disk of the list has.
TEST_F(DrivesPageMachineTest, ALoopDeviceAttachedWhileThePageShowsIsListed)
{
    QM_REQUIRE_LOOP_DEVICES();
    showWizard();
    auto listed = [&](const std::string& path, qint64 size) {
        for (int index : allDrives()) {
            QString device;
            if (driveKind(CDriveHandle(index)) == kDriveKindPhysical && driveTotalSize(index) == size &&
                driveOsObjectName(CDriveHandle(index), device) && device == QString::fromStdString(path))
                return model->indexFor(index).isValid();
        }
        return false;
    };
    auto unlistedSize = [&] {
        qint64 size = 4 << 20;
        while (driveOf(kDriveKindPhysical, size) != -1) size += 1 << 20;
        return size;
    };
    testsupport::LoopDevice loop;
    const qint64 size = unlistedSize();
    ASSERT_TRUE(writeInto(scratch->File("late.img"), patternBytes(size)));
    ASSERT_TRUE(loop.Attach(scratch->File("late.img"), size, "-r"));
    EXPECT_FALSE(listed(loop.Path(), size)) << "attached after the list was made";
    actRefreshAll()->trigger();
    settle();
    EXPECT_TRUE(listed(loop.Path(), size)) << "Refresh lists the new disk " << loop.Path();
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage-loop"));

    // Announced by the kernel: the page's watch notices the change when it
    // looks (its timer or the kernel's message calls it) and refreshes.
    testsupport::LoopDevice second;
    const qint64 secondSize = unlistedSize();
    ASSERT_TRUE(writeInto(scratch->File("later.img"), patternBytes(secondSize)));
    ASSERT_TRUE(second.Attach(scratch->File("later.img"), secondSize, "-r"));
    EXPECT_FALSE(listed(second.Path(), secondSize));
    page->blockDeviceWatch()->check();
    settle();
    EXPECT_TRUE(listed(second.Path(), secondSize)) << "the watch refreshed the list";
}

// Loop disks attached without a partition scan, whose partition the kernel
// is told of later (partx) while Select Disk shows: an empty MBR partition,
// one holding a FAT file system, and a GPT partition. The watch's refresh
// lists each partition's device under its disk, in the row of the partition
// read from the disk's table, not as a row of its own.
TEST_F(DrivesPageMachineTest, APartitionAddedLaterJoinsItsDisk)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("sfdisk");
    QM_REQUIRE_TOOL("partx");
    QM_REQUIRE_TOOL("mkfs.fat");
    const struct {
        const char* name;
        const char* label;       // sfdisk's
        const char* fileSystem;  // made in the partition before the attach
    } cases[] = {
        {"empty", "dos", ""}, {"fat", "dos", "mkfs.fat --offset 2048 -F 12 '%1' 2048 >/dev/null"}, {"gpt", "gpt", ""}};
    std::vector<std::unique_ptr<testsupport::LoopDevice>> loops;
    for (const auto& c : cases) {
        const std::string image = scratch->File(std::string(c.name) + ".img");
        ASSERT_TRUE(testsupport::RunCommand("truncate -s 8M '" + image + "'"));
        ASSERT_TRUE(testsupport::RunCommand("printf 'label: " + std::string(c.label) +
                                            "\\nstart=2048, size=4096\\n' | sfdisk -q '" + image + "'"));
        if (*c.fileSystem != 0) {
            ASSERT_TRUE(testsupport::RunCommand(
                QString::fromLatin1(c.fileSystem).arg(QString::fromStdString(image)).toStdString()));
        }
        loops.push_back(std::make_unique<testsupport::LoopDevice>());
        ASSERT_TRUE(loops.back()->Attach(image, 8 << 20, "-r"));
        if (access(loops.back()->Partition(1).c_str(), F_OK) == 0 &&
            !testsupport::RunCommand("partx -d --nr 1 '" + loops.back()->Path() + "'"))
            GTEST_SKIP() << "the kernel scanned the partitions of " << loops.back()->Path()
                         << " at once and keeps them";
    }
    showWizard();
    auto ofDevice = [&](int kind, InfoId id, const std::string& device) {
        for (int index : allDrives()) {
            QString path;
            if (driveKind(CDriveHandle(index)) == kind && driveStringInfo(CDriveHandle(index), id, path) &&
                path == QString::fromStdString(device))
                return index;
        }
        return -1;
    };
    QList<int> disks, partitions;
    for (const auto& loop : loops) {
        disks.append(ofDevice(kDriveKindPhysical, DI_OS_OBJ_NAME, loop->Path()));
        ASSERT_NE(disks.back(), -1);
        const QList<int> found = childrenOf(disks.back(), kDriveKindPartition);
        ASSERT_EQ(found.size(), 1) << "read from the disk's table";
        partitions.append(found.first());
    }

    for (const auto& loop : loops) ASSERT_TRUE(testsupport::RunCommand("partx -a --nr 1 '" + loop->Path() + "'"));
    page->blockDeviceWatch()->check();
    settle();
    for (size_t i = 0; i < loops.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int volume = ofDevice(kDriveKindVolume, DI_NT_OBJECT, loops[i]->Partition(1));
        ASSERT_NE(volume, -1) << "the new device is listed";
        EXPECT_EQ(childrenOf(disks[i], kDriveKindPartition), QList<int>{partitions[i]})
            << "the disk keeps its partition";
        const QModelIndex row = model->indexFor(volume);
        ASSERT_TRUE(row.isValid()) << "the device has a row";
        EXPECT_EQ(model->driveIndexAt(row.parent()), disks[i]) << "under its disk";
        EXPECT_EQ(model->rowCount(model->indexFor(disks[i])), 1) << "one row for the partition and its device";
        QList<int> equals;
        driveEquals(CDriveHandle(model->driveIndexAt(row)), equals);
        EXPECT_TRUE(equals.contains(partitions[i])) << "the row stands for the partition and its device";
    }
}

TEST_F(DrivesPageMachineTest, ALoopDeviceOnSelectDiskAndItsByteImage)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("sfdisk");
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch->File("loop.img"), 16 << 20, "-P"));
    ASSERT_TRUE(loop.WritePartitionTable("label: dos\nstart=2048, size=8192, type=83\n", 1));
    const QByteArray content = patternBytes(8192 * 512);
    ASSERT_TRUE(writeInto(loop.Partition(1), content));
    showWizard();
    int disk = -1;
    for (int index : allDrives()) {
        QString device;
        driveOsObjectName(CDriveHandle(index), device);
        if (device == QString::fromStdString(loop.Path()) && driveKind(CDriveHandle(index)) == kDriveKindPhysical)
            disk = index;
    }
    ASSERT_NE(disk, -1) << "the loop device is a disk of the local computer";
    ASSERT_TRUE(model->indexFor(disk).isValid());
    const QList<int> partitions = childrenOf(disk, kDriveKindPartition);
    ASSERT_EQ(partitions.size(), 1);
    // The partition shares its row under the disk with its volume; moving
    // onto the row checks the row's object.
    ASSERT_GE(model->rowCount(model->indexFor(disk)), 1);
    view->setCurrentIndex(model->index(0, 0, model->indexFor(disk)));
    const int chosen = model->driveIndexAt(view->currentIndex());
    QList<int> parents;
    driveParents(chosen, parents);
    EXPECT_TRUE(parents.contains(disk)) << "the partition or its volume";
    EXPECT_EQ(model->checkedDrive(), chosen);
    EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());

    // The image of a volume is its device's, named by the device.
    QString name;
    driveDisplayName(deviceOfVolume(CDriveHandle(chosen)), name);
    const QString image = scratchFile("loop-partition.dsk");
    createImageThroughTheDialog(true, scratchFile("loop-partition"),
                                QStringLiteral("Image for \"%1\" was successfully created.").arg(name));
    EXPECT_EQ(engine_disk::Sha256OfFile(image), QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

}  // namespace

namespace {

// The members of Windows' dynamic disk groups (testdata/ldm), unpacked
// sparse into the scratch folder.
bool unpackLdmMember(const testsupport::ScratchDir& scratch, const std::string& member)
{
    return testsupport::RunCommand("tar xJOf '" QM_FSVIEW_TESTDATA_DIR "/../ldm/ldm-data.tar.xz' '" + member +
                                   ".img' | dd of='" + scratch.File(member + ".img") +
                                   "' bs=64k conv=sparse status=none");
}

}  // namespace

// A loop device of another process backed by a member of these groups,
// "" when none: it would join the test's members.
std::string attachedLdmMember()
{
    std::string found;
    testsupport::RunCommand("cat /sys/block/loop*/loop/backing_file | grep '/ldm-20[0-9]*r2-' | head -1", &found);
    return found;
}

// The first row the view shows under `parent` whose name starts with
// `prefix`, invalid when none.
QModelIndex rowNamed(CDeviceTreeModel* model, const QString& prefix, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString().startsWith(prefix)) return index;
        const QModelIndex deeper = rowNamed(model, prefix, index);
        if (deeper.isValid()) return deeper;
    }
    return QModelIndex();
}

std::string DrivesPageMachineTest::lockLdmMembers()
{
    ldmLock = std::make_unique<testsupport::LdmMembersLock>();
    return attachedLdmMember();
}

void DrivesPageMachineTest::attachLdmMembers(std::initializer_list<const char*> members)
{
    for (const char* member : members) {
        ASSERT_TRUE(unpackLdmMember(*scratch, member)) << member;
        ldmLoops.push_back(std::make_unique<testsupport::LoopDevice>());
        ASSERT_TRUE(ldmLoops.back()->Attach(scratch->File(std::string(member) + ".img"), 50u << 20, "-r")) << member;
    }
}

// The members of the 2008 R2 disk group attached as loop devices, no image
// open: Select Disk lists each volume of the group with its kind, the
// RAID-5 volume too, and the striped volume's byte image is the volume as
// its two members' 64 KiB chunks in turn make it (the partitions start at
// sector 128 of the first member and 65664 of the second, as ldmtool
// shows them).
TEST_F(DrivesPageMachineTest, DynamicVolumesOfAttachedMembersAreListedWithTheirKinds)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_REQUIRE_TOOL("python3");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_NO_FATAL_FAILURE(attachLdmMembers({"ldm-2008r2-spanned-1", "ldm-2008r2-spanned-2", "ldm-2008r2-striped-1",
                                              "ldm-2008r2-striped-2", "ldm-2008r2-mirrored-1", "ldm-2008r2-mirrored-2",
                                              "ldm-2008r2-raid5-1", "ldm-2008r2-raid5-2", "ldm-2008r2-raid5-3"}));
    showWizard();
    wizard->resize(1000, 700);
    settle();
    const struct {
        const char* name;
        qint64 sectors;
    } volumes[] = {{"Volume1 (spanned)", 129024},
                   {"Volume2 (striped)", 65536},
                   {"Volume3 (mirrored)", 32768},
                   {"Volume4 (RAID-5)", 65536},
                   {"Volume5 (spanned)", 190464}};
    for (const auto& v : volumes) {
        const QModelIndex row = rowNamed(model, QString::fromLatin1(v.name), view->rootIndex());
        ASSERT_TRUE(row.isValid()) << v.name << " is listed";
        EXPECT_EQ(row.data().toString(), QString::fromLatin1(v.name)) << "whole";
        EXPECT_EQ(driveTotalSize(model->driveIndexAt(row)), v.sectors * 512) << v.name;
    }
    // The stripe's partitions start where the disks hold them, counted from
    // each disk's first sector as other partitions are, not from the
    // dynamic data area (sector 63 of the first disk).
    const QModelIndex partition = rowNamed(model, QStringLiteral("Disk3-01"), view->rootIndex());
    ASSERT_TRUE(partition.isValid());
    EXPECT_EQ(partition.siblingAtColumn(3).data().toString(), QStringLiteral("64 KB"));
    view->setCurrentIndex(rowNamed(model, QStringLiteral("Volume2 (striped)"), view->rootIndex()));
    view->scrollTo(view->currentIndex());
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage-ldm"));
    const std::string reference = scratch->File("volume2-reference.img");
    ASSERT_TRUE(
        testsupport::RunCommand("python3 -c \"import sys\n"
                                "a=open(sys.argv[1],'rb'); b=open(sys.argv[2],'rb'); out=open(sys.argv[3],'wb')\n"
                                "for k in range(512):\n"
                                "  m,o=(a,128) if k%2==0 else (b,65664)\n"
                                "  m.seek((o+(k//2)*128)*512); out.write(m.read(65536))\n\" '" +
                                scratch->File("ldm-2008r2-striped-1.img") + "' '" +
                                scratch->File("ldm-2008r2-striped-2.img") + "' '" + reference + "'"));
    QString name;
    driveDisplayName(CDriveHandle(model->driveIndexAt(view->currentIndex())), name);
    createImageThroughTheDialog(true, scratchFile("volume2"),
                                QStringLiteral("Image for \"%1\" was successfully created.").arg(name));
    EXPECT_EQ(engine_disk::Sha256OfFile(scratchFile("volume2.dsk")),
              engine_disk::Sha256OfFile(QString::fromStdString(reference)));
}

// One member of the striped volume attached alone: the volume is shown
// incomplete with the member it misses, the page says so with what the
// user can do, and Create Image stops with that message instead of an image
// of filler.
TEST_F(DrivesPageMachineTest, AnIncompleteDynamicVolumeIsSaidAndNotImaged)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_NO_FATAL_FAILURE(attachLdmMembers({"ldm-2008r2-striped-1"}));
    showWizard();
    wizard->resize(1000, 700);
    settle();
    const QModelIndex row = rowNamed(model, QStringLiteral("Volume2 (striped"), view->rootIndex());
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString(), QStringLiteral("Volume2 (striped, incomplete: Disk4-01 on Disk4 missing)"));
    view->setCurrentIndex(row);
    view->scrollTo(row);
    settle();
    const QString missing = QStringLiteral(
        "the dynamic volume is incomplete: Disk4-01 on Disk4 missing. Attach the missing disks of its disk group, or "
        "open their images, then Refresh and try again.");
    QString name;
    driveDisplayName(CDriveHandle(model->driveIndexAt(row)), name);
    EXPECT_EQ(name, QStringLiteral("Volume2"));
    EXPECT_TRUE(page->unusableNote()->isVisible());
    EXPECT_EQ(page->unusableNote()->text(), QStringLiteral("\"%1\": %2").arg(name, missing));
    EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled()) << "nothing of it is searched as if whole";
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage-ldm-incomplete"));
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Failed to create image for \"%1\" : %2").arg(name, missing), QMessageBox::Ok, true,
                    QStringLiteral("drives_page_incomplete_volume"));
    std::unique_ptr<QMenu> menu = menuAt(model->driveIndexAt(row));
    actCreateImage()->trigger();
    settle();
    EXPECT_FALSE(page->imageTask()) << "no image task was started";
    // The missing member's partition is listed with what is known of it:
    // where its disk's data area starts is not, so no start is shown; the
    // member at hand counts its partition's start from its disk's first
    // sector (128, as ldmtool shows it).
    const QModelIndex absent = rowNamed(model, QStringLiteral("Disk4-01"), view->rootIndex());
    ASSERT_TRUE(absent.isValid());
    EXPECT_EQ(absent.siblingAtColumn(3).data().toString(), QString());
    const QModelIndex present = rowNamed(model, QStringLiteral("Disk3-01"), view->rootIndex());
    ASSERT_TRUE(present.isValid());
    EXPECT_EQ(CDriveHandle(model->driveIndexAt(present)).infos() != nullptr
                  ? PartitionStartOnDisk(CDriveHandle(model->driveIndexAt(present)).infos(), 0)
                  : 0,
              128u * 512);
}

// A member whose database (the VMDB block and the VBLK records after it)
// is zeroed, attached as a loop device: selected, the disk says why none
// of its dynamic volumes is listed, and it can still be scanned. One whose
// database lost one record (that record's VBLK block zeroed) says which
// records it lost, the volumes it still builds listed.
TEST_F(DrivesPageMachineTest, ADamagedDynamicDiskDatabaseIsSaid)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_REQUIRE_TOOL("python3");
    QM_LOCK_LDM_MEMBERS();
    // Zeroes the block of the record of the volume Raid1, which lies on
    // other disks of the group.
    const std::string spoilRaid1 =
        "python3 -c \"import sys\nf=open(sys.argv[1],'r+b'); d=f.read(); c=d.find(b'VMDB')+512\n"
        "while d[c:c+4]==b'VBLK':\n  b=d[c:c+128]; n=b[24]\n"
        "  if b[12:14]==bytes(2) and b[19]==0x51 and b[26+n:26+n+b[25+n]]==b'Raid1':\n"
        "    f.seek(c); f.write(bytes(128)); break\n  c+=128\n\" ";
    const struct {
        bool wholeDatabase;  // the VMDB and the blocks after it zeroed, else Raid1's record
        QString said;
    } cases[] = {
        {true, QStringLiteral("the database of this dynamic disk (its VMDB and VBLK records) is damaged: its dynamic "
                              "volumes cannot be listed. Scan the disk (Next) to search it for their file systems.")},
        {false,
         QStringLiteral("the database of this dynamic disk (its VMDB and VBLK records) is damaged in part: 1 of 6 "
                        "volume records cannot be read (1 VBLK block unreadable). The dynamic volumes those records "
                        "belong to are not listed, or are listed as incomplete; the others are listed. Scan the disk "
                        "(Next) to search it for the file systems of those not listed.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        ASSERT_TRUE(unpackLdmMember(*scratch, "ldm-2003r2-simple-1"));
        const std::string image = scratch->File("ldm-2003r2-simple-1.img");
        if (c.wholeDatabase) {
            std::string at;
            ASSERT_TRUE(testsupport::RunCommand("grep -boa VMDB '" + image + "' | head -1 | cut -d: -f1", &at));
            ASSERT_FALSE(at.empty());
            const long vmdb = std::stol(at);
            ASSERT_TRUE(testsupport::RunCommand("dd if=/dev/zero of='" + image + "' bs=512 seek=" +
                                                std::to_string(vmdb / 512) + " count=128 conv=notrunc status=none"));
        } else {
            ASSERT_TRUE(testsupport::RunCommand(spoilRaid1 + "'" + image + "'"));
        }
        testsupport::LoopDevice loop;
        ASSERT_TRUE(loop.Attach(image, 50u << 20, "-r"));
        delete wizard;
        wizard = nullptr;
        showWizard();
        int disk = -1;
        for (int index : allDrives()) {
            QString device;
            if (driveKind(CDriveHandle(index)) == kDriveKindPhysical &&
                driveOsObjectName(CDriveHandle(index), device) && device == QString::fromStdString(loop.Path()))
                disk = index;
        }
        ASSERT_NE(disk, -1);
        view->setCurrentIndex(model->indexFor(disk));
        settle();
        QString name;
        driveDisplayName(CDriveHandle(disk), name);
        EXPECT_TRUE(page->unusableNote()->isVisible());
        EXPECT_EQ(page->unusableNote()->text().toStdString(),
                  QStringLiteral("\"%1\": %2").arg(name, c.said).toStdString());
        EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled()) << "the disk can be scanned";
        delete wizard;
        wizard = nullptr;
    }
}

// Both members of the 2008 R2 stripe attached: the NTFS a detailed scan of
// the first member finds over the stripe's first extent is the stripe read
// through one member. Select Found Disk names it so, and Next goes on to
// the files of the volume, read whole, not to those of the one member.
TEST_F(DrivesPageMachineTest, AFoundStripeOfAWholeDynamicVolumeIsReadThroughTheVolume)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_NO_FATAL_FAILURE(attachLdmMembers({"ldm-2008r2-striped-1", "ldm-2008r2-striped-2"}));
    showWizard();
    const int disk = qm_testing::PhysicalDriveOf(ldmLoops[0]->Path());
    ASSERT_NE(disk, -1);
    smart_ptr<CScanTask> task;
    task.adopt(new CScanTask(disk, nullptr));
    task->addRegion(0, driveTotalSize(CDriveHandle(disk)));
    ASSERT_EQ(engine_disk::RunTask(task.get()), 0);
    CRecognizedPage* found = wizard->recognizedPage();
    wizard->setCurrentDrive(disk);
    found->enterPage(false);
    const int ntfs = filetree_test::FirstFoundDrive(*found->treeModel(), kFsTypeNtfs, kFsTypeNtfs);
    ASSERT_NE(ntfs, -1) << "the scan found the NTFS";
    const int volume = driveDynamicVolumeStartedBy(ntfs);
    ASSERT_NE(volume, -1);
    QString name, volumeName;
    driveDisplayName(CDriveHandle(ntfs), name);
    driveDisplayName(CDriveHandle(volume), volumeName);
    EXPECT_EQ(volumeName, QStringLiteral("Volume2"));
    const QModelIndex row = found->treeModel()->indexFor(ntfs);
    EXPECT_EQ(row.data().toString(), name + QStringLiteral(" (the striped dynamic volume Volume2 through one member)"));
    found->treeView()->setCurrentIndex(row);
    settle();
    EXPECT_EQ(found->dynamicVolumeNote()->text(),
              QStringLiteral("\"%1\" is the striped dynamic volume \"Volume2\" read through one of its members: its "
                             "files are read through that volume.")
                  .arg(name));
    EXPECT_TRUE(found->isComplete());
    ASSERT_TRUE(found->validatePage());
    EXPECT_EQ(wizard->filesDrive(), volume) << "the files of the volume, not of the one member";
    qm_testing::grabWidget(found, QStringLiteral("CRecognizedPage-ldm-whole"));
}

// Two loop devices over files of one size: each disk is named by its
// device and the file it reads, so the two are told apart, and the name
// stays when the list is built again.
TEST_F(DrivesPageMachineTest, LoopDevicesAreNamedByTheirDeviceAndFile)
{
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::LoopDevice first, second;
    ASSERT_TRUE(first.Attach(scratch->File("first.img"), 3 << 20, "-r"));
    ASSERT_TRUE(second.Attach(scratch->File("second.img"), 3 << 20, "-r"));
    showWizard();
    for (const testsupport::LoopDevice* loop : {&first, &second}) {
        const int disk = qm_testing::PhysicalDriveOf(loop->Path());
        ASSERT_NE(disk, -1) << loop->Path();
        QString name;
        ASSERT_TRUE(driveDisplayName(CDriveHandle(disk), name));
        EXPECT_EQ(name, QStringLiteral("HDD: %1 (%2)")
                            .arg(QString::fromStdString(loop->Path()), QString::fromStdString(loop->File())));
        EXPECT_EQ(model->indexFor(disk).data().toString(), name) << "the tree shows the name";
    }
    actRefreshAll()->trigger();
    settle();
    QString name;
    driveDisplayName(CDriveHandle(qm_testing::PhysicalDriveOf(second.Path())), name);
    EXPECT_TRUE(name.contains(QString::fromStdString(second.File()))) << name.toStdString();
}

// The text the view draws in the row's cell: its display text elided as
// the style elides it to the cell's text rectangle.
QString displayedText(QAbstractItemView* view, const QModelIndex& index)
{
    // The protected option makers of the view and its delegate, reached
    // through pointers to their members.
    struct ViewAccess : QAbstractItemView {
        static auto Maker() { return &ViewAccess::initViewItemOption; }
    };
    struct DelegateAccess : QStyledItemDelegate {
        static auto Maker() { return &DelegateAccess::initStyleOption; }
    };
    QStyleOptionViewItem option;
    (view->*ViewAccess::Maker())(&option);
    option.rect = view->visualRect(index);
    if (auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index)))
        (delegate->*DelegateAccess::Maker())(&option, index);
    const QRect textRect = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return option.fontMetrics.elidedText(option.text, option.textElideMode, textRect.width() - 2 * margin);
}

// Two members of a striped volume attached as loop devices, their files
// named alike but for the member's number near the end: at the wizard's
// own size the two disks' rows show what tells them apart, the file's
// number, and the whole name is the row's tooltip.
TEST_F(DrivesPageMachineTest, TwoLoopDevicesAreToldApartAsDisplayed)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_NO_FATAL_FAILURE(attachLdmMembers({"ldm-2008r2-striped-1", "ldm-2008r2-striped-2"}));
    CDriveListManager::instance().resetForTest();
    wizard = new CUndeleteWizard;
    wizard->show();
    page = wizard->drivesPage();
    model = page->treeModel();
    view = page->treeView();
    settle();
    view->doItemsLayout();
    QStringList shown;
    for (const auto& loop : ldmLoops) {
        const QString name = QStringLiteral("HDD: %1 (%2)")
                                 .arg(QString::fromStdString(loop->Path()), QString::fromStdString(loop->File()));
        const QModelIndex row = rowNamed(model, name, view->rootIndex());
        ASSERT_TRUE(row.isValid()) << name.toStdString();
        view->scrollTo(row);
        const QString text = displayedText(view, row);
        EXPECT_NE(text, name) << "the name does not fit the column at this width, " << view->columnWidth(0)
                              << " pixels";
        const QString tail = QFileInfo(QString::fromStdString(loop->File())).fileName().right(6);  // "-1.img"
        EXPECT_TRUE(text.contains(tail)) << text.toStdString() << " shows " << tail.toStdString();
        shown.append(text);

        // Hovered, the row's cell shows the whole name.
        QMouseEvent move(QEvent::MouseMove, view->visualRect(row).center(),
                         view->viewport()->mapToGlobal(view->visualRect(row).center()), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        EXPECT_EQ(QToolTip::text(), name);
        QToolTip::hideText();
    }
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NE(shown[0], shown[1]);
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage-loop-names"));
}

// A loop disk without a partition table whose whole device holds a FAT
// file system: the disk and the system's volume of its device are one row
// with that file system, not the disk and beside it a volume, and the row
// is named by the disk (its device and file), not by the volume; the
// partition the engine makes of the whole device adds no second row.
TEST_F(DrivesPageMachineTest, AWholeDiskFileSystemIsListedOnce)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.fat");
    const std::string image = scratch->File("whole.img");
    ASSERT_TRUE(testsupport::RunCommand("mkfs.fat -F 16 -C '" + image + "' 16384 >/dev/null"));
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(image, 16 << 20, "-r"));
    showWizard();
    QList<int> ofDevice;  // the disk and the volume of its device
    for (int index : allDrives()) {
        QString device;
        const int kind = driveKind(CDriveHandle(index));
        if ((kind == kDriveKindPhysical && driveOsObjectName(CDriveHandle(index), device)) ||
            (kind == kDriveKindVolume && driveStringInfo(CDriveHandle(index), DI_NT_OBJECT, device)))
            if (device == QString::fromStdString(loop.Path())) ofDevice.append(index);
    }
    ASSERT_EQ(ofDevice.size(), 2) << "the disk and its volume";
    QString diskName;
    int disk = -1;
    for (int index : ofDevice)
        if (driveKind(CDriveHandle(index)) == kDriveKindPhysical) disk = index;
    ASSERT_NE(disk, -1);
    driveDisplayName(CDriveHandle(disk), diskName);
    // The partition the disk's scan makes of its whole device holds the
    // same file system.
    ofDevice.append(childrenOf(disk, kDriveKindPartition));
    EXPECT_TRUE(diskName.startsWith(QStringLiteral("HDD: %1 (").arg(QString::fromStdString(loop.Path()))));
    int rows = 0;
    std::vector<QModelIndex> stack{QModelIndex()};
    while (!stack.empty()) {
        const QModelIndex at = stack.back();
        stack.pop_back();
        for (int r = 0; r < model->rowCount(at); ++r) {
            const QModelIndex row = model->index(r, 0, at);
            if (ofDevice.contains(model->driveIndexAt(row))) {
                ++rows;
                EXPECT_EQ(row.siblingAtColumn(2).data().toString().toStdString(), "FAT16") << "with its file system";
                EXPECT_EQ(row.data().toString().toStdString(), diskName.toStdString()) << "named by the disk";
            }
            stack.push_back(row);
        }
    }
    EXPECT_EQ(rows, 1) << "one row for the disk " << loop.Path();
}

// A bare NTFS on a loop device (no partition table: mkntfs leaves the
// device's last sector, past the last whole cluster, to the backup boot
// sector): its one row's byte image holds every byte of the device, and
// the dialog and the outcome name the device.
TEST_F(DrivesPageMachineTest, AWholeDeviceVolumesByteImageHoldsEveryByte)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkntfs");
    const std::string image = scratch->File("bare-ntfs.img");
    ASSERT_TRUE(testsupport::RunCommand("truncate -s 16M '" + image + "' && mkntfs -q -F -Q -c 4096 '" + image +
                                        "' >/dev/null 2>&1"));
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(image, 16 << 20, "-r"));
    showWizard();
    int disk = -1;
    for (int index : allDrives()) {
        QString device;
        if (driveKind(CDriveHandle(index)) == kDriveKindPhysical && driveOsObjectName(CDriveHandle(index), device) &&
            device == QString::fromStdString(loop.Path()))
            disk = index;
    }
    ASSERT_NE(disk, -1);
    QString diskName;
    driveDisplayName(CDriveHandle(disk), diskName);
    const QModelIndex row = rowNamed(model, diskName, view->rootIndex());
    ASSERT_TRUE(row.isValid()) << diskName.toStdString();
    view->setCurrentIndex(row);
    settle();
    const QString copy = scratchFile("bare-ntfs-copy.dsk");
    createImageThroughTheDialog(true, scratchFile("bare-ntfs-copy"),
                                QStringLiteral("Image for \"%1\" was successfully created.").arg(diskName));
    EXPECT_EQ(QFileInfo(copy).size(), 16 << 20);
    EXPECT_EQ(engine_disk::Sha256OfFile(copy), engine_disk::Sha256OfFile(QString::fromStdString(image)));
}

// The two members of a striped volume opened as images: Remove of one
// leaves the volume incomplete, naming the member that went, and lets go of
// that member's file; Remove of the other takes the volume and the last
// file.
TEST_F(DrivesPageMachineTest, RemovingAMemberImageLetsGoOfItsDynamicVolume)
{
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_TRUE(unpackLdmMember(*scratch, "ldm-2008r2-striped-1"));
    ASSERT_TRUE(unpackLdmMember(*scratch, "ldm-2008r2-striped-2"));
    const QString first = scratchFile("ldm-2008r2-striped-1.img");
    const QString second = scratchFile("ldm-2008r2-striped-2.img");
    showWizard();
    wizard->resize(1000, 700);
    const int firstDisk = openThroughThePage(first);
    const int secondDisk = openThroughThePage(second);
    ASSERT_NE(firstDisk, -1);
    ASSERT_NE(secondDisk, -1);
    QModelIndex row = rowNamed(model, QStringLiteral("Volume2 (striped"));
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString(), QStringLiteral("Volume2 (striped)")) << "whole";
    const int volume = model->driveIndexAt(row);
    {
        if_ptr<IRIO> io;
        io.attach(driveIoObject(CDriveHandle(volume), false, false));
        ASSERT_TRUE(io);
        QByteArray bytes(256 << 10, '\0');
        EXPECT_EQ(io->Read(bytes.data(), 0, uint32_t(bytes.size()), nullptr), uint32_t(bytes.size()));
    }
    auto remove = [&](int drive) {
        view->setCurrentIndex(model->indexFor(drive));
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("from the running program configuration"), QMessageBox::Yes);
        actRemove()->trigger();
        settle();
    };

    remove(secondDisk);
    EXPECT_EQ(descriptorsOn(second), 0) << "the removed member's file is let go";
    row = rowNamed(model, QStringLiteral("Volume2 (striped"));
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString().toStdString(), "Volume2 (striped, incomplete: Disk4-01 on Disk4 missing)");
    EXPECT_FALSE(CDrivesPage::incompleteVolumeText(model->driveIndexAt(row)).isEmpty()) << "not read as if whole";
    // Read again, the volume is made over what is left.
    readStart(model->driveIndexAt(row));
    EXPECT_EQ(descriptorsOn(second), 0) << "nothing reads the removed member's file";
    remove(firstDisk);
    EXPECT_FALSE(rowNamed(model, QStringLiteral("Volume2 (striped")).isValid()) << "no member, no volume";
    EXPECT_FALSE(allDrives().contains(volume));
    for (const char* prefix : {"Volume1 (", "Volume4 (", "Disk3", "Disk4", "Volume2-01"})
        EXPECT_FALSE(rowNamed(model, QString::fromLatin1(prefix)).isValid())
            << "nothing of the group is left: " << prefix;
    EXPECT_EQ(descriptorsOn(first), 0);
}

// The two members of a striped volume attached as loop devices, one of
// them detached while Select Disk shows (the program still holds it open,
// so the kernel keeps it, marked to go with its last user): the watch's
// refresh leaves the volume incomplete, naming the member that went, and
// nothing of the list reads the detached device any more.
TEST_F(DrivesPageMachineTest, DetachingAMemberDeviceLetsGoOfItsDynamicVolume)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_NO_FATAL_FAILURE(attachLdmMembers({"ldm-2008r2-striped-1", "ldm-2008r2-striped-2"}));
    showWizard();
    QModelIndex row = rowNamed(model, QStringLiteral("Volume2 (striped"), view->rootIndex());
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString(), QStringLiteral("Volume2 (striped)")) << "whole";
    {
        if_ptr<IRIO> io;
        io.attach(driveIoObject(CDriveHandle(model->driveIndexAt(row)), false, false));
        ASSERT_TRUE(io);
        QByteArray bytes(256 << 10, '\0');
        EXPECT_EQ(io->Read(bytes.data(), 0, uint32_t(bytes.size()), nullptr), uint32_t(bytes.size()));
    }
    const QString device = QString::fromStdString(ldmLoops.back()->Path());
    ASSERT_GT(descriptorsOn(device), 0) << "the list reads the member";
    ldmLoops.back()->Detach();
    page->blockDeviceWatch()->check();
    settle();
    row = rowNamed(model, QStringLiteral("Volume2 (striped"), view->rootIndex());
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString().toStdString(), "Volume2 (striped, incomplete: Disk4-01 on Disk4 missing)");
    EXPECT_FALSE(CDrivesPage::incompleteVolumeText(model->driveIndexAt(row)).isEmpty()) << "not read as if whole";
    // Read again, the volume is made over the member that is left.
    readStart(model->driveIndexAt(row));
    EXPECT_EQ(descriptorsOn(device), 0) << "nothing reads the detached device " << device.toStdString();
}

// How many rows the view shows under `parent` whose name starts with
// `prefix`.
int rowsNamed(CDeviceTreeModel* model, const QString& prefix, const QModelIndex& parent = QModelIndex())
{
    int count = 0;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString().startsWith(prefix)) ++count;
        count += rowsNamed(model, prefix, index);
    }
    return count;
}

// The members of a volume opened as images one after another, in several
// orders, into the drive list of the local computer and into one that
// started empty (the images then belong to no computer): each later member
// joins the group the first built, so the volume is listed once, with its
// kind, incomplete with the missing member named while one it cannot do
// without is absent, and whole once the rest come; the stripe then reads
// as its two members' 64 KiB chunks in turn.
TEST_F(DrivesPageMachineTest, MemberImagesOpenedOneAfterAnotherMakeTheirVolumeOnce)
{
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    const struct {
        const char* volume;
        std::vector<const char*> members;  // in the order they are opened
        std::vector<const char*> shown;    // the volume's row after each
    } cases[] = {
        {"Volume2",
         {"ldm-2008r2-striped-1", "ldm-2008r2-striped-2"},
         {"Volume2 (striped, incomplete: Disk4-01 on Disk4 missing)", "Volume2 (striped)"}},
        {"Volume2",
         {"ldm-2008r2-striped-2", "ldm-2008r2-striped-1"},
         {"Volume2 (striped, incomplete: Disk3-01 on Disk3 missing)", "Volume2 (striped)"}},
        {"Volume4",
         {"ldm-2008r2-raid5-2", "ldm-2008r2-raid5-3", "ldm-2008r2-raid5-1"},
         {"Volume4 (RAID-5, incomplete: ", "Volume4 (RAID-5", "Volume4 (RAID-5)"}},
    };
    for (const bool localComputer : {true, false}) {
        SCOPED_TRACE(localComputer ? "the local computer's drive list" : "a drive list that started empty");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.members.front());
            delete wizard;
            wizard = nullptr;
            showWizard(localComputer);
            const QString prefix = QString::fromLatin1(c.volume) + QStringLiteral(" (");
            for (size_t step = 0; step < c.members.size(); ++step) {
                SCOPED_TRACE(c.members[step]);
                ASSERT_TRUE(unpackLdmMember(*scratch, c.members[step]));
                ASSERT_NE(openThroughThePage(scratchFile((std::string(c.members[step]) + ".img").c_str())), -1);
                EXPECT_EQ(rowsNamed(model, prefix), 1) << "the volume is listed once";
                const QModelIndex row = rowNamed(model, prefix);
                ASSERT_TRUE(row.isValid());
                const QString shown = QString::fromLatin1(c.shown[step]);
                if (shown.endsWith(QLatin1Char(')'))) {
                    EXPECT_EQ(row.data().toString().toStdString(), c.shown[step]);
                } else {
                    EXPECT_TRUE(row.data().toString().startsWith(shown)) << row.data().toString().toStdString();
                }
                const bool incomplete = shown.contains(QStringLiteral("incomplete"));
                EXPECT_EQ(CDrivesPage::incompleteVolumeText(model->driveIndexAt(row)).isEmpty(), !incomplete);
            }
        }
        // The stripe, its second member opened first, read as its reference.
        delete wizard;
        wizard = nullptr;
        showWizard(localComputer);
        QFile first(scratchFile("ldm-2008r2-striped-1.img")), second(scratchFile("ldm-2008r2-striped-2.img"));
        ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
        ASSERT_NE(openThroughThePage(second.fileName()), -1);
        ASSERT_NE(openThroughThePage(first.fileName()), -1);
        const QModelIndex row = rowNamed(model, QStringLiteral("Volume2 ("));
        ASSERT_TRUE(row.isValid());
        if_ptr<IRIO> io;
        io.attach(driveIoObject(CDriveHandle(model->driveIndexAt(row)), false, false));
        ASSERT_TRUE(io);
        QByteArray chunk(65536, '\0');
        for (int k = 0; k < 512; ++k) {
            QFile& member = k % 2 == 0 ? first : second;
            ASSERT_TRUE(member.seek((qint64(k % 2 == 0 ? 128 : 65664) + k / 2 * 128) * 512));
            ASSERT_EQ(io->Read(chunk.data(), int64_t(k) * 65536, 65536, nullptr), 65536u) << k;
            ASSERT_EQ(chunk, member.read(65536)) << "chunk " << k;
        }
    }
}

// A mirror half of each disk group, both groups naming their mirror
// "Volume3": each says its group, by its GUID's first eight hex digits.
TEST_F(DrivesPageMachineTest, SameNamedVolumesOfTwoGroupsAreToldApart)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_NO_FATAL_FAILURE(attachLdmMembers({"ldm-2003r2-mirrored-1", "ldm-2008r2-mirrored-1"}));
    showWizard();
    for (const char* name : {"Volume3 (mirrored, group 03c0c4fc, reads without Disk7-01 on Disk7)",
                             "Volume3 (mirrored, group 06495a84, reads without Disk6-01 on Disk6)"})
        EXPECT_TRUE(rowNamed(model, QString::fromLatin1(name), view->rootIndex()).isValid()) << name;
    // Selected, the mirror that misses its other half says so, and is
    // searched all the same.
    const QModelIndex row = rowNamed(model, QStringLiteral("Volume3 (mirrored, group 03c0c4fc"), view->rootIndex());
    ASSERT_TRUE(row.isValid());
    view->setCurrentIndex(row);
    settle();
    EXPECT_TRUE(page->unusableNote()->isVisible());
    EXPECT_TRUE(page->unusableNote()->text().contains(
        QStringLiteral("the mirrored dynamic volume reads without Disk7-01 on Disk7, missing")))
        << page->unusableNote()->text().toStdString();
    EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
}

// Three copies of one NTFS, so one serial: a loop device that holds it
// whole, relabelled and mounted; an image whose first partition holds it;
// and a loop device whose first partition holds it, not mounted. Each of
// the others is named and labelled from its own file system, never with
// the mount point or label of the mounted device.
TEST_F(DrivesPageMachineTest, APartitionIsLabelledOnlyFromItsOwnFileSystem)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkntfs");
    QM_REQUIRE_TOOL("ntfslabel");
    QM_REQUIRE_TOOL("ntfs-3g");
    QM_REQUIRE_TOOL("sfdisk");
    const std::string ntfs = scratch->File("ntfs.img");
    ASSERT_TRUE(testsupport::RunCommand("truncate -s 8M '" + ntfs + "' && mkntfs -F -q -Q -L Shared '" + ntfs +
                                        "' >/dev/null"));
    const std::string mountedFile = scratch->File("mounted.img");
    ASSERT_TRUE(
        testsupport::RunCommand("cp '" + ntfs + "' '" + mountedFile + "' && ntfslabel '" + mountedFile + "' Mounted"));
    const std::string image = scratch->File("partitioned.img");
    const std::string table = "label: dos\\nstart=2048, size=16384, type=7\\n";
    ASSERT_TRUE(testsupport::RunCommand("truncate -s 12M '" + image + "' && printf '" + table + "' | sfdisk -q '" +
                                        image + "' >/dev/null && dd if='" + ntfs + "' of='" + image +
                                        "' bs=512 seek=2048 conv=notrunc status=none"));
    testsupport::LoopDevice mounted, unmounted;
    ASSERT_TRUE(mounted.Attach(mountedFile, 8 << 20));
    ASSERT_TRUE(unmounted.Attach(scratch->File("unmounted.img"), 12 << 20, "-P"));
    ASSERT_TRUE(unmounted.WritePartitionTable(table, 1));
    ASSERT_TRUE(testsupport::RunCommand("dd if='" + ntfs + "' of='" + unmounted.Partition(1) +
                                        "' bs=64k status=none conv=fsync"));
    const std::string mountPoint = scratch->File("mnt");
    if (!mounted.Mount(mounted.Path(), mountPoint, "-t ntfs-3g -o ro")) {
        if (testsupport::UnderCi()) FAIL() << "ntfs-3g mounts need /dev/fuse";
        GTEST_SKIP() << "ntfs-3g could not mount (FUSE)";
    }
    showWizard();
    const int opened = openThroughThePage(QString::fromStdString(image));
    ASSERT_NE(opened, -1);
    const int unmountedDisk = qm_testing::PhysicalDriveOf(unmounted.Path());
    ASSERT_NE(unmountedDisk, -1);
    for (int disk : {opened, unmountedDisk}) {
        ASSERT_EQ(childrenOf(disk, kDriveKindPartition).size(), 1);
        ASSERT_EQ(model->rowCount(model->indexFor(disk)), 1) << "the partition's row";
        const QModelIndex row = model->index(0, 0, model->indexFor(disk));
        const QString name = row.data().toString();
        EXPECT_FALSE(name.contains(QString::fromStdString(mountPoint))) << name.toStdString();
        EXPECT_EQ(row.siblingAtColumn(1).data().toString().toStdString(), "Shared") << name.toStdString();
        EXPECT_EQ(row.siblingAtColumn(2).data().toString().toStdString(), "NTFS") << name.toStdString();
    }
    // The mounted device itself has its own label.
    const QModelIndex own = rowNamed(model, QStringLiteral("HDD: %1 (").arg(QString::fromStdString(mounted.Path())));
    ASSERT_TRUE(own.isValid());
    EXPECT_EQ(own.siblingAtColumn(1).data().toString().toStdString(), "Mounted");
}

// The members of the 2008 R2 group's RAID-5 volume attached: the volume's
// component (its layer in the group's database, under "Parent LDM
// Components") is no volume of its own. Selected, it keeps Next off and
// says which volume it is a part of, where the volume is searched; the
// member disks can still be scanned whole.
TEST_F(DrivesPageMachineTest, ADynamicVolumeComponentPointsToItsVolume)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("xz");
    QM_LOCK_LDM_MEMBERS();
    ASSERT_NO_FATAL_FAILURE(attachLdmMembers({"ldm-2008r2-raid5-1", "ldm-2008r2-raid5-2", "ldm-2008r2-raid5-3"}));
    showWizard();
    wizard->resize(1000, 700);
    settle();
    const QModelIndex component = rowNamed(model, QStringLiteral("Volume4-01"), view->rootIndex());
    ASSERT_TRUE(component.isValid());
    EXPECT_EQ(component.parent().data().toString(), QStringLiteral("Parent LDM Components"));
    view->setCurrentIndex(component);
    view->scrollTo(component);
    settle();
    EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled()) << "a component is not searched as a volume";
    EXPECT_TRUE(page->unusableNote()->isVisible());
    EXPECT_EQ(page->unusableNote()->text().toStdString(),
              "\"Volume4-01\": a component of the dynamic volume \"Volume4\" (the layer on its member disks that "
              "the volume is built on), not a volume of its own. Select \"Volume4\" to search it, or a member disk "
              "to scan it whole.");
    qm_testing::grabWidget(wizard, QStringLiteral("CDrivesPage-ldm-component"));
    // The volume it names, and a member disk, go on.
    const QModelIndex volume = rowNamed(model, QStringLiteral("Volume4 (RAID-5)"), view->rootIndex());
    ASSERT_TRUE(volume.isValid());
    int member = -1;
    for (int index : allDrives()) {
        QString device;
        if (driveKind(CDriveHandle(index)) == kDriveKindPhysical && driveOsObjectName(CDriveHandle(index), device) &&
            device == QString::fromStdString(ldmLoops.front()->Path()))
            member = index;
    }
    ASSERT_NE(member, -1);
    for (const QModelIndex& row : {volume, model->indexFor(member)}) {
        view->setCurrentIndex(row);
        settle();
        EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled()) << row.data().toString().toStdString();
        EXPECT_FALSE(page->unusableNote()->isVisible()) << row.data().toString().toStdString();
    }
}
