// A program that comes to the record while it is rescued (a sale in a process
// of its own, as the README's example makes one) waits for the rescue and
// then uses the new record: the rescued record stays whole and the sale's
// file prints once. Also the record the rescue is given read-only or through
// a link.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "rescue/RecordRescue.h"
#include "support/ChildProcess.h"
#include "support/ReceiptFolder.h"
#include "support/RecordFaults.h"
#include "support/RecordingDiskCalls.h"

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

constexpr std::int64_t kClock = 1'800'000'000;
// Entries of the record rescued: a smaller one under the sanitizers and
// under the emulator, which are slower.
int entries() {
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    return 1500;
#else
    return std::getenv("KASTRA_UNDER_QEMU_USER") != nullptr ? 1500 : 3000;
#endif
}

// How a sale in a process of its own ended (its exit status).
enum Sale : int {
    kPrinted = 0,
    kFoundPrinted = 10,  // the record said it printed earlier
    kUnanswered = 11,    // the record could not be read for a moment
    kFailed = 12,        // anything else: the record refused it
};

Journal::FileIdentity saleFile(int sale) {
    Journal::FileIdentity file;
    file.device = 78;
    file.inode = 1 + static_cast<std::uint64_t>(sale);
    file.size = 40;
    file.modifiedNs = 5;
    file.digest.fill(0x5A);
    file.path = "/kastra-lock-sales/bon" + std::to_string(sale) + ".txt";
    return file;
}

// One receipt file handled as the library handles it: the record checked,
// the file looked up, the flight begun, the receipt printed (a line added
// to `printer`), the file recorded. A record that cannot be read for a
// moment leaves the file unanswered, to be handed over again.
Sale sell(const fs::path& name, int sale, const fs::path& printer) {
    Journal journal(name, [] { return kClock; });
    const Journal::FileIdentity file = saleFile(sale);
    if (!journal.check()) {
        return journal.readMayPass() ? kUnanswered : kFailed;
    }
    const Journal::Lookup look = journal.findPrinted(file);
    if (!look.read) {
        return journal.readMayPass() ? kUnanswered : kFailed;
    }
    if (look.printed) {
        return kFoundPrinted;
    }
    if (!journal.beginFlight({file, {1, 1, 1}, "SN1"})) {
        return journal.readMayPass() ? kUnanswered : kFailed;
    }
    const int out = ::open(printer.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const std::string line = "receipt of sale " + std::to_string(sale) + "\n";
    if (out < 0 || ::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return kFailed;
    }
    ::close(out);
    return journal.markPrinted({file, {2, 2, 1}, "", "SN1"}) ? kPrinted : kFailed;
}

// A sale in a process of its own, made before the rescue starts (a process
// copied from one in the middle of a rescue holds its locks, and copies its
// memory at every write), and let go when the test chooses, then after
// `delay`.
class SaleApart {
  public:
    SaleApart(const fs::path& name, int sale, const fs::path& printer,
              std::chrono::microseconds delay = {}) {
        int go[2];
        if (::pipe(go) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1) {
                ::_exit(kFailed);
            }
            std::this_thread::sleep_for(delay);
            ::_exit(sell(name, sale, printer));
        }
        EXPECT_NE(pid_, -1);
        ::close(go[0]);
        go_ = go[1];
    }
    ~SaleApart() {
        if (go_ >= 0) {
            ::close(go_);
        }
        if (pid_ > 0) {
            end();
        }
    }
    SaleApart(const SaleApart&) = delete;
    SaleApart& operator=(const SaleApart&) = delete;

    pid_t pid() const { return pid_; }
    void start() {
        const char byte = 'g';
        EXPECT_EQ(::write(go_, &byte, 1), 1);
        ::close(go_);
        go_ = -1;
    }
    Sale end() {
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
        pid_ = -1;
        if (!ended) {
            ADD_FAILURE() << "the sale did not end by itself";
            return kFailed;
        }
        return static_cast<Sale>(WEXITSTATUS(status));
    }

  private:
    pid_t pid_ = -1;
    int go_ = -1;
};

// Until the process has a file of `folder` open (the record, or what beside
// it keeps the rescue out) or has ended.
void awaitAtRecord(pid_t pid, const fs::path& folder) {
    const std::string inside = folder.string() + "/";
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return;
        }
        std::error_code error;
        for (fs::directory_iterator fd(fds, error), end; !error && fd != end; fd.increment(error)) {
            std::error_code unread;
            const fs::path target = fs::read_symlink(fd->path(), unread);
            if (!unread && target.string().rfind(inside, 0) == 0) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the sale never came to the record";
}

int linesOf(const fs::path& file) {
    if (!fs::exists(file)) {
        return 0;
    }
    const std::string text = readFile(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class RescueLockTest : public ::testing::Test {
  protected:
    // A record of entries() entries, written at once; and the same with
    // entries in its log, as a crash leaves them.
    static void SetUpTestSuite() {
        made_ = new TempFolder;
        const fs::path name = made_->make("made") / Journal::kLibraryName;
        {
            Journal journal(name, [] { return kClock; });
            ASSERT_TRUE(journal.check()) << journal.lastError();
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((name.string() + ".db").c_str(), &db), SQLITE_OK);
        const std::string fill =
            "BEGIN; INSERT INTO folders(id, path) VALUES (1, CAST('/kastra-lock' AS BLOB)); "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(entries()) +
            ") INSERT INTO printed(device, inode, size, modified, digest, folder, name, "
            "last_receipt, total_receipts, last_z, counters_known, printer, note, recorded) "
            "SELECT 77, 1000 + i, 100 + i, i, zeroblob(32), 1, CAST('bon' || i || '.txt' AS "
            "BLOB), i, i, 1, 1, CAST('SN1' AS BLOB), CAST('' AS BLOB), " +
            std::to_string(kClock) + " FROM n; COMMIT;";
        ASSERT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        // The damage: a leaf of the table of entries written over.
        overwritePage(name.string() + ".db", leafOf(name.string() + ".db", "printed", 3).page);
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }

    fs::path folder() const { return home_->root() / "state"; }
    fs::path name() const { return folder() / Journal::kLibraryName; }
    fs::path database() const { return name().string() + ".db"; }
    fs::path printer() const { return home_->root() / "printer.txt"; }

    // The damaged record in place; with a log, an entry written after the
    // damage is left in its log.
    void prepare(bool withLog) {
        home_.emplace();
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms::owner_all);
        fs::copy_file(made_->root() / "made" / (std::string(Journal::kLibraryName) + ".db"),
                      database());
        if (withLog) {
            TempFolder crash;
            const fs::path running = crash.make("running") / Journal::kLibraryName;
            fs::copy_file(database(), running.string() + ".db");
            Journal journal(running, [] { return kClock; });
            ASSERT_TRUE(journal.markPrinted({saleFile(1000), {3, 3, 1}, "", "SN1"}))
                << journal.lastError();
            fs::copy_file(running.string() + ".db-wal", database().string() + "-wal");
            fs::copy_file(running.string() + ".db", database(),
                          fs::copy_options::overwrite_existing);
        }
    }

    // The rescued record is whole and the library takes it; each sale's
    // file printed once: then, or when handed over again now.
    void expectWholeAndPrintedOnce(const std::vector<std::pair<int, Sale>>& sales) {
        EXPECT_EQ(integrity(database()), "ok");
        Journal journal(name(), [] { return kClock; });
        EXPECT_TRUE(journal.check()) << journal.lastError();
        for (const auto& [sale, end] : sales) {
            SCOPED_TRACE("sale " + std::to_string(sale));
            EXPECT_TRUE(end == kPrinted || end == kUnanswered) << end;
            const Sale again = sell(name(), sale, printer());
            EXPECT_EQ(again, end == kPrinted ? kFoundPrinted : kPrinted);
        }
        EXPECT_EQ(linesOf(printer()), static_cast<int>(sales.size())) << readFile(printer());
    }

    void saleAtEachStep(bool withLog);

    static TempFolder* made_;
    std::optional<TempFolder> home_;
};

TempFolder* RescueLockTest::made_ = nullptr;

// A sale started at each step of the rescue that changes the disk (the copy
// kept, the renames, the syncs), once it stands at the record: it waits for
// the rescue, prints, and is recorded in the new record.
void RescueLockTest::saleAtEachStep(bool withLog) {
    // The steps of this rescue, counted on one run.
    prepare(withLog);
    RecordingDiskCalls counted;
    ASSERT_TRUE(RecordRescue(database(), &counted).run().done);
    const int steps = static_cast<int>(counted.calls().size());
    ASSERT_GE(steps, 5) << counted.shown();
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("the sale comes at step " + std::to_string(step) + " of " + counted.shown());
        prepare(withLog);
        RecordingDiskCalls calls;
        int seen = 0;
        SaleApart sale(name(), 1, printer());
        calls.noteAt = [&](const RecordingDiskCalls::Call&) {
            if (seen++ == step) {
                sale.start();
                awaitAtRecord(sale.pid(), folder());
            }
            return std::string();
        };
        const RecordRescue::Outcome outcome = RecordRescue(database(), &calls).run();
        EXPECT_TRUE(outcome.done) << outcome.message;
        ASSERT_GT(seen, step) << calls.shown();
        const Sale end = sale.end();
        EXPECT_EQ(end, kPrinted);
        expectWholeAndPrintedOnce({{1, end}});
    }
}

TEST_F(RescueLockTest, ASaleThatComesDuringTheRescueWaitsAndUsesTheNewRecord) {
    saleAtEachStep(false);
}

TEST_F(RescueLockTest, ASaleThatComesDuringTheRescueOfARecordWithALogWaitsToo) {
    saleAtEachStep(true);
}

// Sales started at moments spread over rescues of a record large enough to
// take a while, several at once: each rescue ends in a whole record and each
// file printed once. Where a sale comes is left to the clock here; what it
// ends in is not.
TEST_F(RescueLockTest, SalesStartedAtAnyMomentOfTheRescueEachPrintOnce) {
    prepare(false);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(RecordRescue(database()).run().done);
    const auto lasts = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    constexpr int kRounds = 3;
    constexpr int kSales = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        prepare(round % 2 == 1);
        std::vector<std::unique_ptr<SaleApart>> sales;
        for (int i = 0; i < kSales; ++i) {
            // From the start of the rescue to a little after its end.
            const auto delay = lasts * (round * kSales + i + 1) / (kRounds * kSales) * 6 / 5;
            sales.push_back(std::make_unique<SaleApart>(name(), i, printer(), delay));
        }
        for (const auto& sale : sales) {
            sale->start();
        }
        const RecordRescue::Outcome outcome = RecordRescue(database()).run();
        std::vector<std::pair<int, Sale>> ends;
        for (int i = 0; i < kSales; ++i) {
            ends.emplace_back(i, sales[static_cast<std::size_t>(i)]->end());
        }
        // A sale that held the record when the rescue began turns it away;
        // the record is then as it was, and whole where it reads.
        if (!outcome.done) {
            EXPECT_NE(outcome.message.find("is in use"), std::string::npos) << outcome.message;
            EXPECT_EQ(linesOf(printer()),
                      std::count_if(ends.begin(), ends.end(),
                                    [](const auto& sale) { return sale.second == kPrinted; }));
            continue;
        }
        expectWholeAndPrintedOnce(ends);
    }
}

// A record its owner made read-only is rescued (it is only read, and the new
// one takes its name in the folder), and keeps its mode; while a program
// that knows no lock file holds it (SQLite's own lock), it is refused.
TEST_F(RescueLockTest, RescuesARecordItsOwnerMadeReadOnly) {
    prepare(true);
    // Root may write any file: the owner is a user of its own then.
    constexpr uid_t kUser = 4321;
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        fs::permissions(home_->root(), fs::perms::owner_all | fs::perms::others_exec);
        for (const fs::path& file :
             {folder(), database(), fs::path(database().string() + "-wal")}) {
            ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0);
        }
    }
    ASSERT_EQ(::chmod(database().c_str(), 0444), 0);
    // The rescue run by the record's owner: what it says, and its status.
    const auto rescueAsOwner = [&]() -> std::pair<int, std::string> {
        const ChildRun run = runInChild([&](std::string& said) {
            if (asRoot && (::setgid(kUser) != 0 || ::setuid(kUser) != 0)) {
                ::_exit(2);
            }
            const RecordRescue::Outcome outcome = RecordRescue(database()).run();
            said = outcome.report(database().string());
            return outcome.done;
        });
        return {run.status, run.said};
    };

    const std::string before = readFile(database());
    {
        sqlite3* earlier = nullptr;
        ASSERT_EQ(sqlite3_open_v2(database().c_str(), &earlier, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(earlier, "SELECT count(*) FROM meta", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(earlier);
        const auto [status, text] = rescueAsOwner();
        sqlite3_close(earlier);
        EXPECT_EQ(status, 1) << text;
        EXPECT_NE(text.find(": is in use: "), std::string::npos) << text;
        EXPECT_EQ(readFile(database()), before);
    }

    const auto [status, text] = rescueAsOwner();
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find(": kept "), std::string::npos) << text;
    EXPECT_EQ(integrity(database()), "ok");
    struct stat seen {};
    ASSERT_EQ(::stat(database().c_str(), &seen), 0);
    EXPECT_EQ(seen.st_mode & 07777, 0444u);
    EXPECT_EQ(seen.st_uid, asRoot ? kUser : ::geteuid());
    EXPECT_FALSE(fs::exists(database().string() + "-lock")) << "the rescue's own lock file stays";
}

// A record given through a link is refused, the record's own path named: the
// rescue works beside the file it is given, and the library never opens a
// record through a link.
TEST_F(RescueLockTest, RefusesARecordGivenThroughALinkAndNamesItsOwnPath) {
    prepare(false);
    const fs::path link = home_->root() / "link.db";
    fs::create_symlink(database(), link);
    const std::string before = readFile(database());
    const RecordRescue::Outcome outcome = RecordRescue(link).run();
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.report(link.string()),
              link.string() + ": is a symbolic link: give the record's own path (" +
                  fs::canonical(database()).string() + "); it was not changed\n");
    EXPECT_EQ(readFile(database()), before);
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(folder())) {
        beside.push_back(item.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{database().filename().string()});
}

}  // namespace
