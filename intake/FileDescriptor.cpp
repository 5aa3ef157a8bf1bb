/*
 * Closes the held descriptor whenever it is replaced, moved over or destroyed, all through reset,
 * and reads what is left of a file in blocks of up to 64 KiB until end of file or the limit.
 */
#include "intake/FileDescriptor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

FileDescriptor::~FileDescriptor() {
    reset();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset(std::exchange(other.fd_, -1));
    }
    return *this;
}

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool FileDescriptor::readAll(std::string& text, std::size_t limit) const {
    char buffer[65536];
    while (text.size() < limit) {
        // Each read asks only for what the limit still allows, so text never grows past it: with
        // limit 10 and 4 bytes held, at most 6 are read.
        const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, limit - text.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}
