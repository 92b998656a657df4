// A throw-away folder for a log of the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace eg {

// Gives each test a randomly named folder path, which SetUp leaves uncreated and TearDown deletes
// with its contents; read_text returns a file's raw bytes, or an empty string when it cannot be
// opened.
inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class EventLogTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("eg-log-" + std::to_string(std::random_device{}()));
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

}  // namespace eg
