/*
 * Runs tasks one at a time, in posting order, on a detached worker thread that is started when
 * first needed. run posts a task and waits for it, close posts a task without waiting, and
 * waitUntilIdle waits for `unfinished_` to reach 0. All state sits under `mutex_`, and `changed_`
 * is notified on each change. Waiters wake at least every 50 ms to call replaceStuckLocked, which
 * gives up on a worker held by a close for too long and starts a fresh thread for the queued work.
 */
#include "platform/audio/DeviceWork.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Log.h"

namespace intercom::sdlaudio {

namespace {

using Clock = std::chrono::steady_clock;
// How often a waiter looks for a stuck close.
constexpr auto kLook = std::chrono::milliseconds(50);

}  // namespace

// The task is captured by reference, which holds because run returns only after it has run. `done`
// is set under `mutex_` so the waiter's check sees it. A task posted with mayStick false is never
// given up on.
void DeviceWork::run(const std::function<void()>& task) {
    bool done = false;
    std::unique_lock lock(mutex_);
    const bool posted = postLocked({[this, &task, &done] {
                                        task();
                                        std::lock_guard lock(mutex_);
                                        done = true;
                                    },
                                    false});
    if (!posted) {
        // No thread to run it: nothing else runs either, so it runs here.
        lock.unlock();
        task();
        return;
    }
    // The timed wait lets this caller replace a close ahead of it that has stuck, rather than wait
    // behind it.
    while (!done) {
        changed_.wait_for(lock, kLook);
        replaceStuckLocked();
    }
}

bool DeviceWork::close(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    return postLocked({std::move(task), true});
}

// `unfinished_` drops only when a task returns, so a stuck close that has been given up on still
// counts here.
bool DeviceWork::waitUntilIdle(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    while (unfinished_ > 0 && Clock::now() < deadline) {
        changed_.wait_until(lock, std::min(deadline, Clock::now() + kLook));
        replaceStuckLocked();
    }
    return unfinished_ == 0;
}

// When no thread can be started, the task is dropped and nothing is counted.
bool DeviceWork::postLocked(Task task) {
    if (!serving_ && !startThreadLocked()) {
        return false;
    }
    tasks_.push_back(std::move(task));
    ++unfinished_;
    changed_.notify_all();
    return true;
}

// The thread remembers the generation it was started for. A start failure is logged only the first
// time, but a start is tried again at each later post.
bool DeviceWork::startThreadLocked() {
    try {
        std::thread([this, generation = generation_] { serve(generation); }).detach();
    } catch (const std::system_error& error) {
        if (!startFailed_) {
            logFailure(std::string("audio devices cannot be opened or closed: ") + error.what());
        }
        startFailed_ = true;
        return false;
    }
    serving_ = true;
    return true;
}

void DeviceWork::serve(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return generation != generation_ || !tasks_.empty(); });
        if (generation != generation_) {
            return;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        closeRunning_ = task.mayStick;
        closeSince_ = Clock::now();
        lock.unlock();
        task.work();
        lock.lock();
        --unfinished_;
        changed_.notify_all();
        // An abandoned thread must not clear `closeRunning_`, which by now describes the
        // replacement's task.
        if (generation != generation_) {
            return;
        }
        closeRunning_ = false;
    }
}

// For example, a close that began at t and is seen at t+550 ms bumps the generation. Its thread
// ends once the close returns. The task after it is taken up by a new thread.
void DeviceWork::replaceStuckLocked() {
    if (closeRunning_ && Clock::now() - closeSince_ >= kStuckAfter) {
        ++generation_;
        closeRunning_ = false;
        serving_ = false;
        changed_.notify_all();
    }
    if (!serving_ && !tasks_.empty()) {
        startThreadLocked();
    }
}

}  // namespace intercom::sdlaudio
