#include "rescue/RecordRescue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "rescue/DatabasePages.h"
#include "support/LostFilesList.h"
#include "support/RandomDamage.h"
#include "support/ReceiptFiles.h"
#include "support/ReceiptFolder.h"
#include "support/RecordCells.h"
#include "support/RecordFaults.h"
#include "support/RecordingDiskCalls.h"

extern char** environ;

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

constexpr int kEntries = 2000;
// Entries written after the damage, still in the record's log only.
constexpr int kLogged = 10;
// A leaf of the table away from both ends: the entries written later and the
// look for gone files (from the first entries on) never read it.
constexpr int kDamagedLeaf = 3;
constexpr std::int64_t kClock = 1'800'000'000;

Journal::FileIdentity entry(int i) {
    Journal::FileIdentity file;
    file.device = 77;
    file.inode = 1000 + static_cast<std::uint64_t>(i);
    file.size = 100 + i;
    file.modifiedNs = i;
    file.digest.fill(static_cast<unsigned char>(i));
    file.path = "/kastra-rescue-" + std::string(i % 2 == 0 ? "a" : "b") + "/bon" +
                std::to_string(i) + ".txt";
    return file;
}

void record(Journal& journal, int from, int to) {
    for (int i = from; i < to; ++i) {
        ASSERT_TRUE(journal.markPrinted({entry(i), {i, i, 1}, "", "SN1"})) << journal.lastError();
    }
}

// A file's bytes, short enough to be shown: its size and a hash of them.
std::string bytesOf(const fs::path& file) {
    if (!fs::is_regular_file(file)) {
        return "(none)";
    }
    const std::string bytes = readFile(file);
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::directory_iterator(folder)) {
        files[item.path().filename().string()] = bytesOf(item.path());
    }
    return files;
}

// The commands the README gives for saving a damaged record.
std::string readmeCommands() {
    std::ifstream readme(fs::path(KASTRA_SOURCE_DIR) / "README.md");
    std::string line;
    bool inSection = false;
    bool inBlock = false;
    std::string commands;
    while (std::getline(readme, line)) {
        if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0) {
            inSection = line == "### A record that cannot be read";
        } else if (inSection && line.rfind("```", 0) == 0) {
            if (inBlock) {
                return commands;
            }
            inBlock = true;
        } else if (inBlock) {
            commands += line + "\n";
        }
    }
    ADD_FAILURE() << "the README shows no commands for a damaged record";
    return {};
}

struct Said {
    int status = -1;
    std::string output;
};

// The README's commands, as a user runs them from the source folder, with
// the test's own home; the program of this build.
Said runReadme(const fs::path& home, const fs::path& built) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_STATE_HOME=", 0) != 0 &&
            text.rfind("KASTRA_RUN_BUILT=", 0) != 0) {
            environment.push_back(text);
        }
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("KASTRA_RUN_BUILT=" + built.string());
    std::vector<std::string> arguments = {"bash", "-c", readmeCommands()};
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) {
            out.push_back(text.data());
        }
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    int output[2];
    Said run;
    if (::pipe(output) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addchdir_np(&actions, KASTRA_SOURCE_DIR);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/bash", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

// A 32-bit program runs only under its emulator: there the rescue is called
// in the test's own process, as the program calls it.
bool readmeRuns() {
    return std::string(KASTRA_PROGRAM_RUNNER).empty();
}

class RecordRescueTest : public ::testing::Test {
  protected:
    // One record of kEntries entries and a flight, made once, copied into
    // each case; `logged` the same with kLogged more entries in its log.
    static void SetUpTestSuite() {
        made_ = new TempFolder;
        const fs::path name = made_->make("made") / Journal::kLibraryName;
        Journal journal(name, [] { return kClock; });
        ASSERT_TRUE(journal.check()) << journal.lastError();
        record(journal, 0, kEntries);
        ASSERT_TRUE(journal.beginFlight({entry(kEntries + kLogged), {5, 6, 7}, "SN2"}));
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }

    fs::path folder() const { return home_->root() / ".local" / "state" / "kastra"; }
    fs::path name() const { return folder() / Journal::kLibraryName; }
    fs::path database() const { return folder() / (std::string(Journal::kLibraryName) + ".db"); }

    // The record made, put in place; `damage` spoils it; with a log, entries
    // written after the damage are left in its log, as a crash leaves them.
    void prepare(const std::function<void(const fs::path&)>& damage, bool withLog) {
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms::owner_all);
        fs::copy_file(made_->root() / "made" / (std::string(Journal::kLibraryName) + ".db"),
                      database());
        damage(database());
        if (withLog) {
            TempFolder crash;
            const fs::path running = crash.make("running") / Journal::kLibraryName;
            fs::copy_file(database(), running.string() + ".db");
            Journal journal(running, [] { return kClock; });
            record(journal, kEntries, kEntries + kLogged);
            fs::copy_file(running.string() + ".db-wal", database().string() + "-wal",
                          fs::copy_options::overwrite_existing);
            fs::copy_file(running.string() + ".db", database(),
                          fs::copy_options::overwrite_existing);
            ASSERT_GT(fs::file_size(database().string() + "-wal"), 0u);
        }
    }

    // The README's commands, or where they cannot run the rescue itself.
    Said rescue(DiskCalls* calls = nullptr) {
        if (readmeRuns() && calls == nullptr) {
            return runReadme(home_->root(), KASTRA_BUILD_DIR);
        }
        const RecordRescue::Outcome outcome = RecordRescue(database(), calls).run();
        return {outcome.done ? 0 : 1, outcome.report(database().string())};
    }

    static TempFolder* made_;
    // The user's home of one case.
    std::optional<TempFolder> home_{std::in_place};
};

TempFolder* RecordRescueTest::made_ = nullptr;

// The rowids a damage leaves unreadable, first to last.
using Rowids = std::pair<std::int64_t, std::int64_t>;
constexpr Rowids kNone{0, -1};

Rowids damageLeaf(const fs::path& db) {
    const LeafOf leaf = leafOf(db, "printed", kDamagedLeaf);
    overwritePage(db, leaf.page);
    return {leaf.firstRowid, leaf.lastRowid};
}

struct Damage {
    const char* what;
    // The b-tree whose root page is written over; none: a leaf of the table.
    const char* root;
    bool withLog;
    // A second b-tree whose root page is written over.
    const char* alsoRoot = nullptr;

    Rowids spoil(const fs::path& db) const {
        if (root == nullptr) {
            return damageLeaf(db);
        }
        if (alsoRoot != nullptr) {
            damagePage(db, alsoRoot);
        }
        damagePage(db, root);
        return kNone;
    }
    // Its entries are kept as ones that name no folder.
    bool foldersLost() const { return alsoRoot != nullptr; }
};

const Damage kDamages[] = {
    {"an index", "printed_by_identity", false},
    {"a leaf of the table of printed files", nullptr, false},
    {"the table's root, an interior page", "printed", false},
    {"a leaf of the table, with entries still in the log", nullptr, true},
    // Every entry is kept, its folder made again from the folders' index.
    {"the table of folders", "folders", false},
    // Every entry is kept, as one that names no folder.
    {"the table of folders and its index", "folders", false, "sqlite_autoindex_folders_1"},
};

// Every entry a page that reads holds is kept and found, so its file does not
// print again; the counts said are the entries kept and those lost with the
// damaged page; the damaged record is kept beside the new one as it was.
TEST_F(RecordRescueTest, KeepsEveryEntryThatCanBeReadAndSaysHowManyItCouldNot) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        home_.emplace();
        Rowids lost;
        prepare([&](const fs::path& db) { lost = damage.spoil(db); }, damage.withLog);
        const std::string damaged = bytesOf(database());
        const std::string damagedLog = bytesOf(database().string() + "-wal");

        const Said run = rescue();
        const std::int64_t unread = lost.second - lost.first + 1;
        const int entries = kEntries + (damage.withLog ? kLogged : 0);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(database().string() + ": kept " +
                                  std::to_string(entries - unread) + " entries, could not read " +
                                  std::to_string(unread) + "; the damaged record is kept as " +
                                  (folder() / "library-printed-files.damaged.db").string()),
                  std::string::npos)
            << run.output;

        const fs::path kept = folder() / "library-printed-files.damaged.db";
        EXPECT_EQ(bytesOf(kept), damaged);
        EXPECT_EQ(bytesOf(kept.string() + "-wal"), damagedLog);
        std::set<std::string> names;
        for (const auto& [file, bytes] : filesIn(folder())) {
            names.insert(file);
        }
        std::set<std::string> expected = {"library-printed-files.db",
                                          "library-printed-files.damaged.db"};
        if (damagedLog != "(none)") {
            expected.insert("library-printed-files.damaged.db-wal");
        }
        if (unread > 0) {
            expected.insert("library-printed-files.damaged.lost.txt");
        }
        EXPECT_EQ(names, expected) << "nothing else is left";
        EXPECT_EQ(integrity(database()), "ok");

        Journal journal(name(), [] { return kClock; });
        ASSERT_TRUE(journal.check()) << journal.lastError();
        int found = 0;
        for (int i = 0; i < entries; ++i) {
            const std::int64_t rowid = i + 1;
            const Journal::Lookup lookup = journal.findPrinted(entry(i));
            ASSERT_TRUE(lookup.read) << journal.lastError();
            if (rowid >= lost.first && rowid <= lost.second) {
                EXPECT_FALSE(lookup.printed) << i;
                continue;
            }
            ASSERT_TRUE(lookup.printed) << "entry " << i << " was lost";
            EXPECT_EQ(lookup.printed->after, (Journal::ReceiptCounters{i, i, 1}));
            const fs::path path = entry(i).path;
            EXPECT_EQ(lookup.printed->file.path,
                      damage.foldersLost() ? path.filename().string() : path.string());
            ++found;
        }
        EXPECT_EQ(found, entries - unread);
        const auto flight = journal.flight("SN2").value;
        ASSERT_TRUE(flight) << journal.lastError();
        EXPECT_TRUE(flight->file.sameFile(entry(kEntries + kLogged)));
    }
}

struct UnreadableLeaf {
    const char* what;
    // Each read over the leaf fails so many times at each offset (-1: every
    // read), as a disk that cannot read a sector, or cannot for a moment.
    int times;
    bool withLog;
    // Only the sector of the leaf at this offset fails (else all of it): the
    // rest of the leaf reads, and is not believed.
    std::int64_t sector = -1;
};

const UnreadableLeaf kUnreadableLeaves[] = {
    {"every read of a leaf of entries fails", -1, false},
    {"every read of a leaf of entries fails, entries in the record's log", -1, true},
    {"every read of a sector in the middle of a leaf fails", -1, false, 2048},
    {"each read of a leaf of entries fails once", 1, false},
};

// The rescue reads past what the disk cannot give: the entries of a leaf it
// cannot read are counted and named as those of any damaged page, every
// other entry is kept, and the failing file is only read; a read that passes
// when tried again loses nothing.
TEST_F(RecordRescueTest, ReadsPastALeafTheDiskCannotRead) {
    for (const UnreadableLeaf& fault : kUnreadableLeaves) {
        SCOPED_TRACE(fault.what);
        home_.emplace();
        LeafOf leaf;
        prepare([&](const fs::path& db) { leaf = leafOf(db, "printed", kDamagedLeaf); },
                fault.withLog);
        const std::string original = readFile(database());
        // The failing file itself, after the rescue.
        const fs::path failing = home_->root() / "failing.db";
        fs::create_hard_link(database(), failing);
        RecordingDiskCalls calls;
        const std::int64_t from = leaf.page.offset + std::max<std::int64_t>(fault.sector, 0);
        const std::int64_t to =
            fault.sector < 0 ? leaf.page.offset + leaf.page.pageSize : from + 512;
        calls.failReads(database(), from, to, fault.times);

        const Said run = rescue(&calls);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_GT(calls.readsFailed(), 0);
        EXPECT_TRUE(readFile(failing) == original) << "the failing file is only read";
        const int entries = kEntries + (fault.withLog ? kLogged : 0);
        const std::int64_t unread =
            fault.times < 0 ? leaf.lastRowid - leaf.firstRowid + 1 : std::int64_t{0};
        const fs::path kept = folder() / "library-printed-files.damaged.db";
        if (unread == 0) {
            EXPECT_EQ(run.output, database().string() + ": the record is sound: all " +
                                      std::to_string(entries) +
                                      " entries read; nothing was changed\n");
            EXPECT_TRUE(readFile(database()) == original);
            EXPECT_FALSE(fs::exists(kept));
            continue;
        }
        EXPECT_NE(
            run.output.find(database().string() + ": kept " + std::to_string(entries - unread) +
                            " entries, could not read " + std::to_string(unread) +
                            "; the damaged record is kept as " + kept.string() +
                            "; the disk could not read 1 page of it (zeros in their place "
                            "in the copy kept)\n"),
            std::string::npos)
            << run.output;
        std::string zeroed = original;
        zeroed.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from),
                       static_cast<std::size_t>(to - from), '\0');
        EXPECT_TRUE(readFile(kept) == zeroed) << "the copy kept has zeros where the disk failed";
        EXPECT_EQ(integrity(database()), "ok");
        std::set<std::string> named;
        for (std::int64_t rowid = leaf.firstRowid; rowid <= leaf.lastRowid; ++rowid) {
            named.insert("device 77 inode " + std::to_string(1000 + rowid - 1) + ", no longer in " +
                         fs::path(entry(static_cast<int>(rowid - 1)).path).parent_path().string());
        }
        std::set<std::string> listed;
        std::istringstream list(readFile(folder() / "library-printed-files.damaged.lost.txt"));
        for (std::string line; std::getline(list, line);) {
            listed.insert(line);
        }
        EXPECT_EQ(listed, named);
        Journal journal(name(), [] { return kClock; });
        ASSERT_TRUE(journal.check()) << journal.lastError();
        for (int i = 0; i < entries; ++i) {
            const std::int64_t rowid = i + 1;
            const Journal::Lookup lookup = journal.findPrinted(entry(i));
            ASSERT_TRUE(lookup.read) << journal.lastError();
            EXPECT_EQ(lookup.printed.has_value(), rowid < leaf.firstRowid || rowid > leaf.lastRowid)
                << "entry " << i;
        }
    }
}

// The list of tables changed by SQL, as damage to its rows leaves it.
void editSchema(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(handle, ("PRAGMA writable_schema = ON; " + sql).c_str(),
                                    nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
}

struct StepFault {
    const char* what;
    const char* why;  // in the message
    // Refuses the call that fails the step.
    std::function<bool(const RecordingDiskCalls::Call&, bool renamed)> refuse;
};

const StepFault kStepFaults[] = {
    {"the damaged record's copy cannot be synced", "cannot be synced",
     [](const RecordingDiskCalls::Call& call, bool) { return call.op == "syncData"; }},
    {"the damaged record cannot be kept beside it", "cannot be kept as",
     [](const RecordingDiskCalls::Call& call, bool) {
         return call.op == "renameNoReplace" && call.to.string().find("-wal") != std::string::npos;
     }},
    {"its folder cannot be synced before the record changes", "its folder cannot be synced",
     [](const RecordingDiskCalls::Call& call, bool) { return call.op == "syncFolder"; }},
    {"the record's log cannot be removed", "cannot be removed",
     [](const RecordingDiskCalls::Call& call, bool) { return call.op == "unlink"; }},
    {"the new record cannot take its name", "cannot take its name",
     [](const RecordingDiskCalls::Call& call, bool) { return call.op == "rename"; }},
    {"its folder cannot be synced once the new record is in place", "its folder cannot be synced",
     [](const RecordingDiskCalls::Call& call, bool renamed) {
         return call.op == "syncFolder" && renamed;
     }},
};

// A step that fails leaves the record (and its log) as it was under its name,
// and nothing else beside it; the reason is said.
// The mark of a record found damaged, which keeps every program from it,
// goes once the record under its name is whole: put in place by the rescue,
// or found sound (a read gone wrong twice, or damage mended by hand), which
// the rescue then says. A rescue that fails leaves it.
TEST_F(RecordRescueTest, TakesTheMarkOfDamageAwayOnceTheRecordIsWhole) {
    Rowids lost = kNone;
    prepare([&](const fs::path& db) { lost = damageLeaf(db); }, false);
    const fs::path mark = Journal::damageMark(database());
    {
        Journal finder(name(), [] { return kClock; });
        EXPECT_FALSE(finder.findPrinted(entry(static_cast<int>(lost.first) - 1)).read);
    }
    ASSERT_TRUE(fs::exists(mark));
    const std::string reason = readFile(mark);

    RecordingDiskCalls failing;
    failing.refuse = [](const RecordingDiskCalls::Call& call) { return call.op == "rename"; };
    const Said failed = rescue(&failing);
    EXPECT_NE(failed.status, 0) << failed.output;
    EXPECT_EQ(readFile(mark), reason) << failed.output;
    EXPECT_FALSE(Journal(name()).check());

    const Said rescued = rescue();
    EXPECT_EQ(rescued.status, 0) << rescued.output;
    EXPECT_NE(rescued.output.find("; its mark as damaged is removed"), std::string::npos)
        << rescued.output;
    EXPECT_FALSE(fs::exists(mark));
    {
        Journal again(name(), [] { return kClock; });
        EXPECT_TRUE(again.check()) << again.lastError();
        EXPECT_TRUE(again.findPrinted(entry(static_cast<int>(lost.second) + 1)).printed);
    }

    writeFile(mark, reason);
    const Said sound = rescue();
    EXPECT_EQ(sound.status, 0) << sound.output;
    EXPECT_NE(sound.output.find("the record is sound"), std::string::npos) << sound.output;
    EXPECT_NE(sound.output.find(mark.string() + " is removed, and it is used again"),
              std::string::npos)
        << sound.output;
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(Journal(name()).check());
}

TEST_F(RecordRescueTest, LeavesTheRecordAsItWasWhenAStepFails) {
    const auto expectUnchanged = [&](const std::map<std::string, std::string>& before,
                                     const Said& run, const std::string& why) {
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(why), std::string::npos) << run.output;
        EXPECT_EQ(filesIn(folder()), before) << run.output;
    };
    for (const StepFault& fault : kStepFaults) {
        SCOPED_TRACE(fault.what);
        home_.emplace();
        prepare(damageLeaf, true);
        const auto before = filesIn(folder());
        RecordingDiskCalls calls;
        bool renamed = false;
        calls.noteAt = [&](const RecordingDiskCalls::Call& call) {
            renamed = renamed || call.op == "rename";
            return std::string();
        };
        calls.refuse = [&](const RecordingDiskCalls::Call& call) {
            return fault.refuse(call, renamed);
        };
        const Said run = rescue(&calls);
        expectUnchanged(before, run, fault.why);
        EXPECT_NE(run.output.find("; it was not changed"), std::string::npos) << run.output;
        ASSERT_NE(
            calls.find([](auto& call) { return call.op.find("refused") != std::string::npos; }), -1)
            << calls.shown();
    }

    SCOPED_TRACE("the record in use");
    home_.emplace();
    prepare(damageLeaf, false);
    {
        // Another program holds it open: one of this process would lose its
        // locks at the first read of the file here.
        int ready[2];
        int done[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
        const pid_t program = ::fork();
        ASSERT_NE(program, -1);
        if (program == 0) {
            ::close(done[1]);
            ::close(ready[0]);
            Journal running(name(), [] { return kClock; });
            char byte = running.check() ? 'y' : 'n';
            if (::write(ready[1], &byte, 1) == 1) {
                while (::read(done[0], &byte, 1) < 0) {
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char checked = 0;
        ASSERT_EQ(::read(ready[0], &checked, 1), 1);
        EXPECT_EQ(checked, 'y');
        const auto before = filesIn(folder());
        expectUnchanged(before, rescue(), "is in use");
        ::close(done[1]);
        ::close(ready[0]);
        int status = 0;
        ::waitpid(program, &status, 0);
    }

    SCOPED_TRACE("its list of tables naming none of the record's");
    home_.emplace();
    prepare(
        [](const fs::path& db) {
            editSchema(db, "UPDATE sqlite_schema SET name = 'other_' || name");
        },
        false);
    const auto named = filesIn(folder());
    expectUnchanged(named, rescue(), "is no record of printed files; it was not changed");

    if (readmeRuns()) {
        SCOPED_TRACE("the program missing");
        home_.emplace();
        prepare(damageLeaf, true);
        const auto before = filesIn(folder());
        TempFolder empty;
        const Said run = runReadme(home_->root(), empty.root());
        expectUnchanged(before, run, "kastra-rescue-record");
    }
}

// A record of real files, with the rows of its first entries overflowing
// (long notes): the entries' files are named when lost.
class RecordDamageTest : public ::testing::Test {
  protected:
    static constexpr int kFiles = 600;
    static constexpr int kLongNotes = 3;

    static void SetUpTestSuite() {
        made_ = new TempFolder;
        identities_ = makeReceiptFiles(made_->make("receipts"), kFiles);
        ASSERT_EQ(identities_.size(), static_cast<std::size_t>(kFiles));
        Journal journal(made_->make("made") / Journal::kLibraryName, [] { return kClock; });
        ASSERT_TRUE(journal.check()) << journal.lastError();
        for (int i = 0; i < kFiles; ++i) {
            const std::string note = i < kLongNotes ? std::string(10000, 'n') : "";
            ASSERT_TRUE(journal.markPrinted({identities_[i], {i, i, 1}, note, "SN1"}))
                << journal.lastError();
        }
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
        identities_.clear();
    }

    fs::path folder() const { return home_.root() / "state"; }
    fs::path database() const { return folder() / (std::string(Journal::kLibraryName) + ".db"); }
    static fs::path original() {
        return made_->root() / "made" / (std::string(Journal::kLibraryName) + ".db");
    }
    static std::string pathOf(int entry) { return identities_[entry].path; }
    // The count of a line of the lost list that stands for the entries of
    // the receipts' folder (or of a folder that did not read) whose files
    // cannot be told, or for pages of entries that did not read (one entry
    // or more each).
    static std::optional<std::int64_t> untoldOf(const std::string& line) {
        const std::string why =
            ": which files cannot be told (their device and inode did not read)";
        const std::string tail = " of " + fs::path(pathOf(0)).parent_path().string() + why;
        const std::string unknown = ", folder unknown" + why;
        const std::string pages =
            " of entries did not read, each of one entry or more: which files cannot be told";
        for (const std::string& end : {tail, unknown, pages}) {
            if (line.size() > end.size() &&
                line.compare(line.size() - end.size(), end.size(), end) == 0) {
                return std::stoll(line);
            }
        }
        return std::nullopt;
    }
    static std::string digestOf(int entry) {
        const auto& digest = identities_[entry].digest;
        return std::string(digest.begin(), digest.end());
    }

    void prepare() {
        fs::create_directories(folder());
        fs::permissions(folder(), fs::perms::owner_all);
        fs::copy_file(original(), database());
    }

    // The entries the new record finds, as the library looks; atTheirPaths:
    // only those it finds under their own paths (their folders kept).
    std::set<int> found(bool atTheirPaths = false) {
        std::set<int> entries;
        Journal journal(folder() / Journal::kLibraryName, [] { return kClock; });
        EXPECT_TRUE(journal.check()) << journal.lastError();
        for (int i = 0; i < kFiles; ++i) {
            const Journal::Lookup lookup = journal.findPrinted(identities_[i]);
            EXPECT_TRUE(lookup.read) << journal.lastError();
            if (lookup.printed && (!atTheirPaths || lookup.printed->file.path == pathOf(i))) {
                entries.insert(i);
            }
        }
        return entries;
    }

    // The entries whose device and inode no row of the record holds.
    std::int64_t lostByIdentity() {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        std::int64_t lost = 0;
        EXPECT_EQ(sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT 1 FROM printed WHERE device = ? AND inode = ?", -1,
                                     &statement, nullptr),
                  SQLITE_OK);
        for (const Journal::FileIdentity& identity : identities_) {
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, static_cast<std::int64_t>(identity.device));
            sqlite3_bind_int64(statement, 2, static_cast<std::int64_t>(identity.inode));
            lost += sqlite3_step(statement) == SQLITE_ROW ? 0 : 1;
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return lost;
    }

    static TempFolder* made_;
    static std::vector<Journal::FileIdentity> identities_;
    TempFolder home_;
};

TempFolder* RecordDamageTest::made_ = nullptr;
std::vector<Journal::FileIdentity> RecordDamageTest::identities_;

// The leaves of the table of printed files, in rowid order: the page of
// each entry (entries are rowid - 1).
std::vector<std::int64_t> leafOfEachEntry(const fs::path& database) {
    std::vector<std::int64_t> pages;
    for (const LeafCells& leaf : leavesOf(database, "printed")) {
        pages.insert(pages.end(), leaf.cells, leaf.page);
    }
    return pages;
}

constexpr int kEdited = 200;

struct DamageKind {
    const char* what;
    // Spoils the record; the entries it loses.
    std::function<std::set<int>(const fs::path& db)> spoil;
    // The count said exact (else "at least").
    bool exact = true;
    // Rows kept that no longer name their entry's file.
    int keptBeyond = 0;
    // Of them, rows whose file is there but no longer matches them: said
    // apart from the entries that could not be read.
    int changed = 0;
};

std::set<int> oneLost(const fs::path& db,
                      const std::function<void(std::vector<RecordValue>&)>& edit,
                      const std::string& digest) {
    RecordCell(db, digest).editValues(edit);
    return {kEdited};
}

// The header's bytes at `at` made `bytes`.
void setHeader(const fs::path& db, std::size_t at, const std::string& bytes) {
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

// The entries of the third leaf of the table of entries, the leaf written over.
std::set<int> loseLeaf(const fs::path& db) {
    const LeafOf leaf = leafOf(db, "printed", 3);
    overwritePage(db, leaf.page);
    std::set<int> lost;
    for (std::int64_t rowid = leaf.firstRowid; rowid <= leaf.lastRowid; ++rowid) {
        lost.insert(static_cast<int>(rowid - 1));
    }
    return lost;
}

using Spoil = std::function<std::set<int>(const fs::path& db)>;

// The header's bytes at `at` made `bytes`: no entry lost.
Spoil headerDamage(std::size_t at, std::string bytes) {
    return [=](const fs::path& db) {
        setHeader(db, at, bytes);
        return std::set<int>{};
    };
}

// The list of tables changed by the SQL `edit` makes for the record; with
// `leaf`, the third leaf of entries lost first (their entries lost).
Spoil schemaDamage(std::function<std::string(const fs::path& db)> edit, bool leaf = false) {
    return [=](const fs::path& db) {
        const std::set<int> lost = leaf ? loseLeaf(db) : std::set<int>{};
        editSchema(db, edit(db));
        return lost;
    };
}

Spoil schemaDamage(const std::string& edit, bool leaf = false) {
    return schemaDamage([=](const fs::path&) { return edit; }, leaf);
}

// Another program's database in place of the record: a table of notes, and
// an index of their times.
void otherProgramsDatabase(const fs::path& db) {
    fs::remove(db);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    std::string sql =
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, title TEXT, body TEXT, stamp INTEGER);"
        "CREATE INDEX notes_by_stamp ON notes(stamp); BEGIN;";
    for (int i = 0; i < 300; ++i) {
        sql += "INSERT INTO notes(title, body, stamp) VALUES ('note " + std::to_string(i) + "', '" +
               std::string(200, 'b') + "', " + std::to_string(1000 + i) + ");";
    }
    EXPECT_EQ(sqlite3_exec(handle, (sql + "COMMIT").c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(handle);
    sqlite3_close(handle);
}

// Page 1 written over, its header (the file's, the first 100 bytes) and all.
void zeroFirstPage(const fs::path& db) {
    setHeader(db, 0, std::string(4096, '\0'));
}

// Page 1, the list of tables, damaged in one field of its b-tree header (or
// whole, or alone left): the trees are found by the shapes of their pages,
// and every entry kept; a file cut to its first page is a record all of whose
// entries are lost; a file none of whose pages holds a row of the record's
// tables is no record.
TEST_F(RecordRescueTest, FindsTheTreesByTheirShapeWhereItsFirstPageDoesNotRead) {
    struct FirstPage {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        // What the rescue says; every entry kept where it is done.
        std::string said;
    };
    const std::string whole = ": kept " + std::to_string(kEntries) + " entries, could not read 0; ";
    const FirstPage cases[] = {
        {"its type 0x0d made 0x0c", [](const fs::path& db) { setHeader(db, 100, "\x0c"); }, whole},
        {"its type 0x0d made 0x8d", [](const fs::path& db) { setHeader(db, 100, "\x8d"); }, whole},
        {"its count of cells' high byte 0xff",
         [](const fs::path& db) { setHeader(db, 103, "\xff"); }, whole},
        {"zeroed whole", zeroFirstPage, whole},
        // The folders' paths from their index, told from the other indexes
        // of a blob and a rowid, and from the settings.
        {"zeroed whole, the folders' table written over",
         [](const fs::path& db) {
             damagePage(db, "folders");
             zeroFirstPage(db);
         },
         whole},
        {"written over, an empty log and its index beside",
         [](const fs::path& db) {
             overwritePage(db, {4096, 0});
             writeFile(db.string() + "-wal", "");
             writeFile(db.string() + "-shm", std::string(32768, '\0'));
         },
         whole},
        {"the record cut to its first page", [](const fs::path& db) { fs::resize_file(db, 4096); },
         ": kept 0 entries, could not read at least 1 (no index of them reads whole); "},
        {"another program's database", otherProgramsDatabase,
         ": is no record of printed files; it was not changed"},
        {"another program's database, its first page zeroed",
         [](const fs::path& db) {
             otherProgramsDatabase(db);
             zeroFirstPage(db);
         },
         ": is no record of printed files; it was not changed"},
    };
    for (const FirstPage& damage : cases) {
        SCOPED_TRACE(damage.what);
        home_.emplace();
        prepare(damage.spoil, false);
        const auto before = filesIn(folder());
        const Said run = rescue();
        EXPECT_NE(run.output.find(database().string() + damage.said), std::string::npos)
            << run.output;
        if (run.status != 0) {
            EXPECT_EQ(filesIn(folder()), before) << run.output;
            continue;
        }
        EXPECT_EQ(integrity(database()), "ok");
        Journal journal(name(), [] { return kClock; });
        ASSERT_TRUE(journal.check()) << journal.lastError();
        if (damage.said != whole) {
            EXPECT_NE(run.output.find("1 page of entries did not read"), std::string::npos)
                << run.output;
            continue;
        }
        EXPECT_FALSE(fs::exists(folder() / "library-printed-files.damaged.lost.txt"));
        for (int i = 0; i < kEntries; ++i) {
            const Journal::Lookup lookup = journal.findPrinted(entry(i));
            ASSERT_TRUE(lookup.read) << journal.lastError();
            ASSERT_TRUE(lookup.printed) << "entry " << i << " was lost";
            EXPECT_EQ(lookup.printed->file.path, entry(i).path);
            EXPECT_EQ(lookup.printed->after, (Journal::ReceiptCounters{i, i, 1}));
        }
        const auto flight = journal.flight("SN2").value;
        ASSERT_TRUE(flight) << journal.lastError();
        EXPECT_TRUE(flight->file.sameFile(entry(kEntries + kLogged)));
        // Its settings too: the text record is not carried over a second time.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* imported = nullptr;
        EXPECT_EQ(
            sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'text-record-imported'", -1,
                               &imported, nullptr),
            SQLITE_OK);
        EXPECT_EQ(sqlite3_step(imported), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(imported, 0), 1);
        sqlite3_finalize(imported);
        sqlite3_close(db);
    }
}

// Each damage keeps every entry on a page that reads and counts every one
// it loses (those a cut takes: at least those still named), naming its file.
// Damage to the header or to the list of tables costs no row that reads.
TEST_F(RecordDamageTest, KeepsEveryRowThatReadsAndNamesTheFilesOfThoseItLoses) {
    const std::string edited = digestOf(kEdited);
    const DamageKind kinds[] = {
        {"a cut after 60 % of its pages",
         [&](const fs::path& db) {
             const std::vector<std::int64_t> leaves = leafOfEachEntry(db);
             const auto pages = static_cast<std::int64_t>(fs::file_size(db) / 4096);
             const std::int64_t kept = pages * 6 / 10;
             fs::resize_file(db, static_cast<std::uintmax_t>(kept * 4096));
             std::set<int> lost;
             for (int i = 0; i < kFiles; ++i) {
                 if (leaves.at(static_cast<std::size_t>(i)) > kept) {
                     lost.insert(i);
                 }
             }
             return lost;
         },
         false},
        {"a short row",
         [&](const fs::path& db) {
             return oneLost(
                 db, [](auto& v) { v.pop_back(); }, edited);
         }},
        {"a long row",
         [&](const fs::path& db) {
             return oneLost(
                 db,
                 [](auto& v) {
                     v.push_back({0, ""});
                 },
                 edited);
         }},
        {"a value its column refuses",
         [&](const fs::path& db) {
             return oneLost(
                 db,
                 [](auto& v) {
                     v.back() = {0, ""};
                 },
                 edited);
         }},
        {"an inode that no longer matches its index",
         [&](const fs::path& db) {
             return oneLost(
                 db, [](auto& v) { v.at(1).bytes.back() ^= 1; }, edited);
         },
         true, 1},
        // No index keeps these: the file, there as it was printed, no longer
        // matches its kept row and prints again.
        {"a kept row's digest damaged",
         [&](const fs::path& db) {
             return oneLost(
                 db, [](auto& v) { v.at(5).bytes.at(7) ^= 4; }, edited);
         },
         true, 1, 1},
        {"a kept row's size damaged",
         [&](const fs::path& db) {
             return oneLost(
                 db, [](auto& v) { v.at(3).bytes.back() ^= 1; }, edited);
         },
         true, 1, 1},
        {"a kept row's time damaged",
         [&](const fs::path& db) {
             return oneLost(
                 db, [](auto& v) { v.at(4).bytes.back() ^= 1; }, edited);
         },
         true, 1, 1},
        {"a rowid its neighbour holds",
         [&](const fs::path& db) {
             RecordCell cell(db, edited);
             cell.setRowid(static_cast<std::uint64_t>(cell.rowid() - 1));
             return std::set<int>{};
         }},
        {"an overflow chain that loops",
         [&](const fs::path& db) {
             RecordCell(db, digestOf(1)).loopOverflow();
             return std::set<int>{1};
         }},
        {"a damaged index",
         [&](const fs::path& db) {
             damagePage(db, "printed_by_identity");
             return std::set<int>{};
         }},
        {"a damaged page", loseLeaf},
        {"the header's page size 16384 (two bits)", headerDamage(16, std::string("\x40\x00", 2))},
        {"the header's page size 8192", headerDamage(16, std::string("\x20\x00", 2))},
        {"the header's size in pages 1", headerDamage(28, std::string("\0\0\0\x01", 4))},
        {"the header's write version 3", headerDamage(18, "\x03")},
        {"the header's payload fraction 0", headerDamage(21, std::string(1, '\0'))},
        {"reserved bytes in the header", headerDamage(20, "\x08")},
        {"the folders' root a leaf of entries", schemaDamage([](const fs::path& db) {
             return "UPDATE sqlite_schema SET rootpage = " +
                    std::to_string(leafOf(db, "printed", 1).page.offset / 4096 + 1) +
                    " WHERE name = 'folders'";
         })},
        {"the folders' root that of the entries", schemaDamage([](const fs::path& db) {
             return "UPDATE sqlite_schema SET rootpage = " + std::to_string(rootOf(db, "printed")) +
                    " WHERE name = 'folders'";
         })},
        {"a column's name in the flights' text",
         schemaDamage("UPDATE sqlite_schema SET sql = replace(sql, ' path ', ' patx ') "
                      "WHERE name = 'flights'")},
        {"the identity index's text garbled",
         schemaDamage("UPDATE sqlite_schema SET sql = replace(sql, 'inode', 'inod') "
                      "WHERE name = 'printed_by_identity'")},
        {"the identity index's text garbled, a leaf of entries lost",
         schemaDamage("UPDATE sqlite_schema SET sql = replace(sql, 'inode', 'inoda') "
                      "WHERE name = 'printed_by_identity'",
                      true)},
        {"the identity index's row of the list lost, a leaf of entries lost",
         schemaDamage("DELETE FROM sqlite_schema WHERE name = 'printed_by_identity'", true)},
        {"a device of text",
         [&](const fs::path& db) {
             return oneLost(
                 db,
                 [](auto& v) {
                     v.at(1) = {13 + 2 * 2, "77"};
                 },
                 edited);
         }},
    };
    for (const DamageKind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        home_.~TempFolder();
        new (&home_) TempFolder;
        prepare();
        const std::set<int> lost = kind.spoil(database());
        const RecordRescue::Outcome outcome = RecordRescue(database()).run();
        const std::string said = outcome.report(database().string());
        if (!outcome.done) {
            ADD_FAILURE() << said;
            continue;
        }
        const auto kept = static_cast<std::int64_t>(kFiles - lost.size()) + kind.keptBeyond;
        // A cut may leave no index of them whole: those known are a least.
        // A kept row whose file it no longer holds is said apart.
        const std::string counts = ": kept " + std::to_string(kept) + " entries, could not read ";
        EXPECT_TRUE(said.find(counts + std::to_string(lost.size() - kind.changed) + "; ") !=
                        std::string::npos ||
                    (!kind.exact && said.find(counts + "at least ") != std::string::npos))
            << said;
        EXPECT_EQ(said.find("; 1 entry kept no longer matches its file") != std::string::npos,
                  kind.changed == 1)
            << said;
        EXPECT_GT(kept, 0);
        std::set<int> kept_;
        for (int i = 0; i < kFiles; ++i) {
            if (lost.count(i) == 0) {
                kept_.insert(i);
            }
        }
        EXPECT_EQ(found(true), kept_);
        // Every lost entry named by its file (those a cut took: some of them).
        std::set<std::string> named(outcome.lostFiles.begin(), outcome.lostFiles.end());
        std::set<std::string> files;
        for (const int i : lost) {
            files.insert(pathOf(i));
        }
        if (kind.exact) {
            EXPECT_EQ(named, files) << said;
        } else {
            // After their heading, the files no entry kept holds, not
            // counted: each a lost entry's file, and every one of them named.
            const auto heading = unvouchedHeading(outcome.lostFiles);
            EXPECT_NE(heading, outcome.lostFiles.end()) << said;
            const std::set<std::string> unvouched(
                heading == outcome.lostFiles.end() ? heading : heading + 1,
                outcome.lostFiles.end());
            for (const std::string& file : files) {
                EXPECT_EQ(named.count(file), 1u) << file << " is not named: " << said;
            }
            // Every entry counted is in the list: by its file, or with those
            // of its folder whose device and inode did not read.
            std::int64_t listed = 0;
            for (const std::string& line :
                 std::set<std::string>(outcome.lostFiles.begin(), heading)) {
                if (const std::optional<std::int64_t> untold = untoldOf(line)) {
                    listed += *untold;
                    continue;
                }
                EXPECT_TRUE(files.count(line) != 0 || line.rfind("device ", 0) == 0) << line;
                ++listed;
            }
            for (const std::string& line : unvouched) {
                EXPECT_EQ(files.count(line), 1u) << line << " is kept: " << said;
            }
            EXPECT_TRUE(said.find(counts + std::to_string(listed) + "; ") != std::string::npos ||
                        said.find(counts + "at least " + std::to_string(listed) + " ") !=
                            std::string::npos)
                << said;
        }
        if (!lost.empty()) {
            EXPECT_EQ(readFile(outcome.lostList), [&] {
                std::string text;
                for (const std::string& line : outcome.lostFiles) {
                    text += line + "\n";
                }
                return text;
            }());
            EXPECT_NE(said.find(outcome.lostList.string()), std::string::npos) << said;
        }
    }
}

// The rows of looping chains cost each page a bounded number of reads.
TEST_F(RecordDamageTest, ReadsEachPageABoundedNumberOfTimesWhateverItsChainsSay) {
    prepare();
    for (int i = 0; i < kLongNotes; ++i) {
        RecordCell(database(), digestOf(i)).loopOverflow();
    }
    // Many cells whose chains all start at the same looping page.
    std::string error;
    std::optional<DatabasePages> pages = DatabasePages::open(database(), error);
    ASSERT_TRUE(pages) << error;
    const DatabasePages::Tree schema = pages->table(1);
    std::uint32_t root = 0;
    for (const auto& row : schema.rows) {
        if (row.values.size() == 5 && row.values[1].bytes == "printed") {
            root = static_cast<std::uint32_t>(row.values[3].integer);
        }
    }
    const DatabasePages::Tree printed = pages->table(root);
    pages->orphans();
    EXPECT_EQ(printed.rows.size(), static_cast<std::size_t>(kFiles - kLongNotes));
    EXPECT_LE(pages->pagesRead(), 4u * pages->pages());
}

// A user's record rescued by root stays the user's, as open as it was; a
// sound record is left as it is; working folders of rescues cut short go.
TEST_F(RecordDamageTest, KeepsTheRecordsOwnerAndModeAndLeavesASoundRecordAsItIs) {
    prepare();
    const fs::path stale = folder() / ".library-printed-files.db.rescue-Ab12Cd";
    fs::create_directories(stale / "inside");
    const auto before = filesIn(folder());
    RecordRescue::Outcome outcome = RecordRescue(database()).run();
    EXPECT_TRUE(outcome.done && outcome.sound) << outcome.message;
    EXPECT_EQ(
        outcome.report(database().string()),
        database().string() + ": the record is sound: all 600 entries read; nothing was changed\n");
    auto after = before;
    after.erase(stale.filename().string());
    EXPECT_EQ(filesIn(folder()), after) << "a working folder cut short is removed, nothing else";

    if (::geteuid() != 0) {
        GTEST_SKIP() << "a record of another user takes root";
    }
    constexpr uid_t kUser = 4321;
    constexpr gid_t kGroup = 4322;
    overwritePage(database(), leafOf(database(), "printed", 3).page);
    writeFile(database().string() + "-wal", "");
    for (const fs::path& file : {database(), fs::path(database().string() + "-wal")}) {
        ASSERT_EQ(::chown(file.c_str(), kUser, kGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    }
    outcome = RecordRescue(database()).run();
    ASSERT_TRUE(outcome.done) << outcome.message;
    ASSERT_FALSE(outcome.lostList.empty());
    for (const fs::path& file : {database(), outcome.damaged,
                                 fs::path(outcome.damaged.string() + "-wal"), outcome.lostList}) {
        struct stat seen {};
        ASSERT_EQ(::stat(file.c_str(), &seen), 0) << file;
        EXPECT_EQ(seen.st_uid, kUser) << file;
        EXPECT_EQ(seen.st_gid, kGroup) << file;
        EXPECT_EQ(seen.st_mode & 07777, 0600u) << file;
    }
}

// Random damage, seeded: bits flipped (anywhere, in the header, in the list
// of tables), byte ranges written over, cuts. Each
// rescue ends in a new record holding every entry on a leaf that is as it
// was, counting at least every entry its table or an index still names and
// naming only files it lost, or in the record left byte for byte.
TEST_F(RecordDamageTest, EndsEachRandomDamageInAWholeRecordOrLeavesItAsItWas) {
    const std::vector<std::int64_t> leaves = leafOfEachEntry(original());
    const std::string pristine = readFile(original());
    const std::size_t pageSize = 4096;
    // Fewer under the sanitizers and the emulator, which are slower.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    const int runs = 10;
#else
    const int runs = std::string(KASTRA_PROGRAM_RUNNER).empty() ? 30 : 6;
#endif
    std::mt19937 random(20261214);
    // Drawn apart, so that the damage of each run stays as it was.
    std::mt19937 failing(20261216);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        home_.~TempFolder();
        new (&home_) TempFolder;
        prepare();
        std::string bytes = pristine;
        RandomDamage damage(random);
        // The header and the list of tables hold no entry: damage there
        // never refuses the rescue.
        const bool noEntry = run % 5 >= 3;
        switch (run % 5) {
            case 3:
                damage.flipBits(bytes, 0, 100, 3);
                break;
            case 4:
                // The list's rows, from the start of the cells of page 1.
                damage.flipBits(bytes, bigAt(bytes, 105, 2), pageSize, 3);
                break;
            case 0:
                damage.flipBits(bytes);
                break;
            case 1:
                damage.writeOver(bytes, 2 * pageSize);
                break;
            default:
                bytes.resize(pageSize * (1 + damage.below(bytes.size() / pageSize - 1)));
        }
        writeFile(database(), bytes);
        // Every other run the disk cannot read a run of pages too (the list
        // of tables with page 1).
        RecordingDiskCalls calls;
        std::pair<std::size_t, std::size_t> unreadable{0, 0};
        if (run % 2 == 1) {
            unreadable = RandomDamage(failing).pieces(bytes.size(), pageSize, 4);
            calls.failReads(database(), static_cast<off_t>(unreadable.first),
                            static_cast<off_t>(unreadable.second));
        }
        const auto readable = [&](std::size_t page) {
            return page * pageSize <= unreadable.first ||
                   (page - 1) * pageSize >= unreadable.second;
        };
        const RecordRescue::Outcome outcome = RecordRescue(database(), &calls).run();
        const std::string said = outcome.report(database().string());
        EXPECT_TRUE(outcome.done || !noEntry || !readable(1)) << said;
        EXPECT_FALSE(outcome.sound && calls.readsFailed() != 0) << said;
        if (!outcome.done || outcome.sound) {
            EXPECT_EQ(readFile(database()), bytes) << said;
            EXPECT_EQ(filesIn(folder()).size(), 1u) << said;
            // A sound record finds every file it holds as it was printed.
            if (outcome.sound) {
                EXPECT_EQ(found().size(), static_cast<std::size_t>(kFiles)) << said;
            }
            continue;
        }
        EXPECT_EQ(integrity(database()), "ok");
        const std::set<int> kept = found();
        std::set<std::string> lostFiles;
        int intact = 0;
        for (int i = kLongNotes; i < kFiles; ++i) {
            const std::size_t page = static_cast<std::size_t>(leaves[static_cast<std::size_t>(i)]);
            const bool whole = page * pageSize <= bytes.size() && readable(page) &&
                               bytes.compare((page - 1) * pageSize, pageSize, pristine,
                                             (page - 1) * pageSize, pageSize) == 0;
            if (whole) {
                ++intact;
                EXPECT_EQ(kept.count(i), 1u) << "entry " << i << " on a leaf as it was: " << said;
            }
        }
        for (int i = 0; i < kFiles; ++i) {
            if (kept.count(i) == 0) {
                lostFiles.insert(pathOf(i));
            }
        }
        // Where the count is a least, also the files no entry kept holds,
        // after their heading, or why none can be named.
        for (const std::string& line : outcome.lostFiles) {
            EXPECT_TRUE(lostFiles.count(line) != 0 || line.rfind("device ", 0) == 0 ||
                        untoldOf(line) ||
                        (!outcome.lost && (isUnvouchedHeading(line) || noneNamedWhy(line))))
                << line;
        }
        EXPECT_EQ(std::set<std::string>(outcome.lostFiles.begin(), outcome.lostFiles.end()).size(),
                  outcome.lostFiles.size())
            << "a line twice: " << said;
        // A row changed where the disk cannot read its index entry cannot
        // be told, as a value no index keeps.
        if (outcome.lost && (calls.readsFailed() == 0 || run % 5 >= 2)) {
            // Every entry whose device and inode no row holds any more is
            // counted (an index entry damaged names one more, lost too).
            EXPECT_GE(*outcome.lost, lostByIdentity()) << said;
            // Every file that prints again is listed: by its path, its device
            // and inode, or among those whose files cannot be told.
            std::int64_t untold = 0;
            std::int64_t unlisted = 0;
            for (const std::string& line : outcome.lostFiles) {
                untold += untoldOf(line).value_or(0);
            }
            for (int i = 0; i < kFiles; ++i) {
                const std::string identity = "device " + std::to_string(identities_[i].device) +
                                             " inode " + std::to_string(identities_[i].inode);
                unlisted +=
                    kept.count(i) == 0 && lostFiles.count(pathOf(i)) != 0 &&
                    std::none_of(outcome.lostFiles.begin(), outcome.lostFiles.end(),
                                 [&](const std::string& line) {
                                     return line == pathOf(i) || line.rfind(identity, 0) == 0;
                                 });
            }
            EXPECT_LE(unlisted, untold) << said;
        }
        EXPECT_GE(outcome.kept, intact) << said;
    }
}

}  // namespace
