// Whole-file reads and writes used by the settings store and the data cache.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace eg {

// The file's bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

// Creates or truncates `file` and writes `bytes`; false when any step failed
// (the file may then hold part of the bytes).
bool write_whole_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace eg
