// The leftover guard in a binary that plays media: the back-end's threads
// (a main loop that lives as long as the process, pooled streaming threads
// that outlive their graph) pass the guard, a thread the test leaves fails
// it. Run in a process of its own, whose one test plays a file and leaves a
// thread, so that the back-end's first use (its process-wide threads) falls
// inside that test.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/async_reader.h"
#include "platform/media/media_graph.h"
#include "platform/media/tests/file_stream.h"
#include "platform/media/tests/media_fixtures.h"
#include "testsupport/leftover_guard.h"
#include "testsupport/run_program.h"

namespace {

constexpr char kChildVariable[] = "QM_MEDIA_GUARD_CHILD_FILE";
constexpr char kChildTest[] = "MediaLeftoverGuardChild.PlaysAFileAndLeavesAThread";
constexpr char kLeftName[] = "leftBehind";
constexpr char kBackEndLine[] = "back-end threads at the end: ";

// Ends the left thread once the guard has named it: the thread waits on a
// pipe that the guard's failure closes, so the guard's wait for it ends at
// once.
class ReleaseWhenNamed final : public testing::EmptyTestEventListener {
public:
    explicit ReleaseWhenNamed(int writeEnd) : m_writeEnd(writeEnd) {}
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (m_writeEnd >= 0 && result.failed() && std::string(result.message()).find(kLeftName) != std::string::npos) {
            close(m_writeEnd);
            m_writeEnd = -1;
        }
    }

private:
    int m_writeEnd;
};

TEST(MediaLeftoverGuardChild, PlaysAFileAndLeavesAThread)
{
    const char* file = std::getenv(kChildVariable);
    if (file == nullptr) GTEST_SKIP() << "run by MediaLeftoverGuard in a process of its own";
    {
        CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
        int answer = -1;
        graph.Render(
            std::make_unique<CAsyncReader>(std::make_unique<media_fixtures::FileStream>(QString::fromLocal8Bit(file))),
            [&answer](bool loaded) { answer = loaded ? 1 : 0; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer >= 0; }, 60000));
        ASSERT_EQ(answer, 1);
        ASSERT_EQ(graph.Run(), S_OK);
        int64_t position = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return graph.GetCurrentPosition(&position) == S_OK && position > 100 * 10000; }, 60000));
    }
    std::printf("%s%zu\n", kBackEndLine, testsupport::ThreadsStartedIn("libglib-2.0.so"));
    std::fflush(stdout);

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    testing::UnitTest::GetInstance()->listeners().Append(new ReleaseWhenNamed(fds[1]));
    std::thread([readEnd = fds[0]] {
        pthread_setname_np(pthread_self(), kLeftName);
        char byte;
        while (read(readEnd, &byte, 1) < 0 && errno == EINTR) {
        }
        close(readEnd);
    }).detach();
}

TEST(MediaLeftoverGuard, TheBackEndsThreadsPassAThreadTheTestLeftFails)
{
    const std::vector<media_fixtures::Fixture> good = media_fixtures::GoodFixtures(media_fixtures::FixtureFolder());
    ASSERT_FALSE(good.empty()) << "ffmpeg and ffprobe make the fixtures";
    const auto ogg = std::find_if(good.begin(), good.end(), [](const auto& f) { return f.name == "a.ogg"; });
    ASSERT_NE(ogg, good.end());
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    testsupport::ChildProgram child;
    testsupport::ChildProgram::Options options;
    options.environment = {{kChildVariable, ogg->path.toStdString()},
                           {"GTEST_SHARD_INDEX", std::nullopt},
                           {"GTEST_TOTAL_SHARDS", std::nullopt},
                           {"GTEST_OUTPUT", std::nullopt},
                           {"GTEST_FILTER", std::nullopt}};
    ASSERT_TRUE(child.Start(exe, {std::string("--gtest_filter=") + kChildTest}, options));
    ASSERT_TRUE(child.Wait());
    const std::string printed = child.Out() + child.Err();
    SCOPED_TRACE(printed);

    // The child's one test failed, on the one thread it left, named.
    EXPECT_EQ(child.ExitCode(), 1);
    EXPECT_NE(printed.find("[  FAILED  ] " + std::string(kChildTest)), std::string::npos);
    const std::string failure = "still runs after it";
    const size_t first = printed.find(failure);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(printed.find(failure, first + 1), std::string::npos) << "the guard counted more than the left thread";
    const size_t line = printed.rfind('\n', first);
    EXPECT_NE(printed.substr(line + 1, first - line).find(std::string("\"") + kLeftName + "\""), std::string::npos);
    EXPECT_EQ(printed.find("has not ended"), std::string::npos);
    EXPECT_EQ(printed.find("pipeline(s) over a published device alive"), std::string::npos);

    // While the back-end's threads ran at that test's end.
    const size_t backEnd = printed.find(kBackEndLine);
    ASSERT_NE(backEnd, std::string::npos);
    EXPECT_GT(std::atoi(printed.c_str() + backEnd + sizeof kBackEndLine - 1), 0);
}

}  // namespace
