/*
 * Checks how edits to a viewed object are held in memory over its stored bytes, undone and redone,
 * and finally written to the source. BufferOver stacks a test IO, a CDataFile and a CDataBuffer
 * over computed bytes, while WriteBackTest builds the same stack over a real image file that can
 * stand as a disk of the drive array, so that volume locks take part. The load task cases feed a
 * file into such a buffer, either as changes in memory or directly. The image cases prove what
 * reached the file by its hash or by cmp against a copy, not by asking the buffer.
 */
#include "gui/hexview/data_buffer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <functional>
#include <random>
#include <vector>

#include "engine/io/abs_file.h"
#include "engine/io/os_file.h"
#include "engine/objects/if_ptr.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/load_file_task.h"
#include "gui/hexview/tests/hexview_test_io.h"
#include "gui/tasks/tests/disk_locker_fixture.h"
#include "testsupport/run_program.h"
#include "testsupport/scratch_dir.h"

using HEXView::screenbuffer::CDataBuffer;
using HEXView::screenbuffer::CDataFile;
using hexview_test::CTestIo;

namespace {

class CRecordingListener : public CDataBuffer::IEvents {
public:
    void byteChanged(int64_t offset, uint8_t oldValue) override { changes.push_back({offset, oldValue}); }
    void dataChanged() override { ++dataChanges; }
    std::vector<std::pair<int64_t, uint8_t>> changes;
    int dataChanges = 0;
};

// In the process's own folder: the test processes of the binary run at once
// and share TEST_TMPDIR, and the same case names the same file in each.
QString writeScratchFile(const QString& name, const QByteArray& content)
{
    const QString path = QString::fromStdString(testsupport::ProcessScratchFolder()) + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // The QFile is closed by its destructor on return, so the content is flushed before a caller
    // opens the path.
    return path;
}

// Makes the task's execute() callable from a test, on the calling thread and with its result,
// without a task runner.
class CTestLoadTask : public HEXView::CLoadFileTask {
public:
    using CLoadFileTask::CLoadFileTask;
    bool body() { return execute(); }
};

// Loading the file at `source` into [first, first + length) of the buffer.
HEXView::CLoadFileRequest loadRequest(const QString& source, CDataBuffer* buffer, int64_t first, int64_t length)
{
    HEXView::CLoadFileRequest request;
    request.source = VirtualPath::make(source);
    request.objectName = "object";
    // The cursor can widen the range when it touches the selection's edge. At 0 it is either the
    // first selected byte (first = 0) or far away (first = 1000), so the cases here load exactly
    // the selection.
    request.currentOffset = 0;
    request.selectionFirst = first;
    request.selectionLength = length;
    request.dataBuffer = buffer;
    return request;
}

// Each stored byte is the low 8 bits of its offset, so expected values can be computed: offset 94
// holds 94, offset 1000 holds 0xE8. The members are declared bottom-up, so destruction takes the
// buffer first, then the data file it was built on, then the IO.
struct BufferOver {
    explicit BufferOver(int64_t size, bool writable = false) : io(CTestIo::make(size, writable))
    {
        io->makeDense(static_cast<size_t>(size));
        for (int64_t i = 0; i < size; ++i) io->fill(i, {static_cast<uint8_t>(i)});
        data = std::make_unique<CDataFile>(io.get(), nullptr, 0, "x", 512, 0);
        buffer = std::make_unique<CDataBuffer>(data.get());
    }
    if_ptr<CTestIo> io;
    std::unique_ptr<CDataFile> data;
    std::unique_ptr<CDataBuffer> buffer;
};

TEST(DataBuffer, ReadsShowTheChangesOverTheStoredBytes)
{
    BufferOver b(100);
    CDataBuffer& buffer = *b.buffer;
    CRecordingListener listener;
    buffer.registerListener(&listener);
    buffer.setByte(99, 0xAA);
    buffer.setByte(100, 0xBB);  // at the size: dropped
    buffer.setByte(-1, 0xBB);
    buffer.setByte(50, 0x01);
    buffer.setByte(50, 0x02);
    QByteArray bytes;
    // Ten bytes are asked for from 94, but only 94 to 99 exist, so six come back and bytes[5] is
    // the changed offset 99.
    EXPECT_EQ(buffer.read(94, 10, bytes), 6);
    EXPECT_EQ(static_cast<uint8_t>(bytes[5]), 0xAA);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 94);
    EXPECT_EQ(buffer.read(100, 4, bytes), 0);
    EXPECT_EQ(buffer.readByte(50), 0x02);
    EXPECT_EQ(buffer.readByte(100), 0);
    // Both bounds are inclusive. Offsets come sorted, although 99 was changed first, and offset 50
    // is listed once in spite of its two changes.
    EXPECT_EQ(buffer.changedOffsets(0, 99), (QList<int64_t>{50, 99}));
    EXPECT_EQ(buffer.changedOffsets(51, 98), QList<int64_t>{});
    // The listener gets the value shown before each change, not the stored one: the second change
    // of offset 50 reports 0x01. The two dropped writes are not reported.
    const std::vector<std::pair<int64_t, uint8_t>> told = {{99, 99}, {50, 50}, {50, 0x01}};
    EXPECT_EQ(listener.changes, told);
    QVector<char16_t> units;
    // The count is in bytes and the units are little-endian: 0x5F, 0x60 give 0x605F. The fifth
    // byte has no partner, so it becomes a unit with a zero high byte, and it already shows the
    // change to 0xAA.
    EXPECT_EQ(buffer.readUnicode(95, 5, units), 5);
    EXPECT_EQ(units, (QVector<char16_t>{0x605F, 0x6261, 0x00AA}));
    // The ends may be given in either order; the selection stores the smaller one as first.
    buffer.setSelection(20, 10);
    EXPECT_EQ(buffer.selection().first, 10);
    EXPECT_EQ(buffer.selection().last, 20);
    EXPECT_EQ(buffer.unitCount(), 1);
    // The listener is declared after the buffer and so is destroyed before it; unregistering keeps
    // the buffer from holding a pointer to a dead object.
    buffer.unregisterListener(&listener);
}

TEST(DataBuffer, UndoAndRedoWalkTheChangeList)
{
    BufferOver b(1000);
    CDataBuffer& buffer = *b.buffer;
    // A step acts on the state left by the steps before it, so their order matters. Offsets 10 and
    // 20 show their stored values, 10 and 20, while no change covers them.
    struct Step {
        std::function<bool()> action;
        bool answer;
        int shownAt10;
        int shownAt20;
    };
    // Two changes are made at offset 10, so the third undo finds nothing and answers false;
    // likewise the third redo, after both have come back.
    const Step steps[] = {
        {[&] {
             buffer.setByte(10, 0x41);
             return true;
         },
         true, 0x41, 20},
        {[&] {
             buffer.setByte(10, 0x42);
             return true;
         },
         true, 0x42, 20},
        {[&] { return buffer.undo(); }, true, 0x41, 20},
        {[&] { return buffer.undo(); }, true, 10, 20},
        {[&] { return buffer.undo(); }, false, 10, 20},
        {[&] {
             // A new change does not discard the undone ones: the redo that follows still brings
             // 0x41 back at offset 10, and 0x55 stays at offset 20.
             buffer.setByte(20, 0x55);
             return true;
         },
         true, 10, 0x55},
        {[&] { return buffer.redo(); }, true, 0x41, 0x55},  // the last undone byte comes back first
        {[&] { return buffer.redo(); }, true, 0x42, 0x55},
        {[&] { return buffer.redo(); }, false, 0x42, 0x55},
        {[&] {
             buffer.reset();
             // After reset() neither direction has anything left, so the undone changes are
             // dropped along with the active ones.
             return !buffer.canUndo() && !buffer.canRedo();
         },
         true, 10, 20},
    };
    int index = 0;
    for (const Step& step : steps) {
        // The action runs inside this check, so it must stay ahead of the two reads that look at
        // its effect.
        EXPECT_EQ(step.action(), step.answer) << index;
        EXPECT_EQ(buffer.readByte(10), step.shownAt10) << index;
        EXPECT_EQ(buffer.readByte(20), step.shownAt20) << index;
        ++index;
    }
}

TEST(DataBuffer, DirectWriteOnlyWithoutChangesAndTellsTheListeners)
{
    BufferOver b(1000, true);
    CDataBuffer& buffer = *b.buffer;
    CRecordingListener listener;
    buffer.registerListener(&listener);
    // The bytes go straight to the source, and the listeners get one dataChanged for the whole
    // write.
    EXPECT_EQ(buffer.directWrite(5, 3, "abc"), 3);
    EXPECT_EQ(buffer.readByte(6), 'b');
    EXPECT_EQ(listener.dataChanges, 1);
    buffer.setByte(0, 1);
    // One pending change refuses the whole write, even though it lies at offset 0, outside the
    // written range 5 to 7.
    EXPECT_EQ(buffer.directWrite(5, 3, "xyz"), 0);
    EXPECT_EQ(b.io->byteAt(5), 'a');
    buffer.unregisterListener(&listener);
}

// ---------------------------------------------------------------------------
// Write-back onto an image file of the drive array's disk.

QByteArray sha256(const QString& path)
{
    // Reads the file through a handle of its own, so changes that exist only in a buffer do not
    // affect the hash.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The locker gives up at once when a volume is busy.
class CGivingUpLocker : public Drive::Image::CDriveLocker {
public:
    CGivingUpLocker() : CDriveLocker(1) {}
};

// SetUp makes a fresh image and an untouched copy. A test then calls open(), edits through buffer,
// and calls close() before it compares the image with the copy.
class WriteBackTest : public disk_locker_test::DiskArrayFixture {
protected:
    void SetUp() override
    {
        DiskArrayFixture::SetUp();
        original.resize(1 << 20);
        // The fixed seed gives the same image on every run. Tests mostly write the inverted
        // original byte, which always differs from it and therefore shows up in cmp.
        std::mt19937 random(7);
        for (char& c : original) c = static_cast<char>(random());
        path = writeScratchFile("writeback.img", original);
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(path + ".orig");
        QFile::copy(path, path + ".orig");
        before = sha256(path);
    }
    // The image as the disk of the array, opened for writing or not; in the
    // array or not.
    void open(bool writable, bool onDisk = true)
    {
        const std::u16string name = path.toStdU16String();
        if_ptr<IRIOSequential> sequential(
            CreateOsFileByPath(name.c_str(), kAbsOpenRead | (writable ? kAbsOpenWrite : 0), nullptr, nullptr));
        ASSERT_TRUE(sequential);
        if_ptr<IRIO> os(static_cast<IRIO*>(sequential->QueryInterface(IID_IRIO)));
        ASSERT_TRUE(os);
        io.attach(CTestIo::over(os.get()));
        if (onDisk) {
            // These two infos let the data file name a drive and an offset on it. Without them the
            // write-back has no drive to lock and writes nothing.
            io->setDword(DI_OBJ_TYPE, 16);
            io->setDword(DI_ARR_IDX, disk);
        }
        data = std::make_unique<CDataFile>(io.get(), nullptr, 0, "disk", 512, 0);
        buffer = std::make_unique<CDataBuffer>(data.get());
        buffer->setDriveLocker(new CGivingUpLocker());
    }
    void close()
    {
        // Taken down from the top, since each object was built on the next one. This is
        // unique_ptr's reset(), which destroys the buffer; buffer->reset() only drops its changes.
        buffer.reset();
        data.reset();
        io.reset();
    }
    // Offsets where the image now differs from the original, by cmp -l.
    std::vector<int64_t> changedBytes()
    {
        testsupport::ChildProgram cmp;
        EXPECT_TRUE(cmp.Start("cmp", {"-l", (path + ".orig").toStdString(), path.toStdString()}) && cmp.Wait());
        std::vector<int64_t> offsets;
        for (const QByteArray& line : QByteArray::fromStdString(cmp.Out()).split('\n')) {
            // cmp -l prints a decimal offset counted from 1 and the two byte values, so a
            // difference at offset 10 arrives as 11. The field count skips the empty piece after
            // the last newline.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 3) offsets.push_back(fields[0].toLongLong() - 1);
        }
        return offsets;
    }

    QString path;
    QByteArray original, before;
    if_ptr<CTestIo> io;
    std::unique_ptr<CDataFile> data;
    std::unique_ptr<CDataBuffer> buffer;
};

TEST_F(WriteBackTest, ALockedUnitGetsExactlyItsChangesAndRoutinesThatDoNotWriteLeaveTheImage)
{
    open(true);
    // Typing, reading, undo and redo write nothing.
    buffer->setByte(10, static_cast<uint8_t>(~original[10]));
    // Offset 10 lies in the 512-byte unit 0, 700 in unit 1, and 0x1100 and 0x1101 share unit 8,
    // which makes the three units written back below.
    buffer->setByte(700, static_cast<uint8_t>(~original[700]));
    buffer->setByte(0x1100, static_cast<uint8_t>(~original[0x1100]));  // inside volume Alpha
    buffer->setByte(0x1101, 1);
    buffer->undo();
    buffer->redo();
    QByteArray bytes;
    buffer->read(0, 4096, bytes);
    EXPECT_EQ(sha256(path), before);
    EXPECT_EQ(buffer->writeBack(), 3 * 512);
    EXPECT_EQ(buffer->changeCount(), 0);
    std::vector<int64_t> expected = {10, 700, 0x1100};
    // This byte was set to a fixed 1 and not inverted, so it is a difference only if the original
    // was something else.
    if (static_cast<uint8_t>(original[0x1101]) != 1) expected.push_back(0x1101);
    close();
    EXPECT_EQ(changedBytes(), expected);
    EXPECT_EQ(state(alpha).count, 0) << "unlocked after the write-back";
}

TEST_F(WriteBackTest, ARefusedLockStopsAndKeepsThatUnitsAndTheLaterChanges)
{
    open(true);
    state(alpha).busyTries = 1000;
    buffer->setByte(10, static_cast<uint8_t>(~original[10]));
    buffer->setByte(0x1100, static_cast<uint8_t>(~original[0x1100]));
    buffer->setByte(0x90000, static_cast<uint8_t>(~original[0x90000]));
    // Units are written in ascending order: the one with offset 10 goes out, the one at 0x1100 is
    // refused, and the one at 0x90000 is not written after that. Only the written unit's change
    // leaves the list.
    EXPECT_EQ(buffer->writeBack(), 512);
    EXPECT_EQ(buffer->changeCount(), 2);
    EXPECT_EQ(buffer->changedOffsets(0, 1 << 20), (QList<int64_t>{0x1100, 0x90000}));
    close();
    EXPECT_EQ(changedBytes(), std::vector<int64_t>{10});
}

TEST_F(WriteBackTest, ALockThatFailsWritesNothing)
{
    open(true);
    state(alpha).busyTries = 1000;
    buffer->setByte(0x1100, static_cast<uint8_t>(~original[0x1100]));
    EXPECT_EQ(buffer->writeBack(), 0);
    close();
    EXPECT_EQ(sha256(path), before);
    // An object that lies on no drive is never written either: it cannot
    // be locked.
    open(true, false);
    buffer->setByte(10, 1);
    EXPECT_EQ(buffer->writeBack(), 0);
    close();
    EXPECT_EQ(sha256(path), before);
}

TEST_F(WriteBackTest, AReadOnlyImageIsNeverWritten)
{
    open(false);
    EXPECT_TRUE(data->isReadOnly());
    // A read-only source still accepts changes in memory; the refusal comes at the write-back.
    buffer->setByte(10, static_cast<uint8_t>(~original[10]));
    EXPECT_EQ(buffer->writeBack(), 0);
    // A pending change would refuse the direct write by itself. Dropping it leaves the read-only
    // source as the reason for the 0.
    buffer->reset();
    EXPECT_EQ(buffer->directWrite(0, 3, "abc"), 0);
    // Loading a file, as changes and directly.
    const QString source = writeScratchFile("load.bin", QByteArray(70000, 'L'));
    HEXView::CLoadFileRequest request = loadRequest(source, buffer.get(), 0, 70000);
    CTestLoadTask direct(nullptr, request, nullptr);
    // Should the task ask, the answer is yes, so the failure cannot come from a declined prompt.
    QObject::connect(&direct, &HEXView::CLoadFileTask::directWarning, [](QString, bool* answer) { *answer = true; });
    EXPECT_FALSE(direct.body());
    // The selection bounds the load: 100 of the source's 70000 bytes become changes.
    request.selectionLength = 100;
    CTestLoadTask inMemory(nullptr, request, nullptr);
    EXPECT_TRUE(inMemory.body());
    EXPECT_EQ(buffer->changeCount(), 100);
    EXPECT_EQ(buffer->writeBack(), 0);
    close();
    EXPECT_EQ(sha256(path), before);
}

}  // namespace

namespace {

TEST(LoadFileTask, TheRangeFollowsTheSelectionAndTheCursor)
{
    // Without a selection (first -1), or with one of a single byte, the range is the byte at the
    // cursor. A longer selection takes in a cursor just before it (51 to 60 with 50 gives 50, 11)
    // or just after it (40 to 49 with 50 gives 40, 11); otherwise it stands alone.
    struct Case {
        int64_t current, first, length;
        int64_t start, size;
    };
    const Case cases[] = {
        {50, -1, 0, 50, 1}, {50, 10, 1, 50, 1}, {50, 51, 10, 50, 11}, {50, 40, 10, 40, 11}, {50, 10, 20, 10, 20}};
    for (const Case& c : cases) {
        HEXView::CLoadFileRequest request;
        request.currentOffset = c.current;
        request.selectionFirst = c.first;
        request.selectionLength = c.length;
        int64_t start = -1, size = -1;
        HEXView::CLoadFileTask::loadRange(request, start, size);
        EXPECT_EQ(start, c.start) << c.first;
        EXPECT_EQ(size, c.size) << c.first;
    }
}

TEST(LoadFileTask, PastTheChangeLimitTheUserIsAskedBeforeAnythingIsWritten)
{
    QByteArray content(70000, 0);
    for (int i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 3);
    const QString source = writeScratchFile("load70000.bin", content);
    BufferOver b(200000, true);
    HEXView::CLoadFileRequest request = loadRequest(source, b.buffer.get(), 0, 70000);
    struct Case {
        bool changeFirst;
        QStringList asked;
    };
    const Case cases[] = {{false, {"directWarning"}}, {true, {"saveChanges"}}};
    for (const Case& c : cases) {
        // Drops the change of the previous case, because a pending change decides which question
        // is asked.
        b.buffer->reset();
        if (c.changeFirst) b.buffer->setByte(5, 1);
        CTestLoadTask task(nullptr, request, nullptr);
        QStringList asked;
        // The slots record the question and leave the answer untouched, which the task takes as a
        // no: it returns false and writes nothing.
        QObject::connect(&task, &HEXView::CLoadFileTask::saveChanges, [&](QString, bool*) { asked << "saveChanges"; });
        QObject::connect(&task, &HEXView::CLoadFileTask::directWarning,
                         [&](QString, bool*) { asked << "directWarning"; });
        EXPECT_FALSE(task.body());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(b.io->bytesWritten, 0);
        // A refused load also leaves the user's earlier change in place.
        EXPECT_EQ(b.buffer->changeCount(), c.changeFirst ? 1 : 0);
    }
    // Within the limit the bytes become changes in memory, nothing asked.
    b.buffer->reset();
    request.selectionFirst = 1000;
    request.selectionLength = 300;
    CTestLoadTask small(nullptr, request, nullptr);
    int prompts = 0;
    QObject::connect(&small, &HEXView::CLoadFileTask::directWarning, [&](QString, bool*) { ++prompts; });
    EXPECT_TRUE(small.body());
    EXPECT_EQ(prompts, 0);
    // A loaded byte counts as a change even when it equals the stored one: at i = 116 the file
    // holds 348 & 0xFF = 92, and offset 1116 already holds 92.
    EXPECT_EQ(b.buffer->changeCount(), 300);
    // 299 * 3 = 897, whose low byte is 0x81; the stored byte at 1299 is 19, so the value can only
    // come from the load.
    EXPECT_EQ(b.buffer->readByte(1000 + 299), static_cast<uint8_t>(299 * 3));
    EXPECT_EQ(b.io->bytesWritten, 0);
}

}  // namespace
