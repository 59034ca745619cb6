// The guard every test binary runs after each test (leftover_guard.cpp,
// linked into every GoogleTest binary): nothing a test started runs on past
// its end. A test of the same process that ran next would otherwise meet it:
// a task calling into the freed fixture of the test before, a child process
// counted as its own.
//
// After each test the guard fails the test, naming each thing it left
// running, and ends it, so that the next test starts clean:
// - what the binary's own checks find (gui_test's drive tasks): each check
//   ends what it names itself, by cancelling it and waiting for it;
// - threads started during the test that still run: the guard waits for
//   them (a thread is never killed), up to a bound that only a thread that
//   would never end reaches; such a thread is reported and left;
// - child processes started during the test, running or not yet reaped: the
//   guard kills and reaps them.
// A thread that the test joined or waited for may still be on its way out
// of the system when the test ends; the guard gives such a thread a few
// seconds to go before it counts it, and then waits for it anyway.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A check of things only the binary knows how to end: for each one the
// test left running it fails the test, naming it (ADD_FAILURE, before it
// waits: should the thing crash meanwhile, its name is out), and ends it
// (cancels it and waits for it without a bound) where the binary can; a
// thing another object owns is only named. The guard runs the checks
// in the order added, before its own checks of threads and child processes.
using LeftoverCheck = void (*)();
// From a static initializer: `[[maybe_unused]] const bool added = AddLeftoverCheck(...)`.
bool AddLeftoverCheck(LeftoverCheck check);

// Threads whose name begins with `prefix` belong to the process, not to a
// test: a pool or a singleton that starts its thread on first use and ends
// it at exit. Their names are what the system shows (15 bytes; a QThread's
// is its class name).
bool AllowProcessThreads(const char* prefix);

// Threads whose start routine lies in a shared library whose file name
// begins with `library` belong to the process: a library that keeps
// threads of its own for as long as the process lives (a main loop, a pool
// whose idle threads keep the name of the work they last did). The guard
// records each thread's start routine as the thread starts, so a thread our
// own code starts (a std::thread, a QThread, a CAThread) is never one of
// them, whatever its name.
bool AllowThreadsStartedIn(const char* library);

// The threads running now, each by number and start time (a number the
// system gives again to a later thread is told apart by its start).
using ThreadMarks = std::map<long, unsigned long long>;
ThreadMarks RunningThreads();

// The threads running now that are not among `before`, named as the guard
// names them ("thread 12 "name" (started at routine in library)"), but for
// the process's own (the rules above): the threads a piece of code started
// and left running, whatever other threads the process started or ended
// meanwhile. A thread that has let go of the process's memory counts as
// ended (its join has returned).
std::vector<std::string> ThreadsStartedSince(const ThreadMarks& before);

// The number of threads running now whose start routine lies in a library
// whose file name begins with `library` (for tests of the guard's rules).
size_t ThreadsStartedIn(const char* library);

}  // namespace testsupport
