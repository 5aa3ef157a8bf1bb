/*
 * Checks that a FolderClaim holds a folder for one claimant at a time, both against a second
 * object in this process and against a forked child. Releasing the claim lets others take it. A
 * folder that does not exist is refused, and its name appears in the error.
 */
#include "receipts/FolderClaim.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/ReceiptFolder.h"

namespace {

using receipt_test::TempFolder;

TEST(FolderClaimTest, OneWatchAtATimeInThisProcessAndAnother) {
    TempFolder temp;
    const auto folder = temp.make("in");
    FolderClaim first;
    std::string error;
    ASSERT_TRUE(first.claim(folder, error)) << error;

    FolderClaim second;
    EXPECT_FALSE(second.claim(folder, error));
    EXPECT_NE(error.find("este deja monitorizat"), std::string::npos) << error;

    // Another process is refused as well, and may claim once the first let go.
    const auto claimInChild = [&] {
        // The child reports its claim only through its exit status. `_exit` skips the forked
        // copy's atexit handlers and static destructors, so the child never runs the test
        // framework's teardown.
        const pid_t child = ::fork();
        if (child == 0) {
            FolderClaim claim;
            std::string ignored;
            ::_exit(claim.claim(folder, ignored) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(claimInChild());
    first.release();
    EXPECT_TRUE(claimInChild());
    EXPECT_TRUE(second.claim(folder, error)) << error;
}

TEST(FolderClaimTest, MissingFolderIsRefusedWithItsName) {
    TempFolder temp;
    FolderClaim claim;
    std::string error;
    EXPECT_FALSE(claim.claim(temp.root() / "missing", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(claim.held());
}

}  // namespace
