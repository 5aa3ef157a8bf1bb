#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace receipt_test {

// Makes a folder refuse every change while it lives. The tests may run as
// root, whom file modes do not stop: the immutable attribute then (where the
// file system keeps one), a read-only mode otherwise.
class Unchangeable {
  public:
    explicit Unchangeable(std::filesystem::path folder) : folder_(std::move(folder)) {
        ok_ = ::geteuid() == 0 ? setImmutable(true) : ::chmod(folder_.c_str(), 0500) == 0;
    }
    ~Unchangeable() { release(); }
    Unchangeable(const Unchangeable&) = delete;
    Unchangeable& operator=(const Unchangeable&) = delete;
    bool ok() const { return ok_; }
    void release() {
        if (!ok_) {
            return;
        }
        ok_ = false;
        if (::geteuid() == 0) {
            setImmutable(false);
        } else {
            ::chmod(folder_.c_str(), 0700);
        }
    }

  private:
    bool setImmutable(bool on) {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    std::filesystem::path folder_;
    bool ok_ = false;
};

}  // namespace receipt_test
