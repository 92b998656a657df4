// Appending one record: opened, written and closed each time, so that the
// reading test sees whole lines.
#include "record_file.h"

#include <cstdio>

namespace eg::test {

void append_record(const std::wstring& file, const nlohmann::json& entry) {
  if (FILE* out = _wfopen(file.c_str(), L"ab")) {
    const std::string line = entry.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
  }
}

}  // namespace eg::test
