// The paired-device lookup against a mock BlueZ (python3-dbusmock's bluez5
// template) on a private D-Bus that the test starts itself; the library finds
// that bus through DBUS_SYSTEM_BUS_ADDRESS as it would find the system bus.

#include "device/BlueZPairedDevices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/BluetoothChannel.h"
#include "device/CFG.h"
#include "device/FakeBluetoothStack.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kDbusSend = "/usr/bin/dbus-send";
// The system's Python, where Debian installs dbusmock (not a python3 that
// happens to come first on the PATH).
constexpr const char* kPython = "/usr/bin/python3";

// A program run by the test; stopped with SIGTERM and, when that is not
// enough, SIGKILL, so a test never waits on it for ever.
class ChildProcess {
  public:
    // What becomes of its output: read by the test, or thrown away (its
    // error output too, with Silent).
    enum class Output { Read, Discard, Silent };

    explicit ChildProcess(const std::vector<std::string>& arguments, Output kept,
                          const std::vector<std::string>& extraEnvironment = {}) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            envp.push_back(*variable);
        }
        for (const std::string& variable : extraEnvironment) {
            envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (kept == Output::Read) {
            posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (kept == Output::Silent) {
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        output_ = output[0];
    }
    ~ChildProcess() {
        stop();
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // The first line of its output; none when it did not come in time.
    std::optional<std::string> readLine(Clock::duration timeout) {
        const Clock::time_point deadline = Clock::now() + timeout;
        std::string line;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watched{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char c = 0;
            if (::read(output_, &c, 1) != 1) {
                return std::nullopt;
            }
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
    }

    // Its exit status once it has ended by itself within the time-out; -1
    // when it had to be stopped.
    int wait(Clock::duration timeout) {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() > deadline) {
                stop();
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    bool running() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }

    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        const Clock::time_point deadline = Clock::now() + 5s;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// A private bus with the mock BlueZ on it: one adapter, two paired printers,
// one paired device whose user gave it an alias, and one device seen but not
// paired.
class MockBlueZ {
  public:
    // Empty when the bus and the mock are up; otherwise why not.
    std::string start() {
        bus_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kDbusDaemon, "--session", "--nofork", "--nopidfile",
                                     "--print-address=1"},
            ChildProcess::Output::Read);
        const std::optional<std::string> address = bus_->readLine(20s);
        if (!address || address->empty()) {
            return "the private bus did not start";
        }
        address_ = *address;
        mock_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kPython, "-m", "dbusmock", "--template", "bluez5"},
            ChildProcess::Output::Discard,
            std::vector<std::string>{std::string(kBusVariable) + "=" + address_});
        // The mock is ready once it takes its first call.
        const Clock::time_point deadline = Clock::now() + 30s;
        while (!call({"/", "org.bluez.Mock.AddAdapter", "string:hci0", "string:kastra"})) {
            if (!mock_->running() || Clock::now() > deadline) {
                return "the mock BlueZ did not start";
            }
            std::this_thread::sleep_for(100ms);
        }
        const bool added =
            addDevice("00:11:22:33:44:AA", "FP-700 Kastra", true) &&
            addDevice("00:11:22:33:44:BB", "FP-700 Kastra 2", true) &&
            addDevice("00:11:22:33:44:CC", "Imprimanta nepereche", false) &&
            addDevice("00:11:22:33:44:DD", "Casa 1", true) &&
            call({"/org/bluez/hci0/dev_00_11_22_33_44_DD", "org.freedesktop.DBus.Properties.Set",
                  "string:org.bluez.Device1", "string:Alias", "variant:string:Casă de marcat"});
        return added ? "" : "the mock BlueZ refused the devices";
    }

    const std::string& address() const { return address_; }

  private:
    bool call(std::vector<std::string> arguments) {
        std::vector<std::string> command{kDbusSend, "--bus=" + address_, "--print-reply",
                                         "--reply-timeout=5000", "--dest=org.bluez"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Quiet: the calls that probe whether the mock is up yet fail by design.
        ChildProcess sender(command, ChildProcess::Output::Silent);
        return sender.started() && sender.wait(10s) == 0;
    }

    bool addDevice(const std::string& address, const std::string& name, bool paired) {
        return call({"/", "org.bluez.Mock.AddDevice", "string:hci0", "string:" + address,
                     "string:" + name}) &&
               (!paired || call({"/", "org.bluez.Mock.PairDevice", "string:hci0",
                                 "string:" + address, "int32:0"}));
    }

    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> mock_;
    std::string address_;
};

// Points the library's system bus somewhere else for one test.
class SystemBusAddress {
  public:
    explicit SystemBusAddress(const std::string& address) {
        if (const char* old = std::getenv(kBusVariable)) {
            old_ = old;
        }
        ::setenv(kBusVariable, address.c_str(), 1);
    }
    ~SystemBusAddress() {
        if (old_) {
            ::setenv(kBusVariable, old_->c_str(), 1);
        } else {
            ::unsetenv(kBusVariable);
        }
    }
    SystemBusAddress(const SystemBusAddress&) = delete;
    SystemBusAddress& operator=(const SystemBusAddress&) = delete;

  private:
    std::optional<std::string> old_;
};

// The fake stack with the real paired-device lookup in it.
class BusBackedStack : public FakeBluetoothStack {
  public:
    bool forEachPairedDevice(DeviceVisitor const& visit) override {
        ++pairedWalks;
        return BlueZPairedDevices().forEach(visit);
    }
};

constexpr unsigned long long kPrinter = 0x0011223344AAULL;
constexpr unsigned long long kSecondPrinter = 0x0011223344BBULL;
constexpr unsigned long long kUnpaired = 0x0011223344CCULL;
constexpr unsigned long long kAliased = 0x0011223344DDULL;

using Visit = std::pair<unsigned long long, std::string>;

std::vector<Visit> visitAll(bool& read) {
    std::vector<Visit> visits;
    read = BlueZPairedDevices().forEach([&](unsigned long long address, char const* name) {
        visits.emplace_back(address, name);
        return false;
    });
    return visits;
}

void setDeviceName(const std::wstring& name) {
    ASSERT_LT(name.size(), std::size(CFG::BT_DEVICE_NAME));
    std::wcscpy(CFG::BT_DEVICE_NAME, name.c_str());
}

class BlueZPairedDevicesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const char* program : {kDbusDaemon, kDbusSend, kPython}) {
            if (::access(program, X_OK) != 0) {
                skip_ = std::string(program) + " is not installed (scripts/install-deps)";
                return;
            }
        }
        bluez_ = new MockBlueZ;
        failure_ = bluez_->start();
        // The 32-bit build runs under qemu-user, which may not start the
        // host's programs; the lookup is then left to the 64-bit run.
        if (!failure_.empty() && std::getenv("KASTRA_UNDER_QEMU_USER") != nullptr) {
            skip_ = failure_ + " under qemu-user";
        }
    }
    static void TearDownTestSuite() {
        delete bluez_;
        bluez_ = nullptr;
    }

    void SetUp() override {
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
        ASSERT_EQ(failure_, "");
        bus_.emplace(bluez_->address());
        CFG::resetToDefaults();
    }
    void TearDown() override { CFG::resetToDefaults(); }

    static inline std::string skip_;
    static inline std::string failure_;
    static inline MockBlueZ* bluez_ = nullptr;
    std::optional<SystemBusAddress> bus_;
};

TEST_F(BlueZPairedDevicesTest, VisitsEachPairedDeviceByNameAndAlias) {
    bool read = false;
    EXPECT_THAT(visitAll(read),
                ::testing::UnorderedElementsAre(
                    Visit{kPrinter, "FP-700 Kastra"}, Visit{kSecondPrinter, "FP-700 Kastra 2"},
                    Visit{kAliased, "Casa 1"}, Visit{kAliased, "Casă de marcat"}));
    EXPECT_TRUE(read);

    int visits = 0;
    EXPECT_TRUE(BlueZPairedDevices().forEach([&](unsigned long long, char const*) {
        ++visits;
        return true;
    }));
    EXPECT_EQ(visits, 1) << "the walk stops when the visitor says so";
}

TEST_F(BlueZPairedDevicesTest, TheChannelTakesAPairedPrinterByItsExactNameOnly) {
    struct Row {
        const wchar_t* wanted;
        unsigned long long connected;  // 0: not found
        int inquiries;
    };
    auto owned = std::make_unique<BusBackedStack>();
    BusBackedStack& stack = *owned;
    stack.devices = {{kUnpaired, "Imprimanta nepereche"}};
    BluetoothChannel channel{std::move(owned)};
    for (const Row& row :
         {Row{L"FP-700 Kastra", kPrinter, 0}, Row{L"FP-700 Kastra 2", kSecondPrinter, 0},
          Row{L"Casă de marcat", kAliased, 0}, Row{L"Casa 1", kAliased, 0},
          // Neither a prefix nor another case is the name.
          Row{L"FP-700", 0, 1}, Row{L"fp-700 kastra", 0, 1},
          // Known to BlueZ but not paired: the inquiry finds it.
          Row{L"Imprimanta nepereche", kUnpaired, 1}}) {
        setDeviceName(row.wanted);
        stack.inquiries = 0;
        stack.connectedAddress = 0;
        EXPECT_EQ(channel.connect(), row.connected != 0) << channel.getLastError();
        EXPECT_EQ(stack.connectedAddress, row.connected);
        EXPECT_EQ(stack.inquiries, row.inquiries);
    }
}

// No process is started here, so this runs in every build.
TEST(BlueZPairedDevicesWithoutBusTest, NoBusMeansTheInquiry) {
    CFG::resetToDefaults();
    SystemBusAddress bus("unix:path=/nonexistent/kastra-test-bus");
    bool read = true;
    EXPECT_TRUE(visitAll(read).empty());
    EXPECT_FALSE(read);

    auto owned = std::make_unique<BusBackedStack>();
    BusBackedStack& stack = *owned;
    stack.devices = {{kPrinter, "FP-700 Kastra"}};
    BluetoothChannel channel{std::move(owned)};
    setDeviceName(L"FP-700 Kastra");
    EXPECT_TRUE(channel.connect()) << channel.getLastError();
    EXPECT_EQ(stack.connectedAddress, kPrinter);
    EXPECT_EQ(stack.pairedWalks, 1);
    EXPECT_EQ(stack.inquiries, 1);
    CFG::resetToDefaults();
}

}  // namespace
