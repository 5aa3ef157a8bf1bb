/*
 * Checks which connection types the factory gives a channel, and that a communicator with no
 * channel refuses every call and reports a reason. It also checks that the WiFi and LAN channels
 * refuse every operation without recording a reason.
 */
#include "device/DeviceCommunicatorFactory.h"

#include <gtest/gtest.h>

#include "device/LanChannel.h"
#include "device/WifiChannel.h"

namespace {

TEST(DeviceCommunicatorFactoryTest, MakesAChannelOnlyForKnownTypes) {
    struct Row {
        int type;
        bool hasChannel;
    };
    // The ints are cast to the connection type, so 4 (past the known types) and -1 (below them)
    // check that unknown values yield no channel.
    for (const Row& row :
         {Row{0, true}, Row{1, true}, Row{2, true}, Row{3, true}, Row{4, false}, Row{-1, false}}) {
        DeviceCommunicator communicator =
            DeviceCommunicatorFactory::create(static_cast<DeviceConnectionType>(row.type));
        EXPECT_EQ(communicator.hasChannel(), row.hasChannel) << "type " << row.type;
    }
}

TEST(DeviceCommunicatorFactoryTest, WithoutAChannelEveryOperationFails) {
    // Built directly from nullptr so that the communicator's own checks for a missing channel are
    // exercised.
    DeviceCommunicator communicator(nullptr);
    unsigned char byte = 0;
    EXPECT_FALSE(communicator.connect());
    EXPECT_FALSE(communicator.setResponseTimeout(OptionMessageType::Ack));
    EXPECT_FALSE(communicator.flushBuffer());
    EXPECT_FALSE(communicator.write(&byte, 1));
    EXPECT_FALSE(communicator.readByte(&byte));
    EXPECT_FALSE(communicator.isAvailable());
    // Unlike the bare channels checked below, the communicator supplies an error text when it has
    // no channel.
    EXPECT_FALSE(communicator.getLastError().empty());
    communicator.disconnect();
}

template <typename Channel>
void expectRefusesEverything() {
    Channel channel;
    unsigned char byte = 0;
    EXPECT_FALSE(channel.connect());
    EXPECT_FALSE(channel.setResponseTimeout(OptionMessageType::Data));
    EXPECT_FALSE(channel.flushBuffer());
    EXPECT_FALSE(channel.write(&byte, 1));
    EXPECT_FALSE(channel.read(&byte, 1));
    EXPECT_FALSE(channel.readByte(&byte));
    EXPECT_FALSE(channel.isAvailable());
    // These channels refuse without setting any reason, so both error texts stay empty.
    EXPECT_EQ(channel.getLastError(), "");
    EXPECT_EQ(channel.getReadError(), "");
}

TEST(DeviceCommunicatorFactoryTest, WifiAndLanChannelsRefuseEveryOperation) {
    expectRefusesEverything<WifiChannel>();
    expectRefusesEverything<LanChannel>();
}

}  // namespace
