// The system's own file calls that the standard library lacks, one source
// file per system (src/base/<system>/system_files.cpp, picked by CMake).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace eg {

// Whether a write waits for the storage: `flushed` survives a power cut, at
// the cost of a wait.
enum class Durability { flushed, unflushed };

// Creates `file`, which must not exist yet (nor be a link: none is followed),
// readable by the user only, and writes `bytes`; false when any step failed,
// and then a file it created is gone again.
bool write_new_file(const std::filesystem::path& file, std::string_view bytes,
                    Durability durability);

// Renames `from` to `to`, replacing a file of that name. Where another
// program may hold either file for a moment (a virus scanner or the indexer
// reading a file just written), a held file is waited for, about a second at
// most. The error: the system's reason.
Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Waits until the storage holds the folder's entries, so that a rename into
// it survives a power cut. Best effort: nothing to report when it cannot.
void flush_folder(const std::filesystem::path& folder);

// Makes `root` and every folder from it down to `folder` (which must lie
// inside it) the user's alone: those missing are created so, those of the
// user's that others may enter are tightened. Nothing above `root` is
// touched. Refused, with the folder and the reason in the error, when a folder
// on the way belongs to another user, stays writable by others, or (below the
// root, or at the root when others may write beside it) is a link.
Status make_private_folders(const std::filesystem::path& root, const std::filesystem::path& folder);

// Replaces `file` (inside `root`) with `bytes`: the folders are made private
// as above, `bytes` go to the new file `temporary_name` beside `file`, which
// then takes `file`'s name. Every step after the checks works on the checked
// folder itself, so a folder swapped for a link meanwhile is never written
// through. On an error nothing is left behind and `file` is unchanged.
Status replace_private_file(const std::filesystem::path& root, const std::filesystem::path& file,
                            std::string_view temporary_name, std::string_view bytes,
                            Durability durability);

// Appends `bytes` to `file`, creating it readable by the user
// only. Refused when `file` is a link or anything but a plain file; never
// waits for a reader (a pipe planted at the name is refused at once).
Status append_to_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace eg
