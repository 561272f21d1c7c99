#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace intercom::sdlaudio {

// Runs the opens and closes of SDL's audio devices one at a time, in the order they were asked
// for, on a thread of its own: SDL 2 promises nothing for an open and a close at once, and a
// driver that keeps one device each way opens the next only once the last has closed.
//
// A close waits for its device's thread, which a driver can keep for good (a sound server's
// source that stops delivering holds the capture thread in its read). A close that has run for
// half a second is taken for such a one: its thread is left to it, and a new thread takes the
// work that follows, so that later devices still open.
class DeviceWork {
  public:
    static constexpr auto kStuckAfter = std::chrono::milliseconds(500);

    // Runs `task` after everything handed over before it, and returns once it has run.
    void run(const std::function<void()>& task);
    // Hands a close over without waiting for it; false when no thread can be started for it.
    bool close(std::function<void()> task);
    // Waits until every task handed over has returned, stuck closes included; false when one
    // still has not by `deadline`.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);

  private:
    struct Task {
        std::function<void()> work;
        bool mayStick;
    };

    bool postLocked(Task task);
    bool startThreadLocked();
    void serve(std::uint64_t generation);
    void replaceStuckLocked();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    // The thread serving `tasks_` is the one started for this generation; a thread left to a
    // stuck close finds it changed and ends once the close returns.
    std::uint64_t generation_ = 0;
    bool serving_ = false;
    bool startFailed_ = false;
    bool closeRunning_ = false;
    std::chrono::steady_clock::time_point closeSince_;
    // Handed over and not yet returned, on any thread.
    std::size_t unfinished_ = 0;
};

}  // namespace intercom::sdlaudio
