// The work behind the page command `wall_data`.
#include "data/wall_data_command.h"

#include "data/wall_data.h"

namespace eg {

Result<Json> wall_data(Shell& app, const std::string& path) {
  auto folder = app.cache_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return fetch_wall_data(*folder / "wall", path);
}

}  // namespace eg
