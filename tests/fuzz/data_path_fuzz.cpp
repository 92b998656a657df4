// The data path rule on any bytes: a path it accepts stays inside the cache
// root, names no Windows device in any part, and never climbs out.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "data/wall_data.h"

namespace {

// Written apart from the rule itself: the stem of each part, upper-cased.
bool names_device(std::string_view path) {
  static const std::set<std::string> devices = {"CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1",
                                                "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
                                                "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3",
                                                "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    std::string part(path.substr(start, slash == path.npos ? path.npos : slash - start));
    part = part.substr(0, part.find('.'));
    std::transform(part.begin(), part.end(), part.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (devices.contains(part)) return true;
    if (slash == path.npos) return false;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  if (!eg::is_valid_data_path(path)) return 0;
  if (names_device(path) || path.find("..") != path.npos || !path.ends_with(".json")) std::abort();
  const std::filesystem::path root = "/cache/wall";
  const auto inside = (root / path).lexically_normal().lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") std::abort();
  return 0;
}
