// The record of printed files at a shop's scale. A one-sale receipt printed
// to the emulated printer in this process, once through the path of IRP4 (the
// file kept in its archive folder afterwards, as a point of sale that keeps
// its receipt files does) and once dropped into the folder watch (the file
// removed once answered), each with an empty record and with a record of
// 1,000,000 printed files still present in their archive folder, side by
// side. A receipt should cost the same whatever the record holds. Beside
// them, what the check before processing costs: the first one of an object
// (the record opened, its indexes read whole, a write waited for) and each
// later one, as a host checking before every file pays it.
//   ms per iteration  one receipt, from the call (or the move into the
//                     watched folder) to its answer; or one check;
//   entries           printed files on record when the run began.
// The large record is made once a run (a million empty files and the record
// carried over from its earlier text form, some tens of seconds); set
// KASTRA_RECORD_BENCH_ENTRIES for another size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WatchBench.h"
#include "commands/FiscalDevice.h"
#include "device/CommandEngine.h"
#include "emulator/EmulatorChannel.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "intake/PrintedFileJournal.h"
#include "receipts/DirectoryProcessor.h"
#include "receipts/FileProcessor.h"

namespace {

using namespace watch_bench;
using Journal = PrintedFileJournal;

const std::string kReceipt = "S^Paine^250^1000^buc^A^1\r\n";

std::int64_t largeRecordEntries() {
    const char* asked = std::getenv("KASTRA_RECORD_BENCH_ENTRIES");
    return asked != nullptr ? std::atoll(asked) : 1'000'000;
}

// A record of `entries` printed files, every one of them still in the
// archive folder, made once and shared by the benchmarks of this run.
class PrintedArchive {
  public:
    static PrintedArchive& large() {
        static PrintedArchive archive(largeRecordEntries());
        return archive;
    }

    explicit PrintedArchive(std::int64_t entries) : entries_(entries) {
        if (!folders_.ok()) {
            return;
        }
        fs::create_directories(archive());
        const int dir = ::open(archive().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            return;
        }
        Journal::Contents contents;
        contents.printed.reserve(static_cast<std::size_t>(entries));
        std::string error;
        for (std::int64_t i = 0; i < entries; ++i) {
            const std::string name = "kept" + std::to_string(i) + ".txt";
            const int fd = ::openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                ::close(dir);
                return;
            }
            ::close(fd);
            Journal::PrintedFile printed;
            printed.file.device = static_cast<std::uint64_t>(st.st_dev);
            printed.file.inode = static_cast<std::uint64_t>(st.st_ino);
            printed.file.modifiedNs =
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            printed.file.path = (archive() / name).string();
            printed.printer = "BENCH";
            contents.printed.push_back(std::move(printed));
        }
        ::close(dir);
        // Carried over from the earlier text form: one write for all.
        fs::create_directories(record().parent_path());
        std::ofstream(record(), std::ios::binary) << Journal::serialize(contents);
        contents = {};
        Journal journal(record());
        ok_ = journal.check();
        error_ = journal.lastError();
    }

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    std::int64_t entries() const { return entries_; }
    fs::path archive() const { return folders_.staging() / "archive"; }
    fs::path record() const { return folders_.state() / "printed"; }
    const Folders& folders() const { return folders_; }

  private:
    Folders folders_;
    std::int64_t entries_ = 0;
    bool ok_ = false;
    std::string error_;
};

// The emulated printer in this process, as the library sees it.
struct Printer {
    Printer() {
        emulator::installReceiptCommands(emulator);
        emulator::installReportCommands(emulator);
    }
    emulator::PrinterEmulator emulator;
    CommandEngine engine{DeviceCommunicator(std::make_unique<emulator::EmulatorChannel>(emulator))};
    FiscalDevice device{engine, [](int) {}};
};

PrintedArchive& archiveFor(benchmark::State& state, std::optional<PrintedArchive>& empty) {
    if (state.range(0) == 0) {
        empty.emplace(0);
        return *empty;
    }
    return PrintedArchive::large();
}

void BM_Irp4Receipt(benchmark::State& state) {
    std::optional<PrintedArchive> empty;
    PrintedArchive& archive = archiveFor(state, empty);
    if (!archive.ok()) {
        skip(state, "the record was not made: " + archive.error());
        return;
    }
    Printer printer;
    FileProcessor processor(printer.device, wide(archive.folders().answers()), archive.record());
    int n = 0;
    std::string error, ascii, hex, info;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = archive.archive() / ("irp4_" + std::to_string(n++) + ".txt");
        std::ofstream(file, std::ios::binary) << kReceipt;
        state.ResumeTiming();
        if (!processor.LoadReceiptFromFile(wide(file).c_str(), error, ascii, hex, info) ||
            processor.outcome() != FileProcessor::Outcome::Printed) {
            skip(state, "the receipt did not print: " + error);
            break;
        }
    }
    state.counters["entries"] = static_cast<double>(archive.entries());
}

void BM_WatchedReceipt(benchmark::State& state) {
    std::optional<PrintedArchive> empty;
    PrintedArchive& archive = archiveFor(state, empty);
    if (!archive.ok()) {
        skip(state, "the record was not made: " + archive.error());
        return;
    }
    const Folders& folders = archive.folders();
    Printer printer;
    Answered answered;
    WatchOptions options;
    options.journalFile = archive.record();
    DirectoryProcessor watch(printer.device, Answered::callback, wide(folders.in()),
                             wide(folders.answers()), {}, options);
    if (!startWatch(state, watch, answered)) {
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "watched_" + std::to_string(n++) + ".txt";
        std::ofstream(folders.staging() / name, std::ios::binary) << kReceipt;
        state.ResumeTiming();
        fs::rename(folders.staging() / name, folders.in() / name);
        if (!answered.waitForFiles(n)) {
            skip(state, "the receipt did not print: " + answered.failure());
            break;
        }
    }
    watch.stop();
    state.counters["entries"] = static_cast<double>(archive.entries());
}

void BM_FirstCheck(benchmark::State& state) {
    std::optional<PrintedArchive> empty;
    PrintedArchive& archive = archiveFor(state, empty);
    if (!archive.ok()) {
        skip(state, "the record was not made: " + archive.error());
        return;
    }
    for (auto _ : state) {
        Journal journal(archive.record());
        if (!journal.check()) {
            skip(state, "the check failed: " + journal.lastError());
            break;
        }
    }
    state.counters["entries"] = static_cast<double>(archive.entries());
}

void BM_LaterCheck(benchmark::State& state) {
    std::optional<PrintedArchive> empty;
    PrintedArchive& archive = archiveFor(state, empty);
    Journal journal(archive.record());
    if (!archive.ok() || !journal.check()) {
        skip(state, "the record was not made: " + archive.error() + journal.lastError());
        return;
    }
    for (auto _ : state) {
        if (!journal.check()) {
            skip(state, "the check failed: " + journal.lastError());
            break;
        }
    }
    state.counters["entries"] = static_cast<double>(archive.entries());
}

// Each with an empty record, then with the large one, next to each other.
BENCHMARK(BM_Irp4Receipt)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large_record")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchedReceipt)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large_record")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstCheck)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large_record")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaterCheck)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("large_record")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
