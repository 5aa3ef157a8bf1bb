// Printed files that could not leave: real files in a temporary folder, the
// clock scripted.

#include "intake/StuckFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ReceiptFolder.h"

namespace {

using namespace receipt_test;
using namespace std::chrono_literals;
using Identity = PrintedFileJournal::FileIdentity;
using Printed = PrintedFileJournal::PrintedFile;

struct StuckRig {
    TempFolder temp;
    fs::path path = temp.root() / "bon.txt";
    std::chrono::steady_clock::time_point now{};
    StuckFiles stuck{[this] { return now; }};

    Identity identity() {
        std::string error;
        const std::optional<Identity> file = PrintedFileJournal::fingerprint(path, error);
        EXPECT_TRUE(file) << error;
        return file.value_or(Identity{});
    }
    Printed printedNow(std::int64_t receipt) {
        Printed printed;
        printed.file = identity();
        printed.after.lastReceipt = receipt;
        return printed;
    }
};

TEST(StuckFilesTest, TheWaitDoublesFromASecondToAMinuteWhileTheFileStays) {
    StuckRig rig;
    writeFile(rig.path, "bon");
    const Printed printed = rig.printedNow(121);
    EXPECT_TRUE(rig.stuck.hold(printed));
    // Held with no failure yet: its try is due at once.
    EXPECT_FALSE(rig.stuck.waiting(rig.path.string()));
    EXPECT_EQ(rig.stuck.due().size(), 1u);
    const std::chrono::milliseconds waits[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    for (const auto wait : waits) {
        SCOPED_TRACE(wait.count());
        rig.stuck.failed(printed.file);
        rig.now += wait - 1ms;
        EXPECT_TRUE(rig.stuck.waiting(rig.path.string()));
        EXPECT_TRUE(rig.stuck.due().empty());
        rig.now += 1ms;
        EXPECT_FALSE(rig.stuck.waiting(rig.path.string()));
        const std::vector<Printed> due = rig.stuck.due();
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].after.lastReceipt, 121);
    }
    // Held all along, and told only the first time.
    EXPECT_FALSE(rig.stuck.hold(printed));
    ASSERT_TRUE(rig.stuck.printed(printed.file));
    EXPECT_EQ(rig.stuck.printed(printed.file)->after.lastReceipt, 121);
}

// What happens to the file while it waits decides whether it is still held:
// only the very file, unchanged, is; anything else is looked at anew.
TEST(StuckFilesTest, OnlyTheVeryFileUnchangedStaysHeld) {
    struct Row {
        const char* name;
        std::function<void(StuckRig&)> meanwhile;
        bool held;
    };
    const Row rows[] = {
        {"left alone", [](StuckRig&) {}, true},
        {"read, its times kept", [](StuckRig& rig) { EXPECT_EQ(readFile(rig.path), "bon 1"); },
         true},
        {"written again in place",
         [](StuckRig& rig) { std::ofstream(rig.path, std::ios::binary | std::ios::app) << " 2"; },
         false},
        {"its time set back",
         [](StuckRig& rig) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, rig.path.c_str(), times, 0), 0);
         },
         false},
        {"replaced by another file with its bytes",
         [](StuckRig& rig) {
             writeFile(rig.temp.root() / "new.txt", "bon 1");
             fs::rename(rig.temp.root() / "new.txt", rig.path);
         },
         false},
        {"removed", [](StuckRig& rig) { fs::remove(rig.path); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StuckRig rig;
        writeFile(rig.path, "bon 1");
        const Printed printed = rig.printedNow(7);
        rig.stuck.hold(printed);
        rig.stuck.failed(printed.file, true);
        row.meanwhile(rig);

        EXPECT_EQ(rig.stuck.waiting(rig.path.string()), row.held);
        rig.now += StuckFiles::kFirstWait;
        EXPECT_EQ(rig.stuck.due().size(), row.held ? 1u : 0u);
        EXPECT_EQ(rig.stuck.printed(printed.file).has_value(), row.held);
        EXPECT_EQ(rig.stuck.copied(rig.path.string()), row.held);
        EXPECT_EQ(rig.stuck.empty(), !row.held);
    }
}

TEST(StuckFilesTest, AnotherFileUnderTheNameIsNotHeldAndLetsTheOldOneGo) {
    StuckRig rig;
    writeFile(rig.path, "bon 1");
    const Printed first = rig.printedNow(1);
    EXPECT_TRUE(rig.stuck.hold(first));
    rig.stuck.failed(first.file, true);

    // A second sale under the name, looked at before the wait is over.
    fs::remove(rig.path);
    writeFile(rig.path, "bon 2");
    const Identity second = rig.identity();
    EXPECT_FALSE(rig.stuck.printed(second));
    EXPECT_TRUE(rig.stuck.empty());
    // Printed and stuck in its turn: held and told anew, nothing carried over.
    Printed printed = rig.printedNow(2);
    EXPECT_TRUE(rig.stuck.hold(printed));
    EXPECT_FALSE(rig.stuck.copied(rig.path.string()));
    EXPECT_EQ(rig.stuck.due().size(), 1u);
    // A failure of the file that went changes nothing.
    rig.stuck.failed(first.file);
    EXPECT_FALSE(rig.stuck.waiting(rig.path.string()));

    // Once it leaves it is let go; held again later, it is told again.
    rig.stuck.left(rig.path.string());
    EXPECT_TRUE(rig.stuck.empty());
    EXPECT_TRUE(rig.stuck.hold(printed));
}

}  // namespace
