// Many small receipt files through the library's folder watch at once: a
// burst of one-sale receipts (300, 1,000 or 3,000) is written beside the
// watched folder and then moved into it one right after the other, and the watch prints them all to
// the emulated printer in this process (no serial line, no pacing, no printing time), so what is
// measured is the watch's own cost for each file: noticing it, telling it is complete, the record
// of printed files, reading, printing and removing it. Bursts of 300 and 3,000 alone, side by side:
// a file of the larger burst should cost what one of the smaller does. A burst of 1,000 beside
// 2,000 idle processes of this user, whose open descriptors the watch may have to look through.
//   files_per_s     files printed a second, from the first move into the
//                   folder to the last file's event;
//   first_frame_ms  from the first move until the first frame of the first
//                   file reaches the printer;
//   move_ms         what moving the files into the folder took;
//   sleep_ms        the ready-wait's sleeps (none while nothing prints);
//   idle_processes  the idle processes actually running beside the watch
//                   (fewer than asked when the system refused more).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WatchBench.h"
#include "commands/FiscalDevice.h"
#include "device/CommandEngine.h"
#include "device/ICommChannel.h"
#include "emulator/EmulatorChannel.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "receipts/DirectoryProcessor.h"

namespace {

using namespace watch_bench;

// One sale; the library closes the receipt paid in cash.
const std::string kReceipt = "S^Paine^250^1000^buc^A^1\r\n";

// Processes of this user that do nothing: each holds a few descriptors open
// and blocks reading a pipe whose only writer is this process. They are
// killed and reaped with the object; should this process die first, the pipe
// reaches its end and the parent-death signal kills them, so none outlives
// the benchmark.
class IdleProcesses {
  public:
    explicit IdleProcesses(int wanted) {
        if (wanted <= 0) {
            return;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        writeEnd_ = ends[1];
        const pid_t parent = ::getpid();
        for (int i = 0; i < wanted; ++i) {
            const pid_t child = ::fork();
            if (child < 0) {
                break;  // out of processes: the count says how many run
            }
            if (child == 0) {
                idle(parent, ends[0], ends[1]);
            }
            children_.push_back(child);
        }
        ::close(ends[0]);
    }
    ~IdleProcesses() {
        for (pid_t child : children_) {
            ::kill(child, SIGKILL);
        }
        if (writeEnd_ >= 0) {
            ::close(writeEnd_);
        }
        for (pid_t child : children_) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    IdleProcesses(const IdleProcesses&) = delete;
    IdleProcesses& operator=(const IdleProcesses&) = delete;

    int count() const { return static_cast<int>(children_.size()); }

  private:
    // Only calls that are safe after fork in a process that may have threads.
    [[noreturn]] static void idle(pid_t parent, int readEnd, int writeEnd) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(0);
        }
        ::close(writeEnd);
        for (int i = 0; i < 3; ++i) {
            ::open("/dev/null", O_RDONLY);
        }
        char byte = 0;
        while (::read(readEnd, &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    std::vector<pid_t> children_;
    int writeEnd_ = -1;
};

// The in-process channel to the emulator, noting when the first frame after
// being armed is written (a ping or a short message is one byte).
class FrameClock : public ICommChannel {
  public:
    explicit FrameClock(emulator::PrinterEmulator& printer) : inner_(printer) {}

    void arm() {
        firstFrame_.store(0);
        armed_.store(true);
    }
    // Zero when no frame came since arm().
    Clock::time_point firstFrame() const {
        return Clock::time_point(Clock::duration(firstFrame_.load()));
    }

    bool connect() override { return inner_.connect(); }
    void disconnect() override { inner_.disconnect(); }
    bool setResponseTimeout(OptionMessageType type) override {
        return inner_.setResponseTimeout(type);
    }
    bool flushBuffer() override { return inner_.flushBuffer(); }
    bool write(unsigned char const* data, unsigned long long length) override {
        if (length > 1 && armed_.exchange(false)) {
            firstFrame_.store(Clock::now().time_since_epoch().count());
        }
        return inner_.write(data, length);
    }
    bool read(unsigned char* buffer, unsigned long long length) override {
        return inner_.read(buffer, length);
    }
    bool readByte(unsigned char* byte) override { return inner_.readByte(byte); }
    bool isAvailable() override { return inner_.isAvailable(); }
    std::string getLastError() const override { return inner_.getLastError(); }
    void clearErrors() override { inner_.clearErrors(); }
    std::string getReadError() const override { return inner_.getReadError(); }

  private:
    emulator::EmulatorChannel inner_;
    std::atomic<bool> armed_{false};
    std::atomic<Clock::rep> firstFrame_{0};
};

void BM_FolderWatch(benchmark::State& state) {
    // First, before this process has any thread or open file of the watch.
    const IdleProcesses idle(static_cast<int>(state.range(1)));
    const int files = static_cast<int>(state.range(0));
    Folders folders;
    if (!folders.ok()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Nothing of the library's state outside the temporary folder.
    ::setenv("XDG_STATE_HOME", folders.state().c_str(), 1);

    emulator::PrinterEmulator printer;
    emulator::installReceiptCommands(printer);
    emulator::installReportCommands(printer);
    auto owned = std::make_unique<FrameClock>(printer);
    FrameClock& channel = *owned;
    CommandEngine engine{DeviceCommunicator(std::move(owned))};
    double slept = 0;
    FiscalDevice device{engine, [&slept](int ms) {
                            const Clock::time_point start = Clock::now();
                            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                            slept += seconds(Clock::now() - start);
                        }};

    Answered answered;
    WatchOptions options;
    options.journalFile = folders.state() / "printed";
    DirectoryProcessor watch(device, Answered::callback, wide(folders.in()),
                             wide(folders.answers()), {}, options);
    if (!startWatch(state, watch, answered)) {
        return;
    }

    std::vector<std::string> names(files);
    double elapsed = 0;
    double firstFrame = 0;
    double moving = 0;
    int answeredSoFar = 0;
    int batch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++batch;
        for (int i = 0; i < files; ++i) {
            names[i] = "bon" + std::to_string(batch) + "_" + std::to_string(i) + ".txt";
            std::ofstream(folders.staging() / names[i], std::ios::binary) << kReceipt;
        }
        channel.arm();
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        for (const std::string& name : names) {
            fs::rename(folders.staging() / name, folders.in() / name);
        }
        moving += seconds(Clock::now() - start);
        answeredSoFar += files;
        if (!answered.waitForFiles(answeredSoFar)) {
            skip(state, "not every file was printed: " + answered.failure());
            break;
        }
        elapsed += seconds(Clock::now() - start);
        firstFrame += seconds(channel.firstFrame() - start);
    }
    watch.stop();

    const std::size_t printed = printer.state().receipt.printedFiscalReceipts();
    if (!answered.failure().empty() || printed != static_cast<std::size_t>(answeredSoFar)) {
        skip(state, "the printer printed " + std::to_string(printed) + " receipts of " +
                        std::to_string(answeredSoFar) + ": " + answered.failure());
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["files_per_s"] = files * n / elapsed;
    state.counters["first_frame_ms"] = 1000 * firstFrame / n;
    state.counters["move_ms"] = 1000 * moving / n;
    state.counters["sleep_ms"] = 1000 * slept / n;
    state.counters["idle_processes"] = idle.count();
}
BENCHMARK(BM_FolderWatch)
    ->Args({300, 0})
    ->Args({3000, 0})
    ->Args({1000, 2000})
    ->ArgNames({"burst", "idle_processes_asked"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
