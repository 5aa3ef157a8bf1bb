#include "intake/FolderClaim.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "intake/FileDescriptor.h"
#include "support/ReceiptFolder.h"
#include "support/RecordingDiskCalls.h"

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

// The watch of a claimed folder syncs it through the claim's descriptor: an
// open of its own folder would wake the watch, which would sync again.
TEST(FolderClaimTest, TheClaimedFolderIsSyncedWithoutAnOpenItsWatchWouldHear) {
    TempFolder temp;
    const auto folder = temp.make("in");
    FolderClaim claim;
    RecordingDiskCalls calls;
    EXPECT_FALSE(claim.sync(calls)) << "nothing claimed yet";
    std::string error;
    ASSERT_TRUE(claim.claim(folder, error)) << error;
    FileDescriptor events(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_GE(::inotify_add_watch(events.get(), folder.c_str(), IN_OPEN | IN_CLOSE), 0);
    const auto heard = [&] {
        alignas(inotify_event) char buffer[4096];
        return ::read(events.get(), buffer, sizeof buffer) > 0;
    };

    EXPECT_TRUE(claim.sync(calls));
    EXPECT_FALSE(heard());
    // What it spares: a sync by the folder's name opens it.
    EXPECT_TRUE(calls.syncFolder(folder));
    EXPECT_TRUE(heard());
    const std::vector<RecordingDiskCalls::Call> made = calls.calls();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].op, "syncFolder");
    EXPECT_EQ(made[0].from, folder);
}

// A file system without folder syncs (EINVAL) has nothing more to offer: the
// folder counts as synced. Any other failure is one.
TEST(FolderClaimTest, AFolderSyncFailsOnlyWhereTheFileSystemHasOne) {
    const struct {
        int error;
        bool synced;
    } rows[] = {{EINVAL, true}, {EIO, false}, {EROFS, false}};
    TempFolder temp;
    const auto folder = temp.make("in");
    FolderClaim claim;
    std::string error;
    ASSERT_TRUE(claim.claim(folder, error)) << error;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        RecordingDiskCalls calls;
        calls.refusedError = row.error;
        calls.refuse = [](const RecordingDiskCalls::Call&) { return true; };
        errno = 0;
        EXPECT_EQ(calls.syncFolder(folder), row.synced);
        EXPECT_EQ(claim.sync(calls), row.synced);
        if (!row.synced) {
            EXPECT_EQ(errno, row.error);
        }
        EXPECT_EQ(calls.calls().size(), 2u);
    }
}

}  // namespace
