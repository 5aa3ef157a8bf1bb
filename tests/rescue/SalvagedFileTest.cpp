#include "rescue/SalvagedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "intake/FileDescriptor.h"
#include "intake/PrintedFileJournal.h"
#include "rescue/RecordRescue.h"
#include "support/ChildProcess.h"
#include "support/ReceiptFolder.h"
#include "support/SlowFailingDisk.h"

extern char** environ;

namespace {

using namespace receipt_test;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSector = SalvagedFile::kSector;

// Bytes that tell each sector from every other.
std::string fileOf(std::uint64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / kSector) % 251 + 1);
    }
    return bytes;
}

std::optional<SalvagedFile> salvage(const fs::path& path, DiskCalls& calls,
                                    const SalvagedFile::Progress& progress = {}) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string error;
    std::optional<SalvagedFile> file = SalvagedFile::read(fd.get(), path, calls, error, progress);
    EXPECT_TRUE(file) << error;
    return file;
}

// A record of `entries` entries (of files no longer there) made from its
// text form: its database.
fs::path recordOf(const fs::path& name, int entries) {
    PrintedFileJournal::Contents contents;
    for (int i = 0; i < entries; ++i) {
        PrintedFileJournal::PrintedFile printed;
        printed.file.device = 77;
        printed.file.inode = 1000 + static_cast<std::uint64_t>(i);
        printed.file.path = (name.parent_path() / "gone" / ("bon" + std::to_string(i))).string();
        contents.printed.push_back(std::move(printed));
    }
    writeFile(name, PrintedFileJournal::serialize(contents));
    PrintedFileJournal journal(name);
    EXPECT_TRUE(journal.check()) << journal.lastError();
    return name.string() + ".db";
}

struct FailingCase {
    const char* what;
    std::vector<SlowFailingDisk::Stretch> failing;
    // What did not read, whole sectors; none: every byte read.
    std::uint64_t unreadFrom = 0;
    std::uint64_t unreadTo = 0;
};

// A stretch that fails costs reads at its edges and one for each doubling
// of its size, not reads (and waits) for each of its sectors; every byte
// outside it is read, and what did not read is the stretch in whole
// sectors. A sector that fails once and then reads loses nothing.
TEST(SalvagedFileTest, ReadsAFailingStretchByItsEdgesAndEveryByteOutsideIt) {
    constexpr std::uint64_t kAt = 3 * kMiB + 700;  // within a piece and a sector
    const FailingCase cases[] = {
        {"1 MiB fails",
         {{kAt, kAt + kMiB}},
         kAt / kSector * kSector,
         (kAt + kMiB + kSector - 1) / kSector * kSector},
        {"4 MiB fail",
         {{kAt, kAt + 4 * kMiB}},
         kAt / kSector * kSector,
         (kAt + 4 * kMiB + kSector - 1) / kSector * kSector},
        {"all fails from within the file to its end",
         {{kAt, 20 * kMiB}},
         kAt / kSector * kSector,
         20 * kMiB},
        {"one sector fails",
         {{kAt, kAt + 1}},
         kAt / kSector * kSector,
         kAt / kSector * kSector + kSector},
        {"one sector fails once", {{kAt, kAt + 1, 1}}},
        {"a second sector fails once, just past the first that fails",
         {{kAt, kAt + 1}, {kAt + 2 * kSector, kAt + 2 * kSector + 1, 1}},
         kAt / kSector * kSector,
         kAt / kSector * kSector + kSector},
    };
    std::vector<int> failed;
    for (const FailingCase& failing : cases) {
        SCOPED_TRACE(failing.what);
        TempFolder folder;
        const fs::path path = folder.root() / "record.db";
        const std::string bytes = fileOf(20 * kMiB);
        writeFile(path, bytes);
        SlowFailingDisk disk(path, failing.failing);

        const std::optional<SalvagedFile> file = salvage(path, disk);
        ASSERT_TRUE(file);
        failed.push_back(disk.failed());
        EXPECT_LE(disk.failed(), 24);
        EXPECT_LE(disk.waits(), 6);
        EXPECT_LE(disk.reads(), 24 + 20 * kMiB / SalvagedFile::kPiece + 2 * 128);
        ASSERT_EQ(file->bytes().size(), bytes.size());
        const std::uint64_t from = failing.unreadFrom;
        const std::uint64_t to = failing.unreadTo;
        EXPECT_EQ(file->unread().empty(), from == to);
        EXPECT_EQ(file->unread().pieces(0, kSector), (to - from) / kSector);
        EXPECT_FALSE(file->unread().within(0, from));
        EXPECT_FALSE(file->unread().within(to, bytes.size()));
        EXPECT_TRUE(file->bytes().compare(0, from, bytes, 0, from) == 0 &&
                    file->bytes().compare(to, bytes.size() - to, bytes, to, bytes.size() - to) == 0)
            << "a byte outside what failed did not read";
        EXPECT_EQ(std::min(file->bytes().find_first_not_of('\0', from), bytes.size()),
                  from == to ? from : to);
    }
    // The same order of reads for a stretch four times as large.
    EXPECT_LE(failed[1], failed[0] + 4);
}

// A probe skipping ahead from a large failing area, or the reads back from
// the sector that read, may land on a second, unrelated failing sector past
// readable ones: those are read, and what did not read is the two areas in
// whole sectors, at a bounded cost in failing reads.
TEST(SalvagedFileTest, ReadsWhatReadsBetweenTwoFailingAreas) {
    // From the area's first sector F the probes read F+1, F+2, F+4, ...:
    // F+8192 still falls within it, F+16384 past it, F+32768 reads.
    constexpr std::uint64_t kArea = 2 * kMiB;
    constexpr std::uint64_t kAreaEnd = kArea + 8201 * kSector;
    struct TwoAreas {
        const char* what;
        std::uint64_t second;
    };
    const TwoAreas cases[] = {
        {"a probe lands on the second", kArea + 16384 * kSector},
        {"the second lies between a probe and the sector that read", kArea + 12000 * kSector},
    };
    for (const TwoAreas& two : cases) {
        SCOPED_TRACE(two.what);
        TempFolder folder;
        const fs::path path = folder.root() / "record.db";
        const std::string bytes = fileOf(20 * kMiB);
        writeFile(path, bytes);
        SlowFailingDisk disk(path, {{kArea, kAreaEnd}, {two.second, two.second + 1}});

        const std::optional<SalvagedFile> file = salvage(path, disk);
        ASSERT_TRUE(file);
        EXPECT_LE(disk.failed(), 2 * 24) << "more failing reads than two areas' edges cost";
        EXPECT_LE(disk.waits(), 2 * 6);
        ASSERT_EQ(file->bytes().size(), bytes.size());
        EXPECT_EQ(file->unread().pieces(0, kSector), 8201 + 1);
        EXPECT_TRUE(file->unread().within(kArea, kArea + 1));
        EXPECT_TRUE(file->unread().within(kAreaEnd - 1, kAreaEnd));
        EXPECT_TRUE(file->unread().within(two.second, two.second + 1));
        EXPECT_FALSE(file->unread().within(0, kArea));
        EXPECT_FALSE(file->unread().within(kAreaEnd, two.second));
        EXPECT_FALSE(file->unread().within(two.second + kSector, bytes.size()));
        EXPECT_TRUE(file->bytes().compare(kAreaEnd, two.second - kAreaEnd, bytes, kAreaEnd,
                                          two.second - kAreaEnd) == 0)
            << "a readable byte between the two areas did not read";
        EXPECT_TRUE(file->bytes().compare(0, kArea, bytes, 0, kArea) == 0);
        EXPECT_TRUE(file->bytes().compare(two.second + kSector, bytes.size() - two.second - kSector,
                                          bytes, two.second + kSector,
                                          bytes.size() - two.second - kSector) == 0);
    }
}

// While a file is slow to read, how far the reads got and how much did not
// read so far are told at least every 5 s (of the disk's clock): the longest
// between two, from the start and to the end, is 5 s and one read.
TEST(SalvagedFileTest, TellsHowFarItReadAtLeastEvery5Seconds) {
    TempFolder folder;
    const fs::path path = folder.root() / "record.db";
    const std::string bytes = fileOf(20 * kMiB);
    writeFile(path, bytes);
    // Each sector of a stretch fails at first, then reads: each is read,
    // slowly; then a stretch of 4 MiB that never reads.
    std::vector<SlowFailingDisk::Stretch> failing;
    for (std::uint64_t at = 8 * kMiB; at < 8 * kMiB + 64 * kSector; at += kSector) {
        failing.push_back({at, at + kSector, 2});
    }
    failing.push_back({12 * kMiB, 16 * kMiB});
    SlowFailingDisk disk(path, failing);
    struct Said {
        Clock::time_point when;
        std::uint64_t reached;
        std::uint64_t unread;
    };
    std::vector<Said> said;
    const std::optional<SalvagedFile> file =
        salvage(path, disk, [&](std::uint64_t reached, std::uint64_t size, std::uint64_t unread) {
            EXPECT_EQ(size, bytes.size());
            said.push_back({disk.now(), reached, unread});
        });
    ASSERT_TRUE(file);
    ASSERT_GE(disk.now() - Clock::time_point(), std::chrono::seconds(60));
    Clock::time_point before;
    std::uint64_t reached = 0;
    said.push_back({disk.now(), bytes.size(), 4 * kMiB});
    for (const Said& line : said) {
        EXPECT_LE(line.when - before, std::chrono::seconds(6));
        EXPECT_GE(line.reached, reached);
        EXPECT_LE(line.unread, 4 * kMiB);
        before = line.when;
        reached = line.reached;
    }
    // Told as it fails: the stretch of 4 MiB while its edges are sought.
    EXPECT_TRUE(std::any_of(said.begin(), said.end() - 1, [](const Said& line) {
        return line.reached > 12 * kMiB && line.unread > 0;
    }));
}

// The rescue program's words for it, on its error output: the file, how far,
// and how much did not read so far; its outcome as without them.
TEST(SalvagedFileTest, TheRescueSaysHowFarItReadsAFileTheDiskIsSlowToGive) {
    TempFolder folder;
    const fs::path database = recordOf(folder.root() / "printed", 3000);
    const std::uint64_t size = fs::file_size(database);
    ASSERT_GT(size, 160 * 1024u);
    SlowFailingDisk disk(database, {{64 * 1024, 128 * 1024}});
    RecordRescue rescue(database, &disk);
    std::vector<std::string> lines;
    rescue.onProgress([&](const std::string& line) { lines.push_back(line); });
    const RecordRescue::Outcome outcome = rescue.run();
    EXPECT_TRUE(outcome.done) << outcome.message;
    EXPECT_EQ(outcome.message.rfind("kept ", 0), 0u) << outcome.message;
    ASSERT_FALSE(lines.empty());
    const std::regex line(
        std::regex_replace(database.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"(: still reading: \d+\.\d [KM]iB of \d+\.\d [KM]iB \(\d+%\), \d+\.\d [KM]iB of it unreadable so far)");
    for (const std::string& said : lines) {
        EXPECT_TRUE(std::regex_match(said, line)) << said;
    }
}

// The program, its reads of a stretch of the record failing in the system's
// own read call (a pread preloaded), reads it by its edges too: a bounded
// number of failing reads, and the copy kept is the record with zeros in
// the stretch's sectors alone.
TEST(SalvagedFileTest, TheProgramReadsAStretchTheSystemsReadsFailByItsEdges) {
    if (!std::string(KASTRA_PROGRAM_RUNNER).empty()) {
        GTEST_SKIP() << "a preloaded read call is the host's, not the emulated program's";
    }
    TempFolder folder;
    const fs::path database = recordOf(folder.root() / "printed", 40000);
    const std::string record = readFile(database);
    ASSERT_GT(record.size(), 3 * kMiB);
    constexpr std::uint64_t kFrom = kMiB + 100;
    constexpr std::uint64_t kTo = 2 * kMiB + 100;
    const fs::path count = folder.root() / "failed";
    std::vector<std::string> environment;
    std::string sanitizer = "verify_asan_link_order=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
            sanitizer += ":" + text.substr(13);
        } else if (text.rfind("LD_PRELOAD=", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.push_back("ASAN_OPTIONS=" + sanitizer);
    environment.push_back(std::string("LD_PRELOAD=") + KASTRA_REFUSED_READS_SHIM);
    environment.push_back("KASTRA_REFUSED_READS=" + database.string() + " " +
                          std::to_string(kFrom) + " " + std::to_string(kTo - kFrom));
    environment.push_back("KASTRA_REFUSED_READS_COUNT=" + count.string());
    const fs::path out = folder.root() / "out";
    const ChildRun run = runInChild([&](std::string&) {
        const int said = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (said < 0 || ::dup2(said, 1) < 0 || ::dup2(said, 2) < 0) {
            return false;
        }
        std::vector<char*> variables;
        for (std::string& text : environment) {
            variables.push_back(text.data());
        }
        variables.push_back(nullptr);
        std::string program = std::string(KASTRA_BUILD_DIR) + "/rescue/kastra-rescue-record";
        std::string path = database.string();
        char* arguments[] = {program.data(), path.data(), nullptr};
        ::execve(program.c_str(), arguments, variables.data());
        return false;
    });
    const std::string said = readFile(out);
    ASSERT_EQ(run.status, 0) << said;
    EXPECT_NE(said.find("; the disk could not read 257 pages of it (zeros in their place in the "
                        "copy kept)\n"),
              std::string::npos)
        << said;
    const int failed = std::stoi("0" + readFile(count));
    EXPECT_GT(failed, 0);
    EXPECT_LE(failed, 24);
    std::string zeroed = record;
    const std::uint64_t first = kFrom / kSector * kSector;
    const std::uint64_t end = (kTo + kSector - 1) / kSector * kSector;
    zeroed.replace(first, end - first, end - first, '\0');
    EXPECT_TRUE(readFile(folder.root() / "printed.damaged.db") == zeroed)
        << "the copy kept is the record with zeros in the sectors that failed alone";
}

}  // namespace
