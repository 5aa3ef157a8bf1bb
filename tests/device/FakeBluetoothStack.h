#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/BluetoothStack.h"

// A Bluetooth stack for channel tests: the paired devices and the inquiry
// report the devices the test lists, and each "RFCOMM socket" is one end of a
// local stream socket pair whose other end the test holds as the printer.
class FakeBluetoothStack : public BluetoothStack {
  public:
    struct Device {
        unsigned long long address;
        std::optional<std::string> name;  // none: the name could not be read
    };

    std::vector<Device> paired;  // each visited with its name
    bool pairedFail = false;
    std::vector<Device> devices;  // the inquiry's
    bool inquiryFails = false;
    ServiceLookup service = ServiceLookup::Found;
    unsigned long serviceChannel = 3;
    int openErrno = 0;     // non-zero: opening the socket fails with it
    int connectErrno = 0;  // non-zero: connecting fails with it
    // The connect goes on (EINPROGRESS) until finishPendingConnect: the
    // socket is kept from turning writable by a full send buffer, whose
    // filler the printer's end takes away to let the connect end.
    bool connectPending = false;

    int pairedWalks = 0;
    int inquiries = 0;
    std::vector<unsigned long long> serviceLookups;
    unsigned long long connectedAddress = 0;
    unsigned long connectedChannel = 0;
    bool connectedNonBlocking = false;  // how the socket was when connect ran

    ~FakeBluetoothStack() override {
        if (prepared_ >= 0) {
            ::close(prepared_);
        }
        for (int fd : peers_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // The printer's end of the socket handed out last; -1 before the first.
    int peer() const { return peers_.empty() ? -1 : peers_.back(); }
    // The channel's end of that socket.
    int channelEnd() const { return channelEnd_; }
    void closePeer() {
        ::close(peers_.back());
        peers_.back() = -1;
    }

    bool forEachPairedDevice(DeviceVisitor const& visit) override {
        ++pairedWalks;
        return !pairedFail && walk(paired, visit);
    }

    bool forEachNearbyDevice(DeviceVisitor const& visit) override {
        ++inquiries;
        return !inquiryFails && walk(devices, visit);
    }

    ServiceLookup findSerialPortChannel(unsigned long long address, unsigned long& channel,
                                        int& errorNumber) override {
        serviceLookups.push_back(address);
        if (service == ServiceLookup::Found) {
            channel = serviceChannel;
        } else if (service == ServiceLookup::Failed) {
            errorNumber = EHOSTDOWN;
        }
        return service;
    }

    // Makes the socket that the next open hands out, so that a printer
    // thread can wait on its end before the channel connects; returns that end.
    int preparePeer() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        prepared_ = ends[0];
        peers_.push_back(ends[1]);
        return ends[1];
    }

    int openRfcommSocket() override {
        if (openErrno != 0) {
            errno = openErrno;
            return -1;
        }
        if (prepared_ < 0) {
            preparePeer();
        }
        channelEnd_ = prepared_;
        prepared_ = -1;
        return channelEnd_;
    }

    int connectRfcomm(int socket, unsigned long long address, unsigned long channel) override {
        if (connectErrno != 0) {
            errno = connectErrno;
            return -1;
        }
        connectedAddress = address;
        connectedChannel = channel;
        connectedNonBlocking = (fcntl(socket, F_GETFL) & O_NONBLOCK) != 0;
        if (!connectPending) {
            return 0;
        }
        filled_ = -1;
        long long filled = 0;
        const std::string filler(4096, '\xEE');
        for (;;) {
            const ssize_t n =
                ::send(socket, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            filled += n;
        }
        filled_ = filled;
        errno = EINPROGRESS;
        return -1;
    }

    // The printer's end takes the filler of a pending connect away, which
    // lets the connect end; to be called on a thread of its own. False when
    // the connect did not start or the filler did not come within seconds.
    bool finishPendingConnect(int peer) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (filled_ < 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        timeval wait{5, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        for (long long left = filled_; left > 0;) {
            const ssize_t n = ::recv(peer, buffer, std::min<long long>(left, sizeof buffer), 0);
            if (n <= 0) {
                return false;
            }
            left -= n;
        }
        return true;
    }

  private:
    static bool walk(const std::vector<Device>& list, DeviceVisitor const& visit) {
        for (const Device& device : list) {
            if (visit(device.address, device.name ? device.name->c_str() : nullptr)) {
                break;
            }
        }
        return true;
    }

    std::atomic<long long> filled_{-1};
    std::vector<int> peers_;
    int prepared_ = -1;
    int channelEnd_ = -1;
};
