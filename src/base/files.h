// Whole-file reads and writes, and replacing a file through a temporary one:
// used by the settings store and the data cache.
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

// What a failed replacement does with its temporary file.
enum class Leftover { remove, keep };

// Whether a replacement waits for the storage: `flushed` survives a power cut
// (the new contents or the old, never an empty file), at the cost of a wait.
enum class Durability { flushed, unflushed };

// Writes `bytes` to a temporary file beside `file` (its name + `suffix`) and
// renames it over `file`, so a cut write never replaces the old contents. True
// when `file` now holds the bytes.
bool replace_file(const std::filesystem::path& file, std::string_view bytes,
                  std::string_view suffix, Leftover leftover, Durability durability);

}  // namespace eg
