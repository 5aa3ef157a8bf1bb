#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/BluetoothStack.h"

// A Bluetooth stack for channel tests: the inquiry reports the devices the
// test lists, and each "RFCOMM socket" is one end of a local stream socket
// pair whose other end the test holds as the printer.
class FakeBluetoothStack : public BluetoothStack {
  public:
    struct Device {
        unsigned long long address;
        std::optional<std::string> name;  // none: the name could not be read
    };

    std::vector<Device> devices;
    bool inquiryFails = false;
    ServiceLookup service = ServiceLookup::Found;
    unsigned long serviceChannel = 3;
    int openErrno = 0;     // non-zero: opening the socket fails with it
    int connectErrno = 0;  // non-zero: connecting fails with it

    int inquiries = 0;
    int namesAsked = 0;
    std::vector<unsigned long long> serviceLookups;
    unsigned long long connectedAddress = 0;
    unsigned long connectedChannel = 0;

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

    bool forEachNearbyDevice(DeviceVisitor const& visit) override {
        ++inquiries;
        if (inquiryFails) {
            return false;
        }
        for (const Device& device : devices) {
            ++namesAsked;
            if (visit(device.address, device.name ? device.name->c_str() : nullptr)) {
                break;
            }
        }
        return true;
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

    int connectRfcomm(int, unsigned long long address, unsigned long channel) override {
        if (connectErrno != 0) {
            errno = connectErrno;
            return -1;
        }
        connectedAddress = address;
        connectedChannel = channel;
        return 0;
    }

  private:
    std::vector<int> peers_;
    int prepared_ = -1;
    int channelEnd_ = -1;
};
