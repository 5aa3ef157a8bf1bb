#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

// The wait before something that failed is tried again (a printed file that
// could not leave its folder, a folder that could not be synced): one second
// after the first failure, doubling at each failure after it up to a minute,
// so that what cannot be done costs next to nothing meanwhile. Due at once
// until it fails; a success starts it anew.
class RetryWait {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Where the time comes from; without one, the system's steady clock.
    using Clock = std::function<TimePoint()>;
    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kLongestWait{60000};

    // The try at `now` failed: the next is due after the wait, which
    // doubles for the one after.
    void failed(TimePoint now) {
        due_ = now + wait_;
        wait_ = std::min(wait_ * 2, kLongestWait);
        failing_ = true;
    }
    void succeeded() { *this = RetryWait(); }
    bool due(TimePoint now) const { return now >= due_; }
    // Failed since it last succeeded (or since it was made).
    bool failing() const noexcept { return failing_; }

    static Clock orSystem(Clock now) {
        return now ? std::move(now) : Clock(&std::chrono::steady_clock::now);
    }

  private:
    TimePoint due_{};
    std::chrono::milliseconds wait_ = kFirstWait;
    bool failing_ = false;
};
