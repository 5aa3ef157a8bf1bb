// One QApplication for the whole test program, on the offscreen platform so
// that windows and queued calls work without a display; the library's record
// of printed files in a folder of the test program, not the user's; and
// SQLite's file system wrapped for every record opened, the library's own
// connection included, which may outlive any one test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "support/RecordFaults.h"

receipt_test::FailingDisk& programDisk() {
    // Never destroyed: a connection opened through it may be closed as the
    // program ends, after every object of the tests is gone.
    static receipt_test::FailingDisk* const disk = new receipt_test::FailingDisk;
    return *disk;
}

namespace {

class AppTestEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        state_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_STATE_HOME", state_->path().toUtf8());
        programDisk();
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        app_.reset();
        state_.reset();
    }

  private:
    std::unique_ptr<QTemporaryDir> state_;
    std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AppTestEnvironment);

}  // namespace
