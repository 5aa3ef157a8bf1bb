// The rescue of a damaged record whose entries are lost by the thousand
// over many folders: every leaf of the table of entries and every page of
// its index by folder written over, so each lost entry is known by its
// device and inode alone, and its file, still in its folder, must be
// looked for in every folder of the record. And of one whose entries are
// all kept (only its index by folder written over), each entry's file of
// 2,000 bytes still in its folder, compared with its row (its digest read).
//   ms per iteration  one rescue, from the call to its outcome (the
//                     damaged record copied into place beforehand);
//   folders, entries  of the record (100 entries a folder), all lost;
//   pages             of the damaged record.
// The record and its files are made once a size (160,000 empty files for
// the largest, some seconds).
//
// And of a record of 20 MiB on a disk that cannot read 4 MiB in its middle,
// each failing read taking 1 s, as a kernel's retries of a bad sector take
// (told through the disk calls, not slept):
//   simulated_s       the time the disk's reads and waits would take;
//   failed_reads, waits  through the disk calls;
//   progress_lines    what it said while it read.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WatchBench.h"
#include "intake/PrintedFileJournal.h"
#include "rescue/RecordRescue.h"
#include "tests/support/SlowFailingDisk.h"

namespace {

using namespace watch_bench;
using Journal = PrintedFileJournal;

constexpr int kEntriesAFolder = 100;

// The pages of the b-trees named, as SQLite's dbstat lists them.
std::vector<std::int64_t> pagesOf(const fs::path& database, const std::string& where) {
    std::vector<std::int64_t> pages;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, ("SELECT pageno FROM dbstat WHERE " + where).c_str(), -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            pages.push_back(sqlite3_column_int64(statement, 0));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pages;
}

// The record of `contents`, made from its text form at `text` and closed:
// "" or why it was not made.
std::string makeRecord(const fs::path& text, const Journal::Contents& contents) {
    fs::create_directories(text.parent_path());
    std::ofstream(text, std::ios::binary) << Journal::serialize(contents);
    Journal journal(text);
    return journal.check() ? "" : "the record was not made: " + journal.lastError();
}

// The record `from` put in place as `database`, its folder emptied first.
void putInPlace(const fs::path& from, const fs::path& database) {
    std::error_code ignored;
    fs::remove_all(database.parent_path(), ignored);
    fs::create_directories(database.parent_path());
    fs::copy_file(from, database);
}

// A damaged record of `folders` folders of files, made once a size: its
// entries lost, or (`kept`) its entries' rows whole, each of a file of
// 2,000 bytes as it was printed.
class DamagedRecord {
  public:
    static DamagedRecord& of(int folders, bool kept = false) {
        static std::map<std::pair<int, bool>, std::unique_ptr<DamagedRecord>> made;
        auto& record = made[{folders, kept}];
        if (!record) {
            record = std::make_unique<DamagedRecord>(folders, kept);
        }
        return *record;
    }

    explicit DamagedRecord(int folders, bool kept) : folders_(folders) {
        if (!scratch_.ok()) {
            error_ = "no folder to work in";
            return;
        }
        Journal::Contents contents;
        for (int f = 0; f < folders; ++f) {
            const fs::path folder = scratch_.staging() / ("folder" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < kEntriesAFolder; ++i) {
                const fs::path file = folder / ("bon" + std::to_string(i) + ".txt");
                const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                struct stat st {};
                if (fd < 0 || ::fstat(fd, &st) != 0) {
                    error_ = "a file cannot be made";
                    return;
                }
                const std::string bytes(kept ? 2000 : 0, static_cast<char>('a' + i % 26));
                const bool written =
                    ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
                ::close(fd);
                Journal::PrintedFile printed;
                printed.file.device = static_cast<std::uint64_t>(st.st_dev);
                printed.file.inode = static_cast<std::uint64_t>(st.st_ino);
                printed.file.path = file.string();
                std::string why;
                const auto identity = kept ? Journal::fingerprint(file, why) : std::nullopt;
                if (!written || (kept && !identity)) {
                    error_ = "a file cannot be written";
                    return;
                }
                printed.file = identity.value_or(printed.file);
                printed.printer = "BENCH";
                contents.printed.push_back(std::move(printed));
            }
        }
        const fs::path text = scratch_.answers() / "printed";
        error_ = makeRecord(text, contents);
        if (!error_.empty()) {
            return;
        }
        damaged_ = text.string() + ".db";
        const std::vector<std::int64_t> spoiled =
            pagesOf(damaged_, kept ? "name = 'printed_by_folder'"
                                   : "(name = 'printed' AND pagetype = 'leaf') OR name = "
                                     "'printed_by_folder'");
        std::fstream file(damaged_, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(4096, '\xA5');
        for (const std::int64_t page : spoiled) {
            file.seekp((page - 1) * 4096);
            file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        }
        pages_ = static_cast<std::int64_t>(fs::file_size(damaged_) / 4096);
        if (spoiled.empty() || !file.good()) {
            error_ = "the record was not damaged";
        }
    }

    const std::string& error() const { return error_; }
    const fs::path& damaged() const { return damaged_; }
    fs::path folder() const { return scratch_.state(); }
    int folders() const { return folders_; }
    std::int64_t pages() const { return pages_; }

  private:
    // Its files in staging(), the record made in answers(), rescued in state().
    Folders scratch_;
    int folders_ = 0;
    fs::path damaged_;
    std::int64_t pages_ = 0;
    std::string error_;
};

// One rescue an iteration, of the damaged record put in place anew; the
// benchmark is skipped when it does not list `listed` lines.
void rescueEach(benchmark::State& state, DamagedRecord& record, std::size_t listed) {
    if (!record.error().empty()) {
        skip(state, record.error());
        return;
    }
    const fs::path database = record.folder() / "printed.db";
    for (auto _ : state) {
        state.PauseTiming();
        putInPlace(record.damaged(), database);
        state.ResumeTiming();
        const RecordRescue::Outcome outcome = RecordRescue(database).run();
        if (!outcome.done || outcome.lostFiles.size() != listed) {
            skip(state, "the rescue did not list every file lost: " + outcome.message);
            break;
        }
    }
    state.counters["folders"] = record.folders();
    state.counters["entries"] = static_cast<double>(record.folders()) * kEntriesAFolder;
    state.counters["pages"] = static_cast<double>(record.pages());
}

void BM_RescueOfManyLostEntries(benchmark::State& state) {
    const int folders = static_cast<int>(state.range(0));
    rescueEach(state, DamagedRecord::of(folders),
               static_cast<std::size_t>(folders) * kEntriesAFolder);
}

void BM_RescueOfKeptEntries(benchmark::State& state) {
    rescueEach(state, DamagedRecord::of(static_cast<int>(state.range(0)), true), 0);
}

// Records of kEntriesAFolder entries a folder, over this many folders.
void overFolders(benchmark::internal::Benchmark* bench) {
    bench->Arg(100)->Arg(400)->Arg(1600)->ArgName("folders")->Iterations(2)->UseRealTime()->Unit(
        benchmark::kMillisecond);
}

BENCHMARK(BM_RescueOfManyLostEntries)->Apply(overFolders);
BENCHMARK(BM_RescueOfKeptEntries)->Apply(overFolders);

constexpr std::uint64_t kMiB = 1024 * 1024;

// A record of 20 MiB or a little more (its entries name files of a folder
// that is not there), made once.
struct LargeRecord {
    Folders scratch;
    fs::path database;
    std::string error;

    static LargeRecord& made() {
        static LargeRecord record;
        return record;
    }

    LargeRecord() {
        Journal::Contents contents;
        for (std::uint64_t i = 0; i < 200'000; ++i) {
            Journal::PrintedFile printed;
            printed.file.device = 77;
            printed.file.inode = 1000 + i;
            printed.file.path =
                "/nowhere/folder" + std::to_string(i / 1000) + "/bon" + std::to_string(i) + ".txt";
            printed.printer = "BENCH";
            contents.printed.push_back(std::move(printed));
        }
        const fs::path text = scratch.answers() / "printed";
        error = makeRecord(text, contents);
        if (!error.empty()) {
            return;
        }
        database = text.string() + ".db";
        if (fs::file_size(database) < 20 * kMiB) {
            error = "the record is smaller than 20 MiB";
        }
    }
};

void BM_RescueOfASlowFailingStretch(benchmark::State& state) {
    LargeRecord& record = LargeRecord::made();
    if (!record.error.empty()) {
        skip(state, record.error);
        return;
    }
    const fs::path database = record.scratch.state() / "printed.db";
    const std::uint64_t from = 8 * kMiB;
    const std::uint64_t to = from + 4 * kMiB;
    double simulated = 0;
    std::int64_t failed = 0;
    std::int64_t waits = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        putInPlace(record.database, database);
        SlowFailingDisk disk(database, {{from, to}});
        state.ResumeTiming();
        RecordRescue rescue(database, &disk);
        rescue.onProgress([&](const std::string&) { ++lines; });
        const RecordRescue::Outcome outcome = rescue.run();
        if (!outcome.done) {
            skip(state, "the rescue failed: " + outcome.message);
            break;
        }
        simulated = disk.seconds();
        failed = disk.failed();
        waits = disk.waits();
    }
    state.counters["simulated_s"] = simulated;
    state.counters["failed_reads"] = static_cast<double>(failed);
    state.counters["waits"] = static_cast<double>(waits);
    state.counters["progress_lines"] = static_cast<double>(lines) / state.iterations();
    state.counters["record_MiB"] = static_cast<double>(fs::file_size(record.database)) / kMiB;
}

BENCHMARK(BM_RescueOfASlowFailingStretch)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
