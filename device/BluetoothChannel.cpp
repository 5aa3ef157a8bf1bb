/*
 * Forwards each channel call to a TBluetoothSocket over the given stack, BlueZ when none is given.
 * After a failed connect, time-out setting, flush, write or availability check it keeps a copy of
 * the socket's error text for getLastError.
 */
#include "device/BluetoothChannel.h"

#include <utility>

#include "device/BlueZStack.h"

BluetoothChannel::BluetoothChannel() : BluetoothChannel(std::make_unique<BlueZStack>()) {}

BluetoothChannel::BluetoothChannel(std::unique_ptr<BluetoothStack> stack)
    : socket_(std::move(stack)) {}

bool BluetoothChannel::keepError(bool succeeded) {
    if (!succeeded) {
        lastError_ = socket_.getLastError();
    }
    return succeeded;
}

bool BluetoothChannel::connect() {
    // Cleared first so that a successful connect reports no earlier error.
    lastError_.clear();
    return keepError(socket_.connect());
}

void BluetoothChannel::disconnect() {
    socket_.disconnect();
}

bool BluetoothChannel::setResponseTimeout(OptionMessageType type) {
    return keepError(socket_.setResponseTimeout(type));
}

bool BluetoothChannel::flushBuffer() {
    return keepError(socket_.flushBuffer());
}

bool BluetoothChannel::write(unsigned char const* data, unsigned long long length) {
    return keepError(socket_.write(data, length));
}

bool BluetoothChannel::read(unsigned char* buffer, unsigned long long length) {
    // A failed read leaves lastError_ unchanged.
    return socket_.read(buffer, length);
}

bool BluetoothChannel::readByte(unsigned char* byte) {
    return read(byte, 1);
}

bool BluetoothChannel::isAvailable() {
    return keepError(socket_.isAvailable());
}
