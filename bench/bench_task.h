// Helpers of the benchmarks that time a drive task of the user interface
// beside its peer: one run of a task to its end, the rounds of both in
// turns, and the rates of the rounds.
#pragma once

#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_clock.h"
#include "gui/tasks/drive_task.h"

namespace bench {

// Starts the task and runs the event loop until it ends: the seconds from
// its start to its end, or -1 when it failed or was cancelled.
inline double RunDriveTask(CDriveTask* task)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(task, &CDriveTask::taskDone, &loop, [&] {
        done = true;
        loop.quit();
    });
    QObject::connect(task, &CDriveTask::taskFailed, &loop, &QEventLoop::quit);
    QObject::connect(task, &CDriveTask::taskCanceled, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    task->start();
    loop.exec();
    task->wait();
    const double seconds = Seconds(start);
    return done ? seconds : -1;
}

// Runs pass and peer in turns for the rounds, collecting their seconds:
// false, with the failed round said on stderr, when either answered a
// negative time.
template <class Pass, class Peer>
bool RunRounds(int rounds, const char* passName, Pass pass, std::vector<double>& passTimes, const char* peerName,
               Peer peer, std::vector<double>& peerTimes)
{
    for (int round = 0; round < rounds; ++round) {
        const double a = pass();
        const double b = peer();
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "round %d failed (%s %.2f, %s %.2f)\n", round, passName, a, peerName, b);
            return false;
        }
        passTimes.push_back(a);
        peerTimes.push_back(b);
    }
    return true;
}

// The best and the median rate of the rounds, in MB/s.
inline void ReportRates(const char* name, std::vector<double> seconds, double megabytes)
{
    std::sort(seconds.begin(), seconds.end());
    std::printf("  %-34s best %8.1f MB/s  median %8.1f MB/s\n", name, megabytes / seconds.front(),
                megabytes / seconds[seconds.size() / 2]);
}

}  // namespace bench
