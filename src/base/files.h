// Whole-file reads and writes, and replacing a file through a temporary one:
// used by the settings store and the data cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/system_files.h"

namespace eg {

// The file's bytes; nothing when it cannot be opened or read, or when it holds
// more than `limit` bytes (then it is not read whole).
std::optional<std::string> read_whole_file(const std::filesystem::path& file,
                                           std::uint64_t limit = UINT64_MAX);

// Creates or truncates `file` and writes `bytes`; false when any step failed
// (the file may then hold part of the bytes).
bool write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// Writes `bytes` to a new temporary file beside `file` and renames it over
// `file`, so a cut write never replaces the old contents; `flushed`: the new
// contents or the old survive a power cut, never an empty file. The temporary
// name is the file's, a random part of this write's own and `suffix`
// ("a.json.3f9c…e1.part"), created exclusively, so writers of one file never
// share a temporary file and a planted one is never written through.
// Succeeds when `file` now holds the bytes; a failed write leaves no
// temporary file.
Status replace_file(const std::filesystem::path& file, std::string_view bytes,
                    std::string_view suffix, Durability durability);

}  // namespace eg
