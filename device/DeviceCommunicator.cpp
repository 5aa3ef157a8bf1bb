#include "device/DeviceCommunicator.h"

#include <utility>

namespace {
// Said whenever a call reaches a communicator that was given no channel.
// Ends with a line break like the channels' own texts, so that a sentence added
// after it (the ready-wait's advice) starts a line of its own.
constexpr const char* kNoChannel = "Tipul conexiunii configurat nu este suportat!\r\n";
}  // namespace

DeviceCommunicator::DeviceCommunicator(std::unique_ptr<ICommChannel> channel)
    : channel_(std::move(channel)) {}

bool DeviceCommunicator::connect() {
    return channel_ && channel_->connect();
}

void DeviceCommunicator::disconnect() {
    if (channel_) {
        channel_->disconnect();
    }
}

bool DeviceCommunicator::setResponseTimeout(OptionMessageType type) {
    return channel_ && channel_->setResponseTimeout(type);
}

bool DeviceCommunicator::flushBuffer() {
    return channel_ && channel_->flushBuffer();
}

bool DeviceCommunicator::write(unsigned char const* data, unsigned long long length) {
    return channel_ && channel_->write(data, length);
}

bool DeviceCommunicator::read(unsigned char* buffer, unsigned long long length) {
    return channel_ && channel_->read(buffer, length);
}

bool DeviceCommunicator::readByte(unsigned char* byte) {
    return channel_ && channel_->readByte(byte);
}

bool DeviceCommunicator::isAvailable() {
    return channel_ && channel_->isAvailable();
}

std::string DeviceCommunicator::getLastError() const {
    return channel_ ? channel_->getLastError() : kNoChannel;
}

std::string DeviceCommunicator::getReadError() const {
    return channel_ ? channel_->getReadError() : kNoChannel;
}
