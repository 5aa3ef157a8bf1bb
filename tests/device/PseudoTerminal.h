#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

// A pseudo-terminal pair standing in for a serial cable: the library opens the
// slave by its path, the test plays the printer on the master. Not `raw`, it
// is left in the mode a new terminal has, as a shell's terminal.
class PseudoTerminal {
  public:
    explicit PseudoTerminal(bool raw = true) {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        if (raw) {
            makeRaw(master_);
            makeRaw(slave);
        }
        path_ = name;
        // Kept open so that the master never sees a hang-up between connects.
        slave_ = slave;
    }
    ~PseudoTerminal() {
        closeMaster();
        if (slave_ >= 0) {
            ::close(slave_);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }

    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    void closeSlave() {
        if (slave_ >= 0) {
            ::close(slave_);
            slave_ = -1;
        }
    }

    void send(const std::vector<unsigned char>& bytes) const {
        if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("write to the master failed");
        }
    }

    // Reads what arrives on the master until nothing came for timeoutMs.
    std::vector<unsigned char> receive(int timeoutMs = 200) const {
        std::vector<unsigned char> bytes;
        for (;;) {
            pollfd entry{master_, POLLIN, 0};
            if (::poll(&entry, 1, timeoutMs) <= 0 || !(entry.revents & POLLIN)) {
                return bytes;
            }
            unsigned char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                return bytes;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }

    termios settings() const {
        termios t{};
        ::tcgetattr(master_, &t);
        return t;
    }

  private:
    static void makeRaw(int fd) {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
