// Replacing a file while another program holds it for a moment, as virus
// scanners and the indexer do with files just written.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "base/files.h"

namespace eg {
namespace {

// Each test gets its own folder with a config.json that reads "old". The holder thread closes its
// handle by itself, so the hold ends while the test's own thread is still inside replace_file.
class HeldFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = std::filesystem::path(temp) /
             ("eg-replace-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can be used again, so a folder of the same name may be left from an earlier
    // run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    file = folder / "config.json";
    ASSERT_TRUE(write_whole_file(file, "old"));
  }
  void TearDown() override {
    // Joined first, because destroying a joinable std::thread ends the process, and the folder
    // can't be removed while the handle is open.
    if (holder.joinable()) holder.join();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Opens `file` as a scanner does (reading, its deletion not shared) and
  // lets go after `ms`.
  void hold_for(DWORD ms) {
    // Opened on the calling thread, so the hold is in force before hold_for returns; only the
    // release runs on the other thread.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    holder = std::thread([handle, ms] {
      Sleep(ms);
      CloseHandle(handle);
    });
  }
  std::size_t files_in_folder() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  }
  std::filesystem::path folder;
  std::filesystem::path file;
  std::thread holder;
};

TEST_F(HeldFile, ABriefHoldIsWaitedFor) {
  hold_for(300);
  const Status replaced =
      replace_file(file.parent_path(), file, "new", ".tmp", Durability::flushed);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_whole_file(file), "new");
  // The one file is config.json: the ".tmp" file has taken its place.
  EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(HeldFile, AHoldThatLastsGivesUpWithTheReasonAndKeepsTheOldFile) {
  hold_for(4000);
  const DWORD start = GetTickCount();
  const Status replaced =
      replace_file(file.parent_path(), file, "new", ".tmp", Durability::flushed);
  const DWORD waited = GetTickCount() - start;
  ASSERT_FALSE(replaced) << "gives up before the holder lets go";
  EXPECT_NE(replaced.error().find("config.json: "), std::string::npos) << replaced.error();
  std::cout << "gave up after " << waited << " ms\n";
  // From here on nothing holds the file, and TearDown finds no thread left to join.
  holder.join();
  EXPECT_EQ(read_whole_file(file), "old");
  EXPECT_EQ(files_in_folder(), 1u) << "no temporary file left behind";
}

}  // namespace
}  // namespace eg
