// Writes that survive a power cut: the system's own calls, one source file
// per system (src/base/<system>/file_flush.cpp, picked by CMake).
#pragma once

#include <filesystem>
#include <string_view>

namespace eg {

// Creates or truncates `file`, writes `bytes` and waits until the storage
// holds them; false when any step failed.
bool write_flushed_file(const std::filesystem::path& file, std::string_view bytes);

// Waits until the storage holds the folder's entries, so that a rename into
// it survives a power cut. Best effort: nothing to report when it cannot.
void flush_folder(const std::filesystem::path& folder);

}  // namespace eg
