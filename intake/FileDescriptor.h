#pragma once

#include <cstddef>
#include <limits>
#include <string>

// Owns one open file descriptor and closes it on every way out: a failed
// step, an exception, or the end of its owner. Movable, never copied.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Closes the descriptor held, if any, and takes fd in its place.
    void reset(int fd = -1) noexcept;
    // What is left of the file, appended to text, at most until text holds
    // limit bytes. False when a read failed (errno says why): text then
    // keeps what came before.
    bool readAll(std::string& text,
                 std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

  private:
    int fd_ = -1;
};
