// Answers owed: written again until their folders take them, each folder
// synced once a pass, and a printed file handed out only once all its
// answers are on the disk.

#include "intake/OwedAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(OwedAnswersTest, AHeldFileIsHandedOutOnlyOnceAllItsAnswersAreOnTheDisk) {
    struct Row {
        const char* name;
        const char* refusedOp;  // refused during the first pass
        bool refuseFolderOfB;   // in folder b rather than a
    };
    const Row rows[] = {
        {"an answer refused", "rename", true},
        {"a folder that cannot be synced", "syncFolder", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder root;
        const fs::path a = root.make("a");
        const fs::path b = root.make("b");
        const fs::path refusedFolder = row.refuseFolderOfB ? b : a;
        RecordingDiskCalls calls;
        bool refusing = true;
        calls.refuse = [&](const Call& call) {
            return refusing && call.op == row.refusedOp &&
                   (call.op == "syncFolder" ? call.from == refusedFolder
                                            : call.to.parent_path() == refusedFolder);
        };
        OwedAnswers owed(calls);
        const OwedAnswers::HeldFile held{root.root() / "bon.txt", {}};
        owed.owe("bon.txt", {{a / "bon.txt", "ini"}, {b / "bon.txt", "compatible"}}, held);
        owed.owe("other.txt", {{a / "other.txt", "ini"}, {b / "other.txt", "compatible"}});

        std::vector<std::string> told;
        const auto refused = [&](const std::string& key, const OwedAnswers::Answer&, int error) {
            told.push_back(key);
            EXPECT_EQ(error, EACCES);
        };
        EXPECT_TRUE(owed.write(refused).empty());
        EXPECT_TRUE(owed.owes("bon.txt"));
        // One sync a folder for the whole pass.
        EXPECT_EQ(count(calls, "syncFolder", a) + count(calls, "syncFolder refused", a), 1);

        refusing = false;
        const std::vector<OwedAnswers::Settled> settled = owed.write();
        ASSERT_EQ(settled.size(), 2u);
        EXPECT_EQ(settled[0].key, "bon.txt");
        ASSERT_TRUE(settled[0].held);
        EXPECT_EQ(settled[0].held->path, held.path);
        EXPECT_FALSE(settled[1].held);
        EXPECT_TRUE(owed.empty());
        EXPECT_EQ(readFile(a / "bon.txt"), "ini");
        EXPECT_EQ(readFile(b / "bon.txt"), "compatible");
        // Written once: what reached its name stays written.
        EXPECT_EQ(count(calls, "syncData", a / "bon.txt.tmp"), 1);
        if (std::string(row.refusedOp) == "rename") {
            EXPECT_EQ(told, (std::vector<std::string>{"bon.txt", "other.txt"}));
        }
    }
}

TEST(OwedAnswersTest, AnAnswerAlreadyThereIsKeptWhenAskedAndANewFileDropsWhatWasOwed) {
    TempFolder root;
    const fs::path a = root.make("a");
    writeFile(a / "bon.txt", "the print's own answer");
    RecordingDiskCalls calls;
    OwedAnswers owed(calls);
    owed.owe("bon.txt", {{a / "bon.txt", "from the record", true}});
    EXPECT_EQ(owed.write().size(), 1u);
    EXPECT_EQ(readFile(a / "bon.txt"), "the print's own answer");
    EXPECT_TRUE(calls.calls().empty()) << calls.shown();

    owed.owe("new.txt", {{root.root() / "missing" / "new.txt", "x"}});
    EXPECT_TRUE(owed.write().empty());
    owed.drop("new.txt");
    EXPECT_TRUE(owed.empty());
}

}  // namespace
