#include "intake/FolderClaim.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/ReceiptFolder.h"

namespace {

using receipt_test::TempFolder;
namespace fs = std::filesystem;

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

// The claim keeps the folder open, so its removal sends no event: the claim
// tells whether its folder still goes by the name.
TEST(FolderClaimTest, AFolderRemovedOrReplacedIsNoLongerTheOneClaimed) {
    TempFolder temp;
    const auto folder = temp.make("in");
    FolderClaim claim;
    std::string error;
    ASSERT_TRUE(claim.claim(folder, error)) << error;
    EXPECT_TRUE(claim.current());

    fs::remove(folder);
    EXPECT_FALSE(claim.current()) << "removed";
    fs::create_directory(folder);
    EXPECT_FALSE(claim.current()) << "made anew under the name";
    FolderClaim other;
    EXPECT_TRUE(other.claim(folder, error)) << "the new folder is nobody's: " << error;
    other.release();
    ASSERT_TRUE(claim.claim(folder, error)) << error;
    EXPECT_TRUE(claim.current());

    fs::rename(folder, temp.root() / "away");
    EXPECT_FALSE(claim.current()) << "moved away";
    claim.release();
    EXPECT_FALSE(claim.current());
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
