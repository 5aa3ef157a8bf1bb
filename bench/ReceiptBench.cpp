// A 20-line fiscal receipt end to end over a pseudo-terminal to the emulated
// printer paced at 115200 baud: once through the C exports, once as a receipt
// file dropped into the watched folder (timed until its answer is written).
// Each run prints the ratio of the time it took to the wire-time bound, the
// time every byte exchanged (pings included) needs on the line at 10 bits a
// byte, and where the rest went:
//   line_ms   what the pseudo-terminal itself adds to each exchange (its
//             buffer is handed on by a kernel worker in each direction),
//             measured with a bare client that only writes and reads;
//   sleep_ms  the ready-wait's sleeps between pings (while the printer
//             prints they are part of the printing waited for);
//   rest_ms   what is left. Without printing, the library's own work. With
//             printing, mostly the ready-wait noticing the end of a print only
//             at its next ping, one ping interval (CFG::PING_INTERVAL, 10 ms)
//             and a round trip apart: half of that after each printing command.
// With a print time per line the printer answers pings busy while it prints;
// the printing the library had to wait for is shown apart (print_ms) and
// added to the bound, and the busy pings that overlap it are left out of it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/PrinterOperation.h"
#include "commands/FiscalDevice.h"
#include "commands/ReceiptOptions.h"
#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/PtyEmulatorServer.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "receipts/ReceiptProcessor.h"

extern "C" {
bool IFD52(double, const wchar_t*, OptionFiscalReceiptPrintType, const char** message);
bool IFD20(const wchar_t*, OptionVATClass, double, double*, double*, double*, double*, double*,
           const wchar_t*, const wchar_t*, const char** message);
bool IFD47(OptionPaymentType, double, const char** message);
bool IFD33(const char** message);
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr int kLines = 20;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double wireSeconds(double bytes) {
    return bytes * 10.0 / kBaud;
}

// The printer on a paced pseudo-terminal and the library's printer object on
// the real serial channel to it; the ready-wait's sleeps are timed.
struct Line {
    explicit Line(int lineMs) {
        CFG::resetToDefaults();
        emulator::installReceiptCommands(printer);
        emulator::installReportCommands(printer);
        printer.setLinePrintTime(std::chrono::milliseconds(lineMs));
        server.setBaud(kBaud);
        server.start();
        std::strncpy(CFG::SERIAL_PORT, server.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
        CFG::SERIAL_PORT_SPEED = kBaud;
    }
    ~Line() {
        engine.disconnectDevice();
        server.stop();
    }
    double bytes() const {
        return static_cast<double>(server.bytesReceived() + server.bytesSent());
    }
    double exchanges() const { return static_cast<double>(printer.receivedMessages().size()); }

    // What one ping exchange takes beyond its wire time when nothing but a
    // bare descriptor is on this side of the pseudo-terminal.
    double bareExchangeOverhead() {
        const int fd = ::open(server.path().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) {
            return 0;
        }
        termios settings{};
        ::tcgetattr(fd, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(fd, TCSANOW, &settings);
        constexpr int kPings = 60;
        const double bytesBefore = bytes();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kPings; ++i) {
            const unsigned char ping = 0x09;
            unsigned char answer = 0;
            pollfd entry{fd, POLLIN, 0};
            if (::write(fd, &ping, 1) != 1 || ::poll(&entry, 1, 1000) != 1 ||
                ::read(fd, &answer, 1) != 1) {
                break;
            }
        }
        const double took = seconds(Clock::now() - start);
        ::close(fd);
        return (took - wireSeconds(bytes() - bytesBefore)) / kPings;
    }

    emulator::PrinterEmulator printer;
    emulator::PtyEmulatorServer server{printer};
    CommandEngine engine{DeviceCommunicator(std::make_unique<SerialChannel>())};
    double slept = 0;
    FiscalDevice device{engine, [this](int ms) {
                            const Clock::time_point start = Clock::now();
                            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                            slept += seconds(Clock::now() - start);
                        }};
    double lineOverhead = 0;
};

// What one receipt cost, summed over the iterations; seconds.
struct Totals {
    double elapsed = 0;
    double wire = 0;      // every byte exchanged
    double bound = 0;     // wire time outside busy pings, plus printing waited for
    double printing = 0;  // printing the library had to wait for
    double lineCost = 0;
    double sleeps = 0;
    double bytes = 0;

    struct Mark {
        double bytes, exchanges, busy, slept;
        Clock::duration printed;
    };
    static Mark mark(Line& line) {
        return {line.bytes(), line.exchanges(), static_cast<double>(line.printer.busyAnswers()),
                line.slept, line.printer.printTime()};
    }
    void add(Line& rig, const Mark& before, Clock::duration took) {
        const Mark after = mark(rig);
        const double exchanged = after.bytes - before.bytes;
        // A busy ping takes two bytes and happens while the printer prints.
        const double busy = after.busy - before.busy;
        const double waited =
            seconds(after.printed - before.printed) - seconds(rig.printer.printingLeft());
        elapsed += seconds(took);
        wire += wireSeconds(exchanged);
        bound += wireSeconds(exchanged - 2 * busy) + waited;
        printing += waited;
        lineCost += (after.exchanges - before.exchanges - busy) * rig.lineOverhead;
        sleeps += after.slept - before.slept;
        bytes += exchanged;
    }
    void report(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations());
        const auto ms = [n](double value) { return 1000 * value / n; };
        state.counters["bytes"] = bytes / n;
        state.counters["elapsed_ms"] = ms(elapsed);
        state.counters["wire_ms"] = ms(wire);
        state.counters["print_ms"] = ms(printing);
        state.counters["line_ms"] = ms(lineCost);
        state.counters["sleep_ms"] = ms(sleeps);
        // Sleeps while the printer prints are part of the printing waited for.
        const double sleptBeyondPrinting = std::max(sleeps - printing, 0.0);
        state.counters["rest_ms"] = ms(elapsed - bound - lineCost - sleptBeyondPrinting);
        state.counters["ratio"] = elapsed / bound;
        state.counters["ratio_without_line"] = (elapsed - lineCost) / bound;
    }
};

// Without printing time, and with a thermal head's 25 ms a line.
void receiptRuns(benchmark::internal::Benchmark* runs) {
    runs->Arg(0)
        ->Arg(25)
        ->ArgName("print_ms_per_line")
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
}

template <typename Receipt>
void run(benchmark::State& state, Line& line, Receipt&& receipt) {
    Totals totals;
    for (auto _ : state) {
        // The last lines of the receipt before may still be printing.
        while (line.printer.printingLeft() > Clock::duration{0}) {
            std::this_thread::sleep_for(line.printer.printingLeft());
        }
        // Measured next to each receipt: the machine's load moves it.
        line.lineOverhead = line.bareExchangeOverhead();
        const Totals::Mark before = Totals::mark(line);
        const Clock::time_point start = Clock::now();
        if (!receipt()) {
            state.SkipWithError("the receipt failed");
            return;
        }
        const Clock::duration took = Clock::now() - start;
        totals.add(line, before, took);
        state.SetIterationTime(seconds(took));
    }
    totals.report(state);
}

void BM_ReceiptThroughExports(benchmark::State& state) {
    Line line(static_cast<int>(state.range(0)));
    kastra::setExportDevice(&line.device);
    const char* message = nullptr;
    run(state, line, [&message] {
        bool ok = IFD52(1, L"", OptionFiscalReceiptPrintType_0, &message);
        for (int i = 0; ok && i < kLines; ++i) {
            double quantity = 1;
            const std::wstring name = L"Articol " + std::to_wstring(i + 1);
            ok = IFD20(name.c_str(), OptionVATClass_A, 2.5, &quantity, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, &message);
        }
        return ok && IFD47(OptionPaymentType_0, kLines * 2.5, &message) && IFD33(&message);
    });
    kastra::setExportDevice(nullptr);
}
BENCHMARK(BM_ReceiptThroughExports)->Apply(receiptRuns);

// Tells when the watched folder's file has been answered.
class Processed {
  public:
    static void callback(EProcessingEvent event, const wchar_t*) {
        if (event == EProcessingEvent::FileProcessed || event == EProcessingEvent::FileFailed ||
            event == EProcessingEvent::MonitoringStarted) {
            std::lock_guard lock(mutex());
            ++count();
            changed().notify_all();
        }
    }
    static bool waitFor(int n) {
        std::unique_lock lock(mutex());
        return changed().wait_for(lock, std::chrono::seconds(30), [n] { return count() >= n; });
    }
    static int& count() {
        static int value = 0;
        return value;
    }

  private:
    static std::mutex& mutex() {
        static std::mutex value;
        return value;
    }
    static std::condition_variable& changed() {
        static std::condition_variable value;
        return value;
    }
};

std::wstring wide(const fs::path& path) {
    const std::u32string text = path.u32string();
    return std::wstring(text.begin(), text.end());
}

void BM_ReceiptThroughFile(benchmark::State& state) {
    Line line(static_cast<int>(state.range(0)));
    std::string pattern = (fs::temp_directory_path() / "kastra-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path root = pattern;
    fs::create_directories(root / "in");
    fs::create_directories(root / "answers");
    std::string content;
    for (int i = 0; i < kLines; ++i) {
        content += "S^Articol " + std::to_string(i + 1) + "^250^1000^buc^A^1\r\n";
    }
    content += "P^1^" + std::to_string(kLines * 250) + "\r\n";
    {
        ReceiptProcessor processor(line.device, Processed::callback, wide(root / "answers"),
                                   wide(root / "in"));
        const wchar_t* message = nullptr;
        const char *a = nullptr, *b = nullptr, *c = nullptr;
        Processed::count() = 0;
        processor.IRP2(message, a, b, c);
        int expected = 1;
        Processed::waitFor(expected);
        int file = 0;
        run(state, line, [&] {
            // Written beside the folder and moved in, so it arrives whole.
            const std::string name = "bon" + std::to_string(++file) + ".txt";
            std::ofstream(root / name, std::ios::binary) << content;
            fs::rename(root / name, root / "in" / name);
            return Processed::waitFor(++expected) && !fs::is_empty(root / "answers");
        });
        processor.IRP3();
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ReceiptThroughFile)->Apply(receiptRuns);

}  // namespace

BENCHMARK_MAIN();
