#include "intake/RecordLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ReceiptFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace receipt_test;
using Mode = RecordLock::Mode;
using namespace std::chrono_literals;

class RecordLockTest : public ::testing::Test {
  protected:
    fs::path database() const { return folder_.root() / "record.db"; }
    fs::path lockFile() const { return RecordLock::fileOf(database()); }

    TempFolder folder_;
};

// Users share it, the rescue holds it alone; only a lock file the rescue
// made goes with it.
TEST_F(RecordLockTest, UsersShareItTheRescueHoldsItAloneAndRemovesOnlyTheFileItMade) {
    RecordLock user;
    ASSERT_TRUE(user.take(database(), Mode::Shared));
    EXPECT_TRUE(user.made());
    RecordLock other;
    EXPECT_TRUE(other.take(database(), Mode::Shared));
    RecordLock rescue;
    EXPECT_FALSE(rescue.take(database(), Mode::Exclusive));
    EXPECT_EQ(errno, EWOULDBLOCK);

    user.release();
    other.release();
    ASSERT_TRUE(fs::exists(lockFile()));
    ASSERT_TRUE(rescue.take(database(), Mode::Exclusive));
    EXPECT_FALSE(rescue.made());
    EXPECT_FALSE(RecordLock().take(database(), Mode::Shared));
    rescue.release(true);
    EXPECT_TRUE(fs::exists(lockFile())) << "a lock file the rescue did not make stays";

    fs::remove(lockFile());
    ASSERT_TRUE(rescue.take(database(), Mode::Exclusive));
    EXPECT_TRUE(rescue.made());
    rescue.release(true);
    EXPECT_FALSE(fs::exists(lockFile()));
}

// The rescue's lock file removed by hand while it ran, and made anew by a
// sale that came then and holds it: the rescue's end leaves that file, and
// the sale's lock, alone.
TEST_F(RecordLockTest, TheRescueRemovesOnlyTheLockFileItHolds) {
    RecordLock rescue;
    ASSERT_TRUE(rescue.take(database(), Mode::Exclusive));
    ASSERT_TRUE(rescue.made());
    fs::remove(lockFile());
    RecordLock sale;
    ASSERT_TRUE(sale.take(database(), Mode::Shared));
    ASSERT_TRUE(sale.made());
    rescue.release(true);
    EXPECT_TRUE(fs::exists(lockFile()));
    EXPECT_FALSE(RecordLock().take(database(), Mode::Exclusive));
    EXPECT_EQ(errno, EWOULDBLOCK);
}

// A user that waited on a lock file the rescue removed holds the lock of the
// file under the name afterwards, whenever it came: a later rescue must find
// it held.
TEST_F(RecordLockTest, AUserThatWaitedOnALockFileRemovedHoldsTheOneUnderTheName) {
    RecordLock rescue;
    ASSERT_TRUE(rescue.take(database(), Mode::Exclusive));
    ASSERT_TRUE(rescue.made());
    RecordLock user;
    bool taken = false;
    std::thread waiting([&] { taken = user.take(database(), Mode::Shared, 30s); });
    std::this_thread::sleep_for(20ms);
    rescue.release(true);
    waiting.join();
    ASSERT_TRUE(taken);
    ASSERT_TRUE(fs::exists(lockFile()));
    RecordLock next;
    EXPECT_FALSE(next.take(database(), Mode::Exclusive));
    EXPECT_EQ(errno, EWOULDBLOCK);
}

// Never a link, never anything but a regular file, and the name's target is
// left alone.
TEST_F(RecordLockTest, RefusesALinkOrAnythingButAFileUnderItsName) {
    const fs::path target = folder_.root() / "elsewhere";
    fs::create_symlink(target, lockFile());
    RecordLock lock;
    EXPECT_FALSE(lock.take(database(), Mode::Shared));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(fs::exists(target));

    fs::remove(lockFile());
    ASSERT_EQ(::mkfifo(lockFile().c_str(), 0600), 0);
    EXPECT_FALSE(lock.take(database(), Mode::Shared));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(lock.held());
}

}  // namespace
