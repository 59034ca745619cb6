/*
 * Tests the building of image files from a drive and their reopening, along with the questions put
 * to the user on the way. The first tests need no image: they check how a password becomes bytes,
 * what CImageCallback asks and answers for a VolumeRequest, and how the password dialog looks. The
 * OvzImageTest cases run CCreateOvzImageTask on a drive of the test's array, open the result as a
 * computer in the same array and look up its disk there. Because opened images stay in that array,
 * the order of calls inside a test matters: a file already open is refused, whatever password is
 * given. Modal boxes are answered by a ModalBoxAnswerer, which has to be told what to expect
 * before the call that shows them.
 */
#include "gui/tasks/ovz_image_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>

#include <cstring>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/io/irio.h"
#include "gui/tasks/get_passwd_dialog.h"
#include "gui/drives/drive_handle.h"
#include "gui/tasks/drive_operations.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/image_callback.h"
#include "gui/tasks/image_files.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"

namespace {

using engine_disk::DiskArrayTest;
using engine_disk::RunTask;

// Hashes the drive's bytes as the engine reads them, from 0 to its size, and answers the digest in
// hex. The two failures give an empty array and the text "short read"; neither can equal a hex
// digest, so a comparison with one fails instead of passing by accident.
QByteArray Sha256OfDrive(const CDriveHandle& drive)
{
    if_ptr<IRIO> io(driveIoObject(drive, false, false));
    if (!io) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<uint8_t> buffer(1 << 20);
    const int64_t size = io->GetSize();
    for (int64_t at = 0; at < size;) {
        // The last piece is cut to what is left: a drive of 2.5 MiB is read as 1 MiB, 1 MiB and
        // 0.5 MiB, so no read goes past the end.
        const uint32_t want = uint32_t(std::min<int64_t>(int64_t(buffer.size()), size - at));
        CRIoStatus status;
        const uint32_t got = io->Read(buffer.data(), at, want, &status);
        // A read that gives less than asked ends the loop here; one that gave 0 bytes would
        // otherwise leave `at` where it is and never finish.
        if (got != want) return QByteArray("short read");
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(buffer.data()), qsizetype(got)));
        at += got;
    }
    return hash.result().toHex();
}

// A password reaches the engine as one byte per character here, not as UTF-8: the three Cyrillic
// letters are six bytes in the source text but come out as three question marks, and an empty text
// gives no bytes.
TEST(ImagePasswords, BytesOfTheAnsiCodePage)
{
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), QByteArray("abc")},
        {QString::fromUtf8("\xc3\xa9\xe2\x82\xac"), QByteArray("\xe9\x80")},  // é€ in code page 1252
        {QString::fromUtf8("\xd0\x96\xd1\x83\xd0\xba"), QByteArray("???")},   // Жук is not in it
        {QString(), QByteArray()},
    };
    for (const Case& c : cases) EXPECT_EQ(passwordBytes(c.text), c.bytes) << c.text.toStdString();
}

// Every row of the volume request table: the question asked, and what the
// engine is told for each answer.
TEST(ImageCallback, VolumeRequestTexts)
{
    // The code, flags and name go into the request, while `removable` is given to the callback's
    // constructor. `okOnly` marks the questions that leave no choice: they are answered with OK,
    // and the engine gets its own code back.
    struct Case {
        uint32_t code;
        uint32_t flags;
        const char16_t* name;
        bool removable;
        const char* text;  // nullptr: nothing is asked
        bool okOnly;
    };
    const Case cases[] = {
        {0x2b430000, 0, u"a.ksm", false, "Main archive file a.ksm\nis not available.", false},
        {0x2b430000, 0, u"", false, "Main archive file is not available.", false},
        {0x2b430000, 0, u"a.ksm", true,
         "Main archive a.ksm\nfile is not available. The LAST volume of\nthe multi volume image should be the first to "
         "be open.",
         false},
        {0x2b430000, 0x200, u"a.ksm", true, "Main archive file a.ksm\nis not available.", true},
        {0x2b810000, 0, u"v2.ksm", false, "Can't read file v2.ksm", false},
        {0x2b820000, 0, u"", false, "Can't write to file", false},
        {0x1e830000, 0x200, u"v3.ksm", false, "Can't create file. v3.ksm", true},
        {0xa1000000, 0, u"", false, "Out of memory.", false},
        {0x1e810000, 0, u"b.ksm", false, "The file b.ksm already exists. Click Retry to overwrite it.", false},
        {0x1e810000, 0x200, u"b.ksm", false, "The file b.ksm already exists.", true},
        {0x1e840000, 0, u"c.ksm", true, "Disk is full. Insert next disk for #4 part\nof archive c.ksm.", false},
        {0x1e840000, 0, u"", true, "Disk is full. Insert next disk for #4 archive part.", false},
        {0x1e840000, 0x200, u"c.ksm", true, "Disk is full.", true},
        {0x1e840000, 0, u"c.ksm", false,
         "Cannot create image file. Insufficient disk space.\nDelete one or more files to free disk space, and then "
         "try again.",
         true},
        {0x2b410000, 0, u"", false, "File Unknown is corrupted.", true},
        {0x100000, 0, u"x.bin", false, "Unsupported file type.\r\nx.bin", true},
        {0x12345678, 0, u"x", false, nullptr, false},
    };
    QWidget page;
    CImageCallbackUI prompt(&page);
    for (const Case& c : cases) {
        // Rows with a choice run twice, once for each answer. An OK-only row would do the same
        // thing both times, so its second round is skipped; the row that asks nothing runs twice
        // and must give the same result.
        for (QMessageBox::StandardButton answer : {QMessageBox::Retry, QMessageBox::Cancel}) {
            if (c.okOnly && answer == QMessageBox::Cancel) continue;
            CImageCallback* callback = new CImageCallback(&prompt, c.removable, nullptr);
            VolumeRequest request;
            request.statusCode = c.code;
            request.flags = c.flags;
            // This number shows up as "#4" in the texts about a full disk.
            request.volumeNumber = 4;
            std::u16string name(c.name);
            // The copy brings no terminating zero, so the name's end relies on the rest of the
            // request's path being zero already.
            std::copy(name.begin(), name.end(), request.path);
            qm_testing::ModalBoxAnswerer answerer;
            if (c.text != nullptr)
                answerer.expect(QString::fromUtf8(c.text), c.okOnly ? QMessageBox::Ok : answer,
                                c.code == 0x1e840000 && !c.removable, QStringLiteral("VolumeRequestBox"));
            const uint32_t told = callback->Ask(&request);
            // Only Retry on a question that offers it tells the engine 0, to go on. For 0x2b810000
            // Retry gives 0 and Cancel gives 0x2b810000; 0x1e830000 with flag 0x200 gives
            // 0x1e830000 after its OK, and 0x12345678 comes straight back unasked.
            const bool retried = c.text != nullptr && !c.okOnly && answer == QMessageBox::Retry;
            EXPECT_EQ(told, retried ? 0u : c.code) << std::hex << c.code << " " << c.text;
            callback->Release();
        }
    }
    // A name filling all 512 characters loses its last one to the
    // terminating zero.
    CImageCallback* callback = new CImageCallback(&prompt, false, nullptr);
    VolumeRequest request;
    request.statusCode = 0x2b810000;
    // No zero is left anywhere in the path. Ask writes one over the last character in the caller's
    // own request, as the check of path[511] shows, so the box names 511 letters and not 512.
    std::fill(std::begin(request.path), std::end(request.path), u'n');
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Can't read file ") + QString(511, u'n'), QMessageBox::Cancel);
    EXPECT_EQ(callback->Ask(&request), 0x2b810000u);
    EXPECT_EQ(request.path[511], 0);
    callback->Release();
}

// A missing part has its own wording, put together from two facts. The image's name appears if
// there is one, and the hint depends on the medium: a fixed one offers Browse, a removable one
// with a name offers the disk and Retry, a removable one without a name offers both. Unlike in the
// table above, flag 0x200 does not reduce the box to OK: its row is answered with Cancel.
TEST(ImageCallback, AMissingPartAsksForItsFile)
{
    // The page and the prompt are shared by the callbacks of all rows, so they are made outside
    // the loop and outlive them.
    QWidget page;
    CImageCallbackUI prompt(&page);
    struct Case {
        const char16_t* name;
        bool removable;
        uint32_t flags;
        const char* text;
        QMessageBox::StandardButton answer;
        uint32_t told;
    };
    const Case cases[] = {
        {u"", true, 0,
         "The archive part #3 is not available.\nInsert disk #3 and click Retry or click Browse... to "
         "locate the file.",
         QMessageBox::Retry, 0},
        {u"img.ksm", false, 0, "The archive img.ksm part #3 is not available.\nClick Browse... to locate the file",
         QMessageBox::Cancel, 0x1e820000},
        {u"img.ksm", true, 0, "The archive img.ksm part #3 is not available.\nInsert disk #3 and click Retry",
         QMessageBox::Retry, 0},
        {u"", false, 0x200, "The archive part #3 is not available.\nClick Browse... to locate the file",
         QMessageBox::Cancel, 0x1e820000},
        {u"", false, 0x10, nullptr, QMessageBox::NoButton, 0x1e820000},  // not to be asked
    };
    for (const Case& c : cases) {
        CImageCallback* callback = new CImageCallback(&prompt, c.removable, nullptr);
        VolumeRequest request;
        request.statusCode = 0x1e820000;
        request.flags = c.flags;
        request.volumeNumber = 3;
        std::u16string name(c.name);
        std::copy(name.begin(), name.end(), request.path);
        qm_testing::ModalBoxAnswerer answerer;
        // The row with flag 0x10 registers no expected box; Ask has to return the code without
        // showing anything.
        if (c.text != nullptr)
            answerer.expect(QString::fromUtf8(c.text), c.answer, c.removable && name.empty(),
                            QStringLiteral("MissingPartBox"));
        EXPECT_EQ(callback->Ask(&request), c.told) << c.text;
        callback->Release();
    }
}

// The engine asks from its own thread: the question is put on the
// user-interface thread, which reads the request the engine thread filled
// in, and the answer reaches the waiting engine thread.
TEST(ImageCallback, ARequestFromAnEngineThreadIsAskedOnTheUserInterfaceThread)
{
    QWidget page;
    CImageCallbackUI prompt(&page);
    struct Case {
        uint32_t code;
        const char* text;
        QMessageBox::StandardButton answer;
        uint32_t told;
    };
    const Case cases[] = {
        {0x1e820000, "The archive img.ksm part #3 is not available.\nClick Browse... to locate the file",
         QMessageBox::Retry, 0},
        {0x2b810000, "Can't read file img.ksm", QMessageBox::Retry, 0},
        {0x2b810000, "Can't read file img.ksm", QMessageBox::Cancel, 0x2b810000},
    };
    for (const Case& c : cases) {
        CImageCallback* callback = new CImageCallback(&prompt, false, nullptr);
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QString::fromUtf8(c.text), c.answer);
        // `told` is a plain variable. The engine thread writes it before it sets `done`, and this
        // thread reads it only after the join.
        std::atomic<bool> done{false};
        // The starting value is none of the expected answers, so a result that was never written
        // cannot pass for one.
        uint32_t told = 0xFFFFFFFF;
        // The lambda holds references to this round's row, callback, `told` and `done`, so the
        // thread has to be joined before the round ends.
        std::thread engine([&] {
            VolumeRequest request;
            request.statusCode = c.code;
            request.volumeNumber = 3;
            const std::u16string name(u"img.ksm");
            std::copy(name.begin(), name.end(), request.path);
            told = callback->Ask(&request);
            done = true;
        });
        // Waiting here keeps this thread's event loop turning, and the question can only be shown
        // and answered from that loop. A bare join would block it while the engine thread waits
        // for the answer, and neither would go on.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        engine.join();
        EXPECT_EQ(told, c.told) << c.text;
        EXPECT_EQ(answerer.answered(), 1) << c.text;
        // Released only after the join, since the engine thread calls Ask on it.
        callback->Release();
    }
}

// Checks the dialog without running it: the text is set in its field and read back through
// password(). The file name contains markup on purpose, so "a<b>" has to appear in the label as
// "a&lt;b&gt;" inside the dialog's own bold tags.
TEST(GetPasswdDialog, LayoutAndText)
{
    CGetPasswdDialog dialog(QStringLiteral("/images/a<b>.ksm"), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter the password"));
    auto* field = dialog.findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_GE(field->minimumWidth(), 300);
    EXPECT_TRUE(dialog.password().isEmpty()) << "accepted empty, it answers an empty text";
    field->setText(QString::fromUtf8("\xd0\x96\xd1\x83\xd0\xba"));
    EXPECT_EQ(dialog.password(), QString::fromUtf8("\xd0\x96\xd1\x83\xd0\xba"));
    bool named = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Please authorize access to <b>/images/a&lt;b&gt;.ksm</b>")) named = true;
    EXPECT_TRUE(named) << "the name in bold, its own markup shown as text";
    // Equal minimum and maximum sizes mean the user cannot resize the dialog. The same must hold
    // again after the refusal line has made it taller, so both limits have to move together.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    field->setText(QStringLiteral("secret"));
    qm_testing::grabWidget(&dialog, QStringLiteral("CGetPasswdDialog"));
    // Asked again after a refused password: one line more says so, and the
    // dialog grows to hold it.
    const QSize plain = dialog.size();
    EXPECT_FALSE(dialog.isRefused());
    dialog.setRefused(true);
    EXPECT_TRUE(dialog.isRefused());
    // The label counts only when it is not hidden, since finding it among the children does not
    // prove that the user gets to see it. isHidden tells the label's own state, even while the
    // dialog itself is not on screen.
    bool told = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("The password is not correct. Enter it again.") && !label->isHidden())
            told = true;
    EXPECT_TRUE(told);
    EXPECT_GT(dialog.height(), plain.height());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

// Adds to the disk array fixture the paths of image files in the test's folder and the way from an
// opened image to its disk. Opening an image gives the index of a computer; the disk with the data
// is another entry of the array.
class OvzImageTest : public DiskArrayTest {
protected:
    QString Path(const QString& name) const { return QString::fromStdString(folder) + "/" + name; }
    // The image's disk in the array: the drive opened from `image` of the
    // disk's size, other than the computer.
    int ImageDisk(int computer, int64_t size)
    {
        // Takes the first entry that belongs to the computer and has the wanted size, or answers
        // -1. Several images of the same source are open at once in these tests, so the size alone
        // would not tell their disks apart; the computer does.
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            const CDriveHandle drive{int(i)};
            QList<int> computers;
            if (int(i) != computer && driveComputers(drive, computers) && computers.contains(computer) &&
                driveKind(drive) != kDriveKindComputer && driveTotalSize(drive) == size)
                return int(i);
        }
        return -1;
    }
};

// Builds three images of one source and opens each in turn, leaving the earlier ones open. A build
// passes when the reopened disk hashes to the same digest as the source file.
TEST_F(OvzImageTest, ImagesReopenWithTheirPasswordsAndHoldTheSourceBytes)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/source.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk));
    // Taken from the file itself and not through the drive, so a fault in reading drives cannot
    // appear on both sides of the comparison.
    const QByteArray sourceDigest = engine_disk::Sha256OfFile(QString::fromStdString(disk));
    const int source = OpenDrive(disk);
    ASSERT_GE(source, 0);
    const int64_t size = driveTotalSize(CDriveHandle(source));

    // A volume size of -1 asks for a single file. `volumes` is the exact number of files expected,
    // or 0 where it only has to be more than one.
    struct Case {
        const char* file;
        int level;
        qint64 volume;
        QString password;
        int volumes;
    };
    const Case cases[] = {
        {"plain.ksm", 9, -1, QString(), 1},
        {"split.ksm", 0, 1 << 20, QString::fromUtf8("\xc3\xa9\xe2\x82\xac"), 0},
        {"beetle.ksm", 9, -1, QString::fromUtf8("\xd0\x96\xd1\x83\xd0\xba"), 1},
    };
    for (const Case& c : cases) {
        smart_ptr<CCreateOvzImageTask> task;
        task.adopt(new CCreateOvzImageTask(source, nullptr));
        EXPECT_EQ(task->volumeSize(), 0x40000000) << "1 GiB volumes unless set";
        task->setTarget(VirtualPath::make(Path(c.file)));
        task->setCompressionLevel(c.level);
        task->setVolumeSize(c.volume);
        task->setPassword(c.password);
        task->setIoTries(1);
        ASSERT_EQ(RunTask(task.get(), 300000), 0) << c.file << ": " << task->errorText().toStdString();
        // "split.ksm" becomes the pattern "split*.ksm", which finds the first file and its further
        // parts. The images of the other rows begin with other names and are not counted.
        const QStringList parts = QDir(Path("")).entryList({QString(c.file).replace(".ksm", "*.ksm")}, QDir::Files);
        if (c.volumes != 0)
            EXPECT_EQ(parts.size(), c.volumes) << c.file;
        else
            EXPECT_GT(parts.size(), 1) << c.file << " is split";

        // These refusals have to come before the right password is tried, because an image that is
        // open is refused for that reason instead. A missing and a wrong password give the same
        // status.
        if (!c.password.isEmpty()) {
            uint32_t status = 0;
            bool open = false;
            EXPECT_EQ(openImageFileAsDrive(Path(c.file), nullptr, QByteArray(), &open, &status, true), -1);
            EXPECT_EQ(status, kStatusImagePasswordNeeded) << c.file;
            EXPECT_EQ(openImageFileAsDrive(Path(c.file), nullptr, QByteArray("wrong"), &open, &status, true), -1);
            EXPECT_EQ(status, kStatusImagePasswordNeeded) << c.file;
        }
        uint32_t status = 0;
        bool open = false;
        const int computer =
            openImageFileAsDrive(Path(c.file), nullptr, passwordBytes(c.password), &open, &status, true);
        ASSERT_GE(computer, 0) << c.file << std::hex << status;
        EXPECT_FALSE(open);
        EXPECT_EQ(driveGuiFlags(CDriveHandle(computer)) & 0x80u, 0x80u);
        const int reopened = ImageDisk(computer, size);
        ASSERT_GE(reopened, 0) << c.file;
        EXPECT_EQ(Sha256OfDrive(CDriveHandle(reopened)), sourceDigest) << c.file;
        // Opened once only.
        EXPECT_EQ(openImageFileAsDrive(Path(c.file), nullptr, passwordBytes(c.password), &open, &status, true), -1);
        EXPECT_TRUE(open) << c.file;
        EXPECT_TRUE(isImageFileOpen(nullptr, Path(c.file)));
    }
    // One line for each of the three builds; opening the images adds none.
    EXPECT_EQ(Logged(QStringLiteral("Image was built in ")).size(), 3);

    // The same file through a link is the same image; a name that differs
    // only in case is another file.
    ASSERT_TRUE(QFile::link(Path("plain.ksm"), Path("link.ksm")));
    EXPECT_TRUE(isImageFileOpen(nullptr, Path("link.ksm")));
    ASSERT_TRUE(QFile::copy(Path("plain.ksm"), Path("PLAIN.ksm")));
    EXPECT_FALSE(isImageFileOpen(nullptr, Path("PLAIN.ksm")));
    uint32_t status = 0;
    // Starts as true, so finding it false afterwards shows that the call wrote it.
    bool open = true;
    EXPECT_GE(openImageFileAsDrive(Path("PLAIN.ksm"), nullptr, QByteArray(), &open, &status, true), 0);
    EXPECT_FALSE(open);
}

// Follows the user's way through openImageFile, with its prompts, where the test above calls
// openImageFileAsDrive with the password in hand.
TEST_F(OvzImageTest, AWrongPasswordAsksAgainAndCancellingShowsWhy)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/source.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk));
    const int source = OpenDrive(disk);
    ASSERT_GE(source, 0);
    smart_ptr<CCreateOvzImageTask> task;
    task.adopt(new CCreateOvzImageTask(source, nullptr));
    task->setTarget(VirtualPath::make(Path("locked.ksm")));
    task->setPassword(QStringLiteral("key"));
    task->setCompressionLevel(1);
    task->setVolumeSize(-1);
    ASSERT_EQ(RunTask(task.get(), 300000), 0) << task->errorText().toStdString();

    QWidget page;
    // Whether each password prompt, as it is shown, says that the password
    // typed before was refused.
    struct PromptWatch : QObject {
        // Collects one entry for each password dialog at the moment it is shown, so the refusal
        // has to be set before that. The filter sits on the application because the dialogs are
        // made inside openImageFile, out of the test's reach; it returns false to let the events
        // go on to their receivers.
        std::vector<bool> refused;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                if (auto* dialog = qobject_cast<CGetPasswdDialog*>(object)) refused.push_back(dialog->isRefused());
            return false;
        }
    } watch;
    QApplication::instance()->installEventFilter(&watch);
    qm_testing::ModalBoxAnswerer answerer;
    // Accepted empty: the wrong password asks again, saying it was wrong;
    // then cancelled.
    answerer.expect(QStringLiteral("Enter the password"), QMessageBox::Ok);
    // The answers are used up in this order: OK on an empty field, Cancel on the second prompt,
    // then OK on the message that the file cannot be opened. The call ends with -1, and the watch
    // has seen {false, true}.
    answerer.expect(QStringLiteral("Enter the password"), QMessageBox::Cancel, true,
                    QStringLiteral("CGetPasswdDialog-refused"));
    answerer.expect(QStringLiteral("Cannot open image file \"<b>"), QMessageBox::Ok);
    EXPECT_EQ(openImageFile(VirtualPath::make(Path("locked.ksm")), &page), -1);
    EXPECT_EQ(answerer.answered(), 3);
    QApplication::instance()->removeEventFilter(&watch);
    EXPECT_EQ(watch.refused, (std::vector<bool>{false, true}));

    // Opened, then asked for again: one warning, and nothing opened.
    uint32_t status = 0;
    bool open = false;
    // Opens the image with its password directly, so the next openImageFile finds it open. That
    // call must not ask for a password: the only box expected is the warning, and the result is
    // kAlreadyOpenImage, not -1.
    ASSERT_GE(openImageFileAsDrive(Path("locked.ksm"), nullptr, QByteArray("key"), &open, &status, true), 0);
    qm_testing::ModalBoxAnswerer again;
    again.expect(QStringLiteral("is already opened!"), QMessageBox::Ok);
    EXPECT_EQ(openImageFile(VirtualPath::make(Path("locked.ksm")), &page), kAlreadyOpenImage);
}

TEST_F(OvzImageTest, ACancelDuringTheBuildEndsCanceledWithTheStatusLine)
{
    const QString big = Path("big.img");
    {
        // The file lives in a block of its own so that it is closed, and its data written out,
        // before the drive is opened from it.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Bytes that do not compress: the build at level 9 takes seconds.
        QByteArray block(1 << 20, '\0');
        // The seed must not be zero, as shifts and exclusive ors would keep it zero forever. It
        // runs on from block to block, so the 64 blocks of 1 MiB differ from each other.
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 64; ++i) {
            for (qsizetype at = 0; at < block.size(); at += 8) {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                std::memcpy(block.data() + at, &seed, 8);
            }
            file.write(block);
        }
    }
    const int source = OpenDrive(big.toStdString());
    ASSERT_GE(source, 0);
    smart_ptr<CCreateOvzImageTask> task;
    task.adopt(new CCreateOvzImageTask(source, nullptr));
    task->setTarget(VirtualPath::make(Path("big.ksm")));
    task->setCompressionLevel(12);
    EXPECT_EQ(task->compressionLevel(), 12) << "kept as given; the builder uses 9";
    // The wait starts when the task reports its start, so the cancel arrives 300 ms into the work
    // and not before it. The lambdas refer to the local `task`, which stays alive until RunTask
    // has returned.
    QObject::connect(task.get(), &CDriveTask::taskStarted, [&] { QTimer::singleShot(300, [&] { task->cancel(); }); });
    // RunTask answers 0 for a finished task, 1 for a failed one and 2 for a cancelled one. A build
    // that ended before the timer fired would give 0 and fail here.
    EXPECT_EQ(RunTask(task.get(), 300000), 2);
    EXPECT_EQ(Logged(QStringLiteral("Image creation time is ")).size(), 1);
    EXPECT_TRUE(task->errorText().endsWith(QStringLiteral("[0x20000]"))) << task->errorText().toStdString();

    // No target, no drive.
    smart_ptr<CCreateOvzImageTask> none;
    none.adopt(new CCreateOvzImageTask(source, nullptr));
    EXPECT_EQ(RunTask(none.get()), 1);
    smart_ptr<CCreateOvzImageTask> nodrive;
    // The array has no drive 77. The target is set, so the drive is all that is missing, and the
    // error text stops after "for " because there is no drive name to add.
    nodrive.adopt(new CCreateOvzImageTask(77, nullptr));
    nodrive->setTarget(VirtualPath::make(Path("x.ksm")));
    EXPECT_EQ(RunTask(nodrive.get()), 1);
    EXPECT_EQ(nodrive->errorText(), QStringLiteral("Cannot create image file for "));
}

}  // namespace
