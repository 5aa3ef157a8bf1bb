// Answers owed: written again until their folders take them, each folder
// synced once a pass, and a printed file handed out only once all its
// answers are on the disk; the clock scripted.

#include "intake/OwedAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "support/ReceiptFolder.h"
#include "support/RecordingDiskCalls.h"

namespace {

using namespace receipt_test;
using Call = RecordingDiskCalls::Call;

int count(const RecordingDiskCalls& calls, const std::string& op, const fs::path& from) {
    const std::vector<Call> all = calls.calls();
    return static_cast<int>(std::count_if(
        all.begin(), all.end(), [&](const Call& c) { return c.op == op && c.from == from; }));
}

// A folder sync that fails for good reason (EIO, a failing disk) keeps the
// answers owed and writes them again, whole, once the wait after the failure
// is over (a second, then two); one the file system cannot do at all
// (EINVAL) counts as done.
TEST(OwedAnswersTest, AHeldFileIsHandedOutOnlyOnceAllItsAnswersAreOnTheDisk) {
    using Failure = OwedAnswers::Failure;
    struct Row {
        const char* name;
        const char* refusedOp;  // refused during the first passes
        bool refuseFolderOfB;   // in folder b rather than a
        int error;
        bool settledAtOnce;
        bool waitsAndWritesAgain;
    };
    const Row rows[] = {
        {"an answer refused", "rename", true, EACCES, false, false},
        {"a folder whose sync fails", "syncFolder", false, EIO, false, true},
        {"a file system without folder syncs", "syncFolder", false, EINVAL, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder root;
        const fs::path a = root.make("a");
        const fs::path b = root.make("b");
        const fs::path refusedFolder = row.refuseFolderOfB ? b : a;
        RecordingDiskCalls calls;
        calls.refusedError = row.error;
        bool refusing = true;
        calls.refuse = [&](const Call& call) {
            return refusing && call.op == row.refusedOp &&
                   (call.op == "syncFolder" ? call.from == refusedFolder
                                            : call.to.parent_path() == refusedFolder);
        };
        std::chrono::steady_clock::time_point now{};
        OwedAnswers owed(calls, [&] { return now; });
        const OwedAnswers::HeldFile held{root.root() / "bon.txt", {}};
        owed.owe("bon.txt", {{a / "bon.txt", "ini"}, {b / "bon.txt", "compatible"}}, held);
        owed.owe("other.txt", {{a / "other.txt", "ini"}, {b / "other.txt", "compatible"}});

        std::vector<std::string> told;
        const auto refused = [&](const std::string& key, const OwedAnswers::Answer& answer,
                                 Failure failure, int error) {
            told.push_back(key);
            EXPECT_EQ(error, row.error);
            EXPECT_EQ(failure, row.error == EACCES ? Failure::Write : Failure::FolderSync);
            EXPECT_EQ(answer.target.parent_path(), refusedFolder);
        };
        std::vector<OwedAnswers::Settled> settled = owed.write(refused);
        // One sync a folder for the whole pass.
        EXPECT_EQ(count(calls, "syncFolder", a) + count(calls, "syncFolder refused", a), 1);
        if (row.settledAtOnce) {
            EXPECT_TRUE(told.empty());
        } else {
            EXPECT_TRUE(settled.empty());
            EXPECT_TRUE(owed.owes("bon.txt"));
            EXPECT_EQ(told, (std::vector<std::string>{"bon.txt", "other.txt"}));
        }
        if (row.waitsAndWritesAgain) {
            // Not before its wait is over, and the wait doubles.
            for (const auto wait :
                 {std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)}) {
                const std::size_t before = calls.calls().size();
                now += wait - std::chrono::milliseconds(1);
                EXPECT_TRUE(owed.write().empty());
                EXPECT_EQ(calls.calls().size(), before) << calls.shown();
                now += std::chrono::milliseconds(1);
                if (wait == std::chrono::milliseconds(1000)) {
                    EXPECT_TRUE(owed.write().empty());
                    EXPECT_GT(calls.calls().size(), before);
                }
            }
        }

        refusing = false;
        if (!row.settledAtOnce) {
            settled = owed.write();
        }
        ASSERT_EQ(settled.size(), 2u);
        EXPECT_EQ(settled[0].key, "bon.txt");
        ASSERT_TRUE(settled[0].held);
        EXPECT_EQ(settled[0].held->path, held.path);
        EXPECT_FALSE(settled[1].held);
        EXPECT_TRUE(owed.empty());
        EXPECT_EQ(readFile(a / "bon.txt"), "ini");
        EXPECT_EQ(readFile(b / "bon.txt"), "compatible");
        // What reached its name and its folder's sync stays written; what
        // did not, or reached only its name, is written again.
        EXPECT_EQ(count(calls, "syncData", a / "bon.txt.tmp"), row.waitsAndWritesAgain ? 3 : 1);
        EXPECT_EQ(count(calls, "syncData", b / "bon.txt.tmp"), row.refuseFolderOfB ? 2 : 1);
    }
}

TEST(OwedAnswersTest, AnAnswerAlreadyThereIsKeptWhenAskedAndANewFileDropsWhatWasOwed) {
    TempFolder root;
    const fs::path a = root.make("a");
    writeFile(a / "bon.txt", "the print's own answer");
    RecordingDiskCalls calls;
    std::chrono::steady_clock::time_point now{};
    OwedAnswers owed(calls, [&] { return now; });
    // Written before a restart, perhaps by a process that crashed before its
    // folder's sync: the file it answers is held until that sync succeeds.
    calls.refusedError = EIO;
    calls.refuse = [&](const Call& call) { return call.op == "syncFolder"; };
    const OwedAnswers::HeldFile held{root.root() / "bon.txt", {}};
    owed.owe("bon.txt", {{a / "bon.txt", "from the record", true}}, held);
    EXPECT_TRUE(owed.write().empty());
    calls.refuse = {};
    now += std::chrono::seconds(1);
    const std::vector<OwedAnswers::Settled> settled = owed.write();
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0].held);
    EXPECT_EQ(readFile(a / "bon.txt"), "the print's own answer");
    EXPECT_EQ(count(calls, "syncFolder", a), 1) << calls.shown();
    EXPECT_EQ(count(calls, "syncData", a / "bon.txt.tmp"), 0) << calls.shown();

    // Nothing owed but the file held: handed out at once.
    owed.owe("none.txt", {}, OwedAnswers::HeldFile{root.root() / "none.txt", {}});
    EXPECT_EQ(owed.write().size(), 1u);

    owed.owe("new.txt", {{root.root() / "missing" / "new.txt", "x"}});
    EXPECT_TRUE(owed.write().empty());
    owed.drop("new.txt");
    EXPECT_TRUE(owed.empty());
}

}  // namespace
