#pragma once

// A disk whose reads over stretches of one file fail, each after a second
// (a kernel's own retries of a bad sector take so long), and whose waits
// before a read is tried again take their 20 ms: all told on its own clock,
// which runs on by what they would take, never slept. The tests and the
// benchmark of a rescue on a slow failing disk read through it.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "intake/DiskCalls.h"

class SlowFailingDisk final : public DiskCalls {
  public:
    struct Stretch {
        std::uint64_t from;
        std::uint64_t to;
        // So many reads touching it fail, then all pass (-1: none passes).
        int times = -1;
    };

    SlowFailingDisk(std::filesystem::path file, std::vector<Stretch> failing)
        : file_(std::move(file)), failing_(std::move(failing)) {}

    ssize_t read(int fd, const std::filesystem::path& path, char* into, std::size_t size,
                 off_t offset) override {
        ++reads_;
        const auto at = static_cast<std::uint64_t>(offset);
        for (Stretch& stretch : failing_) {
            if (path == file_ && at < stretch.to && at + size > stretch.from &&
                stretch.times != 0) {
                stretch.times -= stretch.times > 0 ? 1 : 0;
                ++failed_;
                clock_ += std::chrono::seconds(1);
                errno = EIO;
                return -1;
            }
        }
        return DiskCalls::read(fd, path, into, size, offset);
    }
    void waitToReadAgain() override {
        ++waits_;
        clock_ += std::chrono::milliseconds(20);
    }
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::time_point() + clock_;
    }

    // The time its reads and waits took so far.
    double seconds() const { return std::chrono::duration<double>(clock_).count(); }
    int reads() const { return reads_; }
    int failed() const { return failed_; }
    int waits() const { return waits_; }

  private:
    std::filesystem::path file_;
    std::vector<Stretch> failing_;
    std::chrono::steady_clock::duration clock_{};
    int reads_ = 0;
    int failed_ = 0;
    int waits_ = 0;
};
