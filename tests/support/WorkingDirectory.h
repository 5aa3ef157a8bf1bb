#pragma once

// The process's working directory moved to a folder for the life of the
// object, and the one before put back at its end.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace receipt_test {

class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        EXPECT_FALSE(error) << "working directory not put back: " << error.message();
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace receipt_test
