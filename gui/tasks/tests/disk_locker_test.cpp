/*
 * Locks drives of the fixture's disk, which carries two volumes, alpha and beta, and reads the
 * lock counts back from the fixture's state(). A volume's busyTries makes its lock fail that many
 * times, which leads the locker to ask whether to try again. CAnsweringLocker answers that
 * question from a test's function, while the task variant sends it out as a signal.
 */
#include "gui/tasks/disk_locker.h"

#include <gtest/gtest.h>

#include <functional>

#include "gui/tasks/tests/disk_locker_fixture.h"

namespace {

using disk_locker_test::DiskArrayFixture;

// A locker whose question is answered by the test.
class CAnsweringLocker : public Drive::Image::CDriveLocker {
public:
    CAnsweringLocker() : CDriveLocker(1) {}
    bool askRetry() override
    {
        ++questions;
        texts.append(failureText());
        // With no answer set, the locker gives up at the first question.
        return answer ? answer() : false;
    }
    std::function<bool()> answer;
    int questions = 0;
    QStringList texts;
};

class DiskLockerTest : public DiskArrayFixture {};

TEST_F(DiskLockerTest, ARangeLocksTheVolumesItOverlapsUntilUnlockAll)
{
    struct Case {
        int64_t offset, size;
        int alphaCount, betaCount;
    };
    // A range ends before offset + size: 0 + 0x1000 stops right at alpha and locks nothing, and
    // one byte more takes alpha in. 0x40000 + 0x50000 reaches into both volumes. A size of -1
    // means up to the end of the disk, so from 0x90000 only beta is left.
    const Case cases[] = {
        {0, 0x1000, 0, 0}, {0, 0x1001, 1, 0}, {0x40000, 0x50000, 1, 1}, {0x90000, -1, 0, 1}, {0xC0000, 0x100, 0, 0}};
    for (const Case& c : cases) {
        CAnsweringLocker locker;
        EXPECT_TRUE(locker.lockRange(static_cast<int>(disk), c.offset, c.size)) << c.offset;
        EXPECT_EQ(state(alpha).count, c.alphaCount) << c.offset;
        EXPECT_EQ(state(beta).count, c.betaCount) << c.offset;
        EXPECT_EQ(locker.questions, 0);
        EXPECT_TRUE(locker.unlockAll());
        EXPECT_EQ(state(alpha).count + state(beta).count, 0);
    }
    CAnsweringLocker locker;
    EXPECT_FALSE(locker.lockRange(-1, 0, 10));
    // An empty list has nothing to lock and succeeds, unlike the unknown drive -1.
    EXPECT_TRUE(locker.lockDrives({}));
}

TEST_F(DiskLockerTest, ABusyVolumeIsNamedInTheQuestionAndGivingUpUnlocksEverything)
{
    // Beta has no name of its own: it is listed by the display name the
    // drive list gives it.
    state(beta).busyTries = 100;
    state(alpha).busyTries = 100;
    CAnsweringLocker locker;
    EXPECT_FALSE(locker.lockDrives({static_cast<int>(disk)}));
    EXPECT_EQ(locker.questions, 1);
    ASSERT_EQ(locker.texts.size(), 1);
    EXPECT_EQ(locker.texts[0].toStdString(),
              "Unable to lock the disks:<b><br>Alpha<br>Volume2<br></b>This may happen when you try to "
              "access a disk<br>already locked by the system or other application.");
    EXPECT_EQ(state(alpha).count + state(beta).count, 0);
}

TEST_F(DiskLockerTest, RetryAfterTheOtherProgramLetGoSucceeds)
{
    // Beta refuses once: the first attempt raises the question, the answer true repeats it, and
    // the second attempt succeeds. Alpha's count must be 1 after both attempts, not 2.
    state(beta).busyTries = 1;
    CAnsweringLocker locker;
    locker.answer = [] { return true; };
    EXPECT_TRUE(locker.lockRange(static_cast<int>(disk), 0, 1 << 20));
    EXPECT_EQ(locker.questions, 1);
    EXPECT_EQ(state(alpha).count, 1);
    EXPECT_EQ(state(beta).count, 1);
    locker.unlockAll();
    EXPECT_EQ(state(beta).count, 0);
}

TEST_F(DiskLockerTest, TheTaskVariantAsksThroughItsSignal)
{
    state(alpha).busyTries = 1;
    CQTDriveLockerMT locker(1, nullptr);
    QString asked;
    // The slot answers through the pointer, so it has to run before the emit returns. A connection
    // to a lambda without a context object is called directly, which ensures that.
    QObject::connect(&locker, &CQTDriveLockerMT::lockError, [&](const QString& text, bool* retry) {
        asked = text;
        *retry = true;
    });
    EXPECT_TRUE(locker.lockRange(static_cast<int>(disk), 0x1000, 10));
    EXPECT_TRUE(asked.contains("Alpha"));
    EXPECT_NE(qobject_cast<QObject*>(&locker), nullptr);
    EXPECT_NE(dynamic_cast<Drive::Image::CDriveLocker*>(&locker), nullptr);
}

}  // namespace
