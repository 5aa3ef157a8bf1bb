#include "intake/RefusedReads.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ReceiptFolder.h"
#include "support/Unchangeable.h"

namespace {

using namespace receipt_test;

// The note stays small whatever fails: the reads refused longest ago leave
// it first, a pass takes away only its own read, and lines it cannot read
// (a cut line, a stray write) count for nothing.
TEST(RefusedReadsTest, TheNoteKeepsTheReadsRefusedLastAndOnlyAPassOfOneEndsIt) {
    TempFolder temp;
    const fs::path note = temp.root() / "record.db.reads-refused";
    const auto what = [](std::size_t i) { return "look " + std::to_string(i); };
    RefusedReads reads(note);
    for (std::size_t i = 0; i <= RefusedReads::kMaxReads; ++i) {
        EXPECT_EQ(reads.refused(what(i), 1000 + static_cast<std::int64_t>(i)),
                  1000 + static_cast<std::int64_t>(i));
    }
    // Refused again: its line goes to the end, its count kept.
    EXPECT_EQ(reads.refused(what(1), 5000), 1001);

    RefusedReads other(note);
    EXPECT_EQ(other.refused(what(0), 6000), 6000) << "the first left the note";
    EXPECT_EQ(other.refused(what(1), 6000), 1001);
    other.passed(what(1));
    EXPECT_EQ(other.refused(what(1), 7000), 7000);
    EXPECT_EQ(other.refused(what(4), 7000), 1004);
    std::size_t lines = 0;
    for (const char c : readFile(note)) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, RefusedReads::kMaxReads);

    writeFile(note, "12 look 1\nx look 3\n13look 4\n14 look 5");
    EXPECT_EQ(RefusedReads(note).refused(what(1), 100), 12);
    EXPECT_EQ(RefusedReads(note).refused(what(3), 100), 100);
    EXPECT_EQ(RefusedReads(note).refused(what(5), 100), 100) << "a cut line";
    // A time to come, as a clock set back leaves it.
    EXPECT_EQ(RefusedReads(note).refused(what(1), 10), 10);
    for (std::size_t i = 0; i <= 5; ++i) {
        RefusedReads(note).passed(what(i));
    }
    EXPECT_FALSE(fs::exists(note)) << "no read refused";
}

// A pass whose line the note could not lose (its folder took no change for a
// while) is remembered: once the note takes changes again, its stale line
// never makes the next refusal of that read look old.
TEST(RefusedReadsTest, APassTheNoteCouldNotTakeStillEndsTheCount) {
    TempFolder temp;
    const fs::path folder = temp.make("record");
    const fs::path note = folder / "record.db.reads-refused";
    RefusedReads reads(note);
    EXPECT_EQ(reads.refused("look 1", 1000), 1000);
    {
        Unchangeable unchangeable(folder);
        if (!unchangeable.ok()) {
            GTEST_SKIP() << "this file system cannot make a folder unchangeable";
        }
        reads.passed("look 1");
        ASSERT_TRUE(fs::exists(note)) << "the folder takes no change";
    }
    EXPECT_EQ(reads.refused("look 1", 5000), 5000);
    EXPECT_EQ(RefusedReads(note).refused("look 1", 6000), 5000) << "the note took it";
}

}  // namespace
