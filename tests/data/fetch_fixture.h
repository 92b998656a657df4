// A fresh cache folder and a client that trusts the local site, for the
// data service tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "data/data_source.h"
#include "data/local_site.h"
#include "settings/temp_folder.h"

namespace eg::testing {

using namespace std::chrono_literals;

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The site's files belong to one test at a time.
    for (const auto& entry : std::filesystem::directory_iterator(site.data_root()))
      std::filesystem::remove_all(entry.path());
  }

  Result<Json> fetch(const std::string& base_url, const std::string& path) {
    return fetch_with(*client, base_url, path);
  }
  Result<Json> fetch_with(HttpClient& through, const std::string& base_url,
                          const std::string& path) {
    DataSource source{[&]() -> HttpClient& { return through; }, base_url};
    return fetch_wall_data(cache.path(), path, source);
  }

  std::filesystem::path cached(const std::string& path) const { return cache.path() / path; }
  std::string cached_text(const std::string& path) const {
    return read_whole_file(cached(path)).value_or("<no cache file>");
  }
  // A cache file last written `age` ago (negative: in the future).
  void put_cached(const std::string& path, const std::string& text, std::chrono::seconds age) {
    put(cached(path), text);
    std::filesystem::last_write_time(cached(path),
                                     std::filesystem::file_time_type::clock::now() - age);
  }
  void put_site(const std::string& path, const std::string& text) {
    put(site.data_root() / path, text);
  }

  // Temporary files left anywhere in the cache.
  std::vector<std::string> part_files() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.path()))
      if (entry.path().string().ends_with(".part")) found.push_back(entry.path().string());
    return found;
  }

  LocalSite& site = LocalSite::get();
  TempFolder cache;
  std::unique_ptr<HttpClient> client = make_http_client(site.client_options(10s));

 private:
  static void put(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(write_whole_file(file, text));
  }
};

}  // namespace eg::testing
