/*
 * Implements the Bluetooth stack on BlueZ. Paired devices come from the D-Bus reader, nearby ones
 * from an HCI inquiry on the default adapter with one remote name request per device, and the
 * serial-port channel from an SDP search. Connections go through an RFCOMM socket. Addresses
 * travel as a 48-bit integer and are converted to and from bdaddr_t at each call.
 */
#include "device/BlueZStack.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "device/BlueZPairedDevices.h"

namespace {

// Inquiry length in units of 1.28 s (about ten seconds, the usual full
// inquiry) and the most devices one inquiry reports.
constexpr int kInquiryLength = 8;
constexpr int kMaxInquiryResponses = 255;
// How long one device may take to tell its name.
constexpr int kRemoteNameTimeoutMs = 10000;

// bdaddr_t holds the address least significant byte first, so 0x0011223344AA becomes b[0]=0xAA
// through b[5]=0x00, the reverse of its printed form.
bdaddr_t toBdaddr(unsigned long long address) {
    bdaddr_t result{};
    for (int i = 0; i < 6; ++i) {
        result.b[i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    return result;
}

unsigned long long fromBdaddr(bdaddr_t const& address) {
    unsigned long long result = 0;
    for (int i = 0; i < 6; ++i) {
        result |= static_cast<unsigned long long>(address.b[i]) << (8 * i);
    }
    return result;
}

// The adapter's device handle, closed with the object.
class HciDevice {
  public:
    // hci_open_dev gives a negative value on failure, which the destructor leaves alone and
    // callers test through fd().
    explicit HciDevice(int deviceId) : fd_(hci_open_dev(deviceId)) {}
    ~HciDevice() {
        if (fd_ >= 0) {
            hci_close_dev(fd_);
        }
    }
    HciDevice(const HciDevice&) = delete;
    HciDevice& operator=(const HciDevice&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Callback for sdp_list_foreach: each access-protocol entry is itself a list and is freed before
// the outer list.
void freeProtocolSequence(void* sequence, void*) {
    sdp_list_free(static_cast<sdp_list_t*>(sequence), nullptr);
}

void freeRecord(void* record) {
    sdp_record_free(static_cast<sdp_record_t*>(record));
}

// The RFCOMM channel of the first record that has one; 0 when none has.
unsigned long firstRfcommChannel(sdp_list_t* records) {
    for (sdp_list_t* item = records; item != nullptr; item = item->next) {
        sdp_list_t* protocols = nullptr;
        if (sdp_get_access_protos(static_cast<sdp_record_t*>(item->data), &protocols) != 0) {
            continue;
        }
        // This is not positive when the record has no RFCOMM protocol; the port is taken before
        // the protocol lists are freed, because it is read from them.
        const int port = sdp_get_proto_port(protocols, RFCOMM_UUID);
        sdp_list_foreach(protocols, freeProtocolSequence, nullptr);
        sdp_list_free(protocols, nullptr);
        if (port > 0) {
            return static_cast<unsigned long>(port);
        }
    }
    return 0;
}

}  // namespace

bool BlueZStack::forEachPairedDevice(DeviceVisitor const& visit) {
    return BlueZPairedDevices().forEach(visit);
}

bool BlueZStack::forEachNearbyDevice(DeviceVisitor const& visit) {
    // The first available local adapter; without one, no nearby search is possible.
    const int deviceId = hci_get_route(nullptr);
    if (deviceId < 0) {
        return false;
    }
    HciDevice device(deviceId);
    if (device.fd() < 0) {
        return false;
    }
    inquiry_info* found = nullptr;
    // Blocks for the whole inquiry, about ten seconds; IREQ_CACHE_FLUSH drops earlier results, so
    // only devices that answer now are listed.
    const int count = hci_inquiry(deviceId, kInquiryLength, kMaxInquiryResponses, nullptr, &found,
                                  IREQ_CACHE_FLUSH);
    if (count < 0) {
        bt_free(found);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Zeroed and one byte longer than the read limit, so the name is always terminated.
        char name[HCI_MAX_NAME_LENGTH + 1] = {};
        // Waits up to kRemoteNameTimeoutMs for each device; a device that does not answer is still
        // visited, with a null name.
        const bool named = hci_read_remote_name(device.fd(), &found[i].bdaddr, HCI_MAX_NAME_LENGTH,
                                                name, kRemoteNameTimeoutMs) >= 0;
        // A visitor returning true ends the walk, and the function still reports success.
        if (visit(fromBdaddr(found[i].bdaddr), named ? name : nullptr)) {
            break;
        }
    }
    bt_free(found);
    return true;
}

BluetoothStack::ServiceLookup BlueZStack::findSerialPortChannel(unsigned long long address,
                                                                unsigned long& channel,
                                                                int& errorNumber) {
    bdaddr_t local{};
    bdaddr_t target = toBdaddr(address);
    sdp_session_t* session = sdp_connect(&local, &target, SDP_RETRY_IF_BUSY);
    if (session == nullptr) {
        errorNumber = errno;
        return ServiceLookup::Failed;
    }
    uuid_t serialPort;
    sdp_uuid16_create(&serialPort, SERIAL_PORT_SVCLASS_ID);
    // The range from 0x0000 to 0xFFFF asks for every attribute of each record.
    uint32_t allAttributes = 0x0000FFFF;
    sdp_list_t* search = sdp_list_append(nullptr, &serialPort);
    sdp_list_t* attributes = sdp_list_append(nullptr, &allAttributes);
    sdp_list_t* records = nullptr;
    ServiceLookup result = ServiceLookup::Failed;
    // A failed list allocation is reported as ENOMEM without sending a request; the session is
    // still closed below.
    if (search == nullptr || attributes == nullptr) {
        errorNumber = ENOMEM;
    } else if (sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attributes,
                                           &records) != 0) {
        errorNumber = errno;
    } else {
        channel = firstRfcommChannel(records);
        // Found needs a channel, so a device that answers without any RFCOMM serial-port record
        // gives NotFound, not Failed.
        result = channel != 0 ? ServiceLookup::Found : ServiceLookup::NotFound;
    }
    // Runs on every branch, so the records, lists and session are released whatever the result.
    sdp_list_free(records, freeRecord);
    sdp_list_free(attributes, nullptr);
    sdp_list_free(search, nullptr);
    sdp_close(session);
    return result;
}

int BlueZStack::openRfcommSocket() {
    // SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
    return socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
}

int BlueZStack::connectRfcomm(int socket, unsigned long long address, unsigned long channel) {
    sockaddr_rc peer{};
    peer.rc_family = AF_BLUETOOTH;
    peer.rc_bdaddr = toBdaddr(address);
    // RFCOMM channels fit in one byte, so a larger value is cut to its low 8 bits.
    peer.rc_channel = static_cast<std::uint8_t>(channel);
    return ::connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
}
