/*
 * Lists the paired Bluetooth devices that BlueZ publishes on the system D-Bus. One
 * GetManagedObjects call returns every object with its interfaces and properties, and the readers
 * walk that nested reply, keeping the org.bluez.Device1 objects whose Paired is true and whose
 * Address parses. The collected devices are then offered to the visitor by name and by a differing
 * alias, stopping at the first visit that returns true. The bus and messages are held by
 * unique_ptr deleters, so every early return releases them.
 */
#include "device/BlueZPairedDevices.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kDeviceInterface = "org.bluez.Device1";

// Closes the connection as well as dropping the reference.
struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// `addressed` records whether an Address was present and parsed, because `address` alone cannot
// show that.
struct KnownDevice {
    unsigned long long address = 0;
    bool addressed = false;
    bool paired = false;
    std::string name;
    std::string alias;
};

// "00:11:22:33:44:AA" → 0x0011223344AA; false for any other form.
bool parseAddress(const char* text, unsigned long long& address) {
    if (std::strlen(text) != 17) {
        return false;
    }
    unsigned long long value = 0;
    for (int i = 0; i < 17; ++i) {
        const char c = text[i];
        // Positions 2, 5, 8, 11 and 14 must be colons; the twelve other characters are hex digits,
        // shifted in most significant first, so the first pair ends up in the top byte.
        if (i % 3 == 2) {
            if (c != ':') {
                return false;
            }
            continue;
        }
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        value = (value << 4) | static_cast<unsigned long long>(digit);
    }
    address = value;
    return true;
}

int readStringVariant(sd_bus_message* reply, std::string& value) {
    const char* text = nullptr;
    // Reads a variant whose content must be a string; a variant of another type makes the read
    // fail with a negative result, which the caller returns.
    const int r = sd_bus_message_read(reply, "v", "s", &text);
    if (r >= 0) {
        // `text` points into the message, so it is copied into `value`.
        value = text;
    }
    return r;
}

// Reads the a{sv} of org.bluez.Device1.
int readDeviceProperties(sd_bus_message* reply, KnownDevice& device) {
    int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    // Each dictionary entry is entered, its key read, its variant consumed by exactly one branch,
    // then exited; enter_container returns 0 at the end of the array, which ends the loop without
    // error.
    while ((r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(reply, "s", &key);
        if (r < 0) {
            return r;
        }
        if (std::strcmp(key, "Address") == 0) {
            std::string text;
            r = readStringVariant(reply, text);
            // A malformed address does not stop the walk; it only leaves `addressed` false, so the
            // device is dropped later.
            device.addressed = r >= 0 && parseAddress(text.c_str(), device.address);
        } else if (std::strcmp(key, "Name") == 0) {
            r = readStringVariant(reply, device.name);
        } else if (std::strcmp(key, "Alias") == 0) {
            r = readStringVariant(reply, device.alias);
        } else if (std::strcmp(key, "Paired") == 0) {
            int value = 0;
            // sd-bus reads a D-Bus boolean into an int.
            r = sd_bus_message_read(reply, "v", "b", &value);
            device.paired = r >= 0 && value != 0;
        } else {
            // Properties that are not used must still be skipped, so the cursor reaches the end of
            // the entry before exit_container.
            r = sd_bus_message_skip(reply, "v");
        }
        if (r < 0) {
            return r;
        }
        r = sd_bus_message_exit_container(reply);
        if (r < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(reply);
}

// Walks the reply of GetManagedObjects, a{oa{sa{sv}}}, keeping the paired
// devices that have an address.
int readPairedDevices(sd_bus_message* reply, std::vector<KnownDevice>& devices) {
    int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
    if (r < 0) {
        return r;
    }
    // The outer loop runs once per object path and the inner loop once per interface; only Device1
    // is parsed, and every other interface's a{sv} is skipped whole.
    while ((r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read(reply, "o", &path)) < 0 ||
            (r = sd_bus_message_enter_container(reply, 'a', "{sa{sv}}")) < 0) {
            return r;
        }
        while ((r = sd_bus_message_enter_container(reply, 'e', "sa{sv}")) > 0) {
            const char* interface = nullptr;
            if ((r = sd_bus_message_read(reply, "s", &interface)) < 0) {
                return r;
            }
            if (std::strcmp(interface, kDeviceInterface) == 0) {
                KnownDevice device;
                r = readDeviceProperties(reply, device);
                if (device.paired && device.addressed) {
                    devices.push_back(std::move(device));
                }
            } else {
                r = sd_bus_message_skip(reply, "a{sv}");
            }
            if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0) {
                return r;
            }
        }
        // Closes the interface array and then the object's dict entry; after a normal end of the
        // inner loop r is 0 here.
        if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0 ||
            (r = sd_bus_message_exit_container(reply)) < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(reply);
}

}  // namespace

bool BlueZPairedDevices::forEach(BluetoothStack::DeviceVisitor const& visit) const {
    // Converts milliseconds to the microseconds sd-bus takes, widening first so the product cannot
    // overflow an int.
    const std::uint64_t timeoutUs = static_cast<std::uint64_t>(timeoutMs_) * 1000;
    sd_bus* opened = nullptr;
    // A computer without a system bus (or without BlueZ on it) simply has no
    // paired devices to offer.
    if (sd_bus_open_system(&opened) < 0) {
        return false;
    }
    // From here on the bus is closed on every return.
    Bus bus(opened);
    // Also bounds the calls sd-bus makes itself while the connection starts.
    sd_bus_set_method_call_timeout(bus.get(), timeoutUs);
    sd_bus_message* made = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &made, "org.bluez", "/",
                                       "org.freedesktop.DBus.ObjectManager",
                                       "GetManagedObjects") < 0) {
        return false;
    }
    Message call(made);
    sd_bus_message* answered = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(bus.get(), call.get(), timeoutUs, &error, &answered);
    // Only the sign of r decides the outcome, so the error detail is freed at once without being
    // read.
    sd_bus_error_free(&error);
    if (r < 0) {
        return false;
    }
    Message reply(answered);
    std::vector<KnownDevice> devices;
    // A reply that cannot be walked fails the whole listing, and the devices collected before the
    // failure are discarded.
    if (readPairedDevices(reply.get(), devices) < 0) {
        return false;
    }
    for (const KnownDevice& device : devices) {
        // Empty names are not offered, so a device with neither a name nor an alias is never
        // visited.
        if (!device.name.empty() && visit(device.address, device.name.c_str())) {
            return true;
        }
        // The alias is offered only when it differs from the name, so a device is not visited
        // twice with the same text.
        if (!device.alias.empty() && device.alias != device.name &&
            visit(device.address, device.alias.c_str())) {
            return true;
        }
    }
    // True means the tree was read, whether or not any visitor accepted a device.
    return true;
}
