/*
 * Checks the device and the text stream that give Qt code access to files behind an engine file
 * system. Most tests open a path on a local provider and compare the outcome with what QFile, the
 * standard library or shell tools find in the same file. A device has to be opened with a path
 * once; the plain open then uses the stored path again. The chunk test replaces the engine file by
 * one that only records the lengths it is asked for.
 */
#include "gui/vfs/vfs_file.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/interface_ids.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/tests/fake_vfs.h"
#include "gui/vfs/tests/memory_provider.h"
#include "testsupport/scratch_dir.h"

namespace {

using file_system::CVfsFile;
using file_system::CVfsTextStream;

// Runs a shell command and returns what it prints. A nonzero exit status adds "<failed>" to the
// output, so a comparison with the expected text fails too. Lines longer than the buffer arrive in
// pieces and are joined again.
std::string Command(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        if (pclose(pipe) != 0) out += "<failed>";
    }
    return out;
}

// A file that can't be opened gives "<missing>", so that it can't be confused with an empty one.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes the two device functions callable from a test, without the buffering and the checks that
// QIODevice puts in front of them.
class ExposedFile : public CVfsFile {
public:
    using CVfsFile::readData;
    using CVfsFile::writeData;
};

class VfsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QString::fromStdString(testsupport::MakeScratchFolder("qm-vfsfile"));
        ASSERT_FALSE(root.isEmpty());
        provider = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
        // Without an engine file system no open could succeed, so the tests stop here and not at
        // their first open.
        ASSERT_TRUE(provider->vfs() != nullptr);
    }
    void TearDown() override { testsupport::RemoveScratchTree(root.toStdString()); }
    // The same file as native names, but as a path on the provider: tests go through the engine
    // with this one and look at the result from outside with the other.
    VirtualPathPtr at(const char* name) const
    {
        return VirtualPath::make(provider, root + QLatin1Char('/') + QString::fromLatin1(name));
    }
    QString native(const char* name) const { return root + QLatin1Char('/') + QString::fromLatin1(name); }

    QString root;
    ProviderPtr provider;
};

TEST(VfsFileFlags, OpenModesGiveTheEngineFlags)
{
    using M = QIODevice;
    struct Case {
        QIODevice::OpenMode mode;
        bool create;
        uint32_t flags;
    };
    // Append adds 0x8 unless Truncate is given as well, and Text adds nothing, since line ends are
    // handled by Qt and not by the engine. The 0x4 comes from the separate create argument, not
    // from the mode.
    const std::vector<Case> cases = {
        {M::ReadOnly, false, 0x1},
        {M::WriteOnly, true, 0x2 | 0x4},
        {M::ReadWrite, false, 0x3},
        {M::ReadWrite | M::Append | M::Text, false, 0x3 | 0x8},
        {M::WriteOnly | M::Append | M::Truncate, false, 0x2},
        {M::WriteOnly | M::Unbuffered, true, 0x2 | 0x4 | 0x10},
    };
    for (const Case& c : cases) EXPECT_EQ(file_system::engineOpenFlags(c.mode, c.create), c.flags) << int(c.mode);
}

TEST_F(VfsFileTest, WritesAndReadsThroughTheEngineVfs)
{
    // The odd 17 bytes keep the size off any round block size. Written in pieces of 70001 bytes,
    // the 3145745 bytes take 45 writes, the last one of 65701 bytes.
    std::vector<char> data(3 * 1024 * 1024 + 17);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(35);
    for (char& c : data) c = static_cast<char>(random());
    // The reference is written without the class under test. The unnamed stream is closed at the
    // end of the statement, so the file is complete before it is compared.
    std::ofstream(native("reference.bin").toStdString(), std::ios::binary)
        .write(data.data(), std::streamsize(data.size()));
    {
        CVfsFile file;
        ASSERT_TRUE(file.open(at("written.bin"), QIODevice::WriteOnly, true));
        EXPECT_TRUE(file.isOpen());
        // In uneven pieces, as the program's writers do.
        for (size_t at = 0; at < data.size(); at += 70001)
            ASSERT_EQ(file.write(data.data() + at, qint64(std::min<size_t>(70001, data.size() - at))),
                      qint64(std::min<size_t>(70001, data.size() - at)));
        EXPECT_TRUE(file.flush());
        file.close();
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.size(), -1);
    }
    const std::string a = native("reference.bin").toStdString();
    const std::string b = native("written.bin").toStdString();
    // cmp prints nothing for equal files, so the echo makes the success visible.
    EXPECT_EQ(Command("cmp '" + a + "' '" + b + "' && echo same"), "same\n");
    EXPECT_EQ(Command("sha256sum < '" + a + "'"), Command("sha256sum < '" + b + "'"));

    ExposedFile file;
    ASSERT_TRUE(file.open(at("written.bin"), QIODevice::ReadOnly, false));
    EXPECT_EQ(file.size(), qint64(data.size()));
    EXPECT_EQ(file.pos(), 0);
    EXPECT_EQ(file.bytesAvailable(), qint64(data.size()));
    const QByteArray back = file.readAll();
    EXPECT_EQ(back, QByteArray(data.data(), qsizetype(data.size())));
    char byte = 0;
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.readData(&byte, 1), 0);  // the end is no error
    ASSERT_TRUE(file.seek(5));
    EXPECT_EQ(file.pos(), 5);
    EXPECT_EQ(file.read(&byte, 1), 1);
    EXPECT_EQ(byte, data[5]);
    // The seek to 5 and the one byte read leave six bytes behind the position.
    EXPECT_EQ(file.bytesAvailable(), qint64(data.size()) - 6);
    // The stored path reopens the same file.
    file.close();
    EXPECT_TRUE(file.path()->equals(at("written.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), qint64(data.size()));
}

TEST_F(VfsFileTest, CreateReplaceAppendAndMissingFiles)
{
    CVfsFile file;
    EXPECT_FALSE(file.open(at("missing.txt"), QIODevice::ReadOnly, false));
    EXPECT_FALSE(file.isOpen());
    // A failed open for reading must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(native("missing.txt")));

    // Append without create makes a missing file, and writes at the end of
    // an existing one.
    ASSERT_TRUE(file.open(at("log.txt"), QIODevice::ReadWrite | QIODevice::Append, false));
    EXPECT_EQ(file.write("abc"), 3);
    file.close();
    ASSERT_TRUE(file.open(at("log.txt"), QIODevice::ReadWrite | QIODevice::Append, false));
    // Append puts the position at the end as soon as the file is open, before the first write.
    EXPECT_EQ(file.pos(), 3);
    EXPECT_EQ(file.write("def"), 3);
    file.close();
    EXPECT_EQ(Contents(native("log.txt")), QByteArray("abcdef"));

    // Create replaces what was there.
    ASSERT_TRUE(file.open(at("log.txt"), QIODevice::WriteOnly, true));
    EXPECT_EQ(file.write("x"), 1);
    file.close();
    EXPECT_EQ(Contents(native("log.txt")), QByteArray("x"));

    // Reopening for reading by the plain open never replaces the file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("x"));
    file.close();
    EXPECT_EQ(Contents(native("log.txt")), QByteArray("x"));

    // A device destroyed while open closes and flushes its file.
    {
        CVfsFile open;
        ASSERT_TRUE(open.open(at("left-open.txt"), QIODevice::WriteOnly, true));
        open.write("kept");
    }
    EXPECT_EQ(Contents(native("left-open.txt")), QByteArray("kept"));
}

TEST_F(VfsFileTest, ClosedDevicesAndPathsWithoutAnEngineVfs)
{
    CVfsFile file;
    // A closed device answers without failing hard: size and position are -1, nothing is
    // available, and seek and flush report false.
    EXPECT_EQ(file.size(), -1);
    EXPECT_EQ(file.pos(), -1);
    EXPECT_EQ(file.bytesAvailable(), 0);
    EXPECT_FALSE(file.seek(0));
    EXPECT_FALSE(file.flush());
    EXPECT_FALSE(file.open(VirtualPathPtr(), QIODevice::ReadOnly, false));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.open(QIODevice::ReadOnly));  // no path stored
    // This provider has no engine file system behind it, so even an open that may create the file
    // is refused.
    ProviderPtr memory = vfs_test::MakeMemoryProvider(nullptr);
    EXPECT_FALSE(file.open(VirtualPath::make(memory, QStringLiteral("C:/a.txt")), QIODevice::WriteOnly, true));
    EXPECT_FALSE(file.isOpen());
}

TEST_F(VfsFileTest, TextStreamKeepsUnflushedTextWhenDestroyed)
{
    QString expected;
    {
        CVfsTextStream stream;
        ASSERT_TRUE(stream.open(at("text.log"), QIODevice::WriteOnly, true));
        // The stream adds the Text flag by itself; the caller passed only WriteOnly.
        EXPECT_TRUE(stream.file().openMode().testFlag(QIODevice::Text));
        for (int i = 0; i < 200; ++i) {
            // The accented letter takes two bytes in UTF-8, so the comparison also checks the
            // encoding: 2090 characters become 2290 bytes.
            const QString line = QStringLiteral("line %1 \u00e9\n").arg(i);
            stream << line;
            expected += line;
        }
        // Destroyed with the text still in the stream's buffer.
    }
    const QByteArray written = Contents(native("text.log"));
    EXPECT_EQ(written, expected.toUtf8());
    EXPECT_FALSE(written.contains('\r'));  // Linux lines end with "\n" alone

    // Readers take "\r\n" and "\n" alike.
    {
        QFile out(native("crlf.txt"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Written without the Text flag, so "\r\n" reaches the disk as it is. The last line has no
        // line end and must still be read.
        out.write("first\r\nsecond\nthird");
    }
    CVfsTextStream reader;
    ASSERT_TRUE(reader.open(at("crlf.txt"), QIODevice::ReadOnly, false));
    EXPECT_EQ(reader.readLine(), QStringLiteral("first"));
    EXPECT_EQ(reader.readLine(), QStringLiteral("second"));
    EXPECT_EQ(reader.readLine(), QStringLiteral("third"));
    reader.close();
    // close also takes the device away from the stream, so the stream can't write to a closed
    // file.
    EXPECT_EQ(reader.device(), nullptr);

    // Closing writes what the stream holds.
    CVfsTextStream writer;
    ASSERT_TRUE(writer.open(at("closed.txt"), QIODevice::ReadWrite | QIODevice::Append, false));
    writer << "tail";
    // The text has to go out before the device is closed and detached, or "tail" would be lost.
    writer.close();
    EXPECT_EQ(Contents(native("closed.txt")), QByteArray("tail"));
}

// An engine file that records the lengths it is asked for and moves no
// bytes, so that counts above 32 bits can be asked without the memory.
class CountingFile : public CTRObjWithIfs<IRIOSequential> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIOSequential ? PartOf<IRIOSequential>() : CRObj::GetInterface(id);
    }
    // The origin is ignored and the offset is taken as counted from the start.
    int64_t Seek(int64_t offset, uint32_t) noexcept override { return position = offset; }
    int64_t Tell() noexcept override { return position; }
    // 2^40 bytes, far above the counts asked for below, so the size gives no reason to shorten a
    // request.
    int64_t GetSize() noexcept override { return int64_t(1) << 40; }
    uint32_t ReadNext(void*, uint32_t length, IoErrorTriple* error) noexcept override { return answer(length, error); }
    uint32_t WriteNext(const void*, uint32_t length, IoErrorTriple* error) noexcept override
    {
        return answer(length, error);
    }
    uint32_t GetOpenFlags() noexcept override { return 3; }
    bool Flush() noexcept override
    {
        ++flushes;
        return true;
    }
    // The length is recorded before the failure check, so refused calls show up in asked too. A
    // success claims the whole length and moves the position; a failure sets the error, returns 0
    // and leaves the position alone.
    uint32_t answer(uint32_t length, IoErrorTriple* error)
    {
        asked.push_back(length);
        if (failWith != 0) {
            error->osError = failWith;
            return 0;
        }
        position += length;
        return length;
    }
    std::vector<uint32_t> asked;
    uint32_t failWith = 0;
    int flushes = 0;
    int64_t position = 0;
};

class CountingVfs : public vfs_test::CFakeVfs {
public:
    // Ignores the name and gives the same file for each open, keeping the flags for the test to
    // check.
    IRIOSequential* OpenFile(void*, const char16_t*, uint32_t flags, uint32_t*) noexcept override
    {
        openFlags = flags;
        return static_cast<IRIOSequential*>(file->QueryInterface(IID_IRIOSequential));
    }
    // The vfs holds its own reference, so the recorded calls can still be read after the device is
    // gone.
    if_ptr<CountingFile> file{new CountingFile()};
    uint32_t openFlags = 0;
};

TEST(VfsFileChunks, AtMostTwoGibibytesGoToOneEngineCall)
{
    if_ptr<CountingVfs> engine(new CountingVfs());
    vfs_test::CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryProvider(&memory);
    // Only a plain pointer is stored here. The engine is declared before the provider and so is
    // destroyed after it.
    memory->engineVfs = engine.get();
    {
        // Lives in its own block, because the flush counted at the end comes from its destructor.
        ExposedFile file;
        ASSERT_TRUE(file.open(VirtualPath::make(provider, QStringLiteral("C:/big")), QIODevice::ReadWrite, false));
        EXPECT_EQ(engine->openFlags, 0x3u);
        char byte = 0;
        // Equals 4294967301. Cut to 32 bits it would be 5, so a lost high part shows up at once in
        // the result and in the recorded lengths.
        const qint64 big = (qint64(1) << 32) + 5;
        // The pointer is never written through: the fake moves no bytes.
        EXPECT_EQ(file.readData(&byte, big), big);
        EXPECT_EQ(engine->file->asked, (std::vector<uint32_t>{1u << 31, 1u << 31, 5u}));
        // Cleared so that the next comparison sees only the lengths of the write.
        engine->file->asked.clear();
        EXPECT_EQ(file.writeData(&byte, qint64(1) << 32), qint64(1) << 32);  // not cut to 0 bytes
        EXPECT_EQ(engine->file->asked, (std::vector<uint32_t>{1u << 31, 1u << 31}));
        // Any value but 0 makes the fake refuse. It then returns 0 bytes, as at the end of a file,
        // so the device has to look at the error to give -1.
        engine->file->failWith = 5;
        EXPECT_EQ(file.readData(&byte, 1), -1);  // an error is no end of file
        EXPECT_EQ(file.writeData(&byte, 1), -1);
    }
    EXPECT_GE(engine->file->flushes, 1);  // the destructor closed the file
    memory->engineVfs = nullptr;
}

}  // namespace
