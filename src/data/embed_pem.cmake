# Writes OUTPUT: a C++ source holding BUNDLE followed by the optional EXTRA file
# as bytes, returned by eg::builtin_root_certificates().
file(READ "${BUNDLE}" hex HEX)
if(EXTRA)
  file(READ "${EXTRA}" extra_hex HEX)
  # A line feed between the two keeps PEM blocks apart when BUNDLE lacks one.
  string(APPEND hex "0a${extra_hex}")
endif()
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")

string(REPEAT "[0-9a-f]" 32 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")

file(WRITE "${OUTPUT}.new"
"// Generated at build time from ${BUNDLE}${EXTRA_NOTE}: the built-in root authorities.
#include \"data/root_certificates.h\"

namespace eg {
namespace {

constexpr char roots[${byte_count} + 1] = {
${bytes}'\\0'};

}  // namespace

std::string_view builtin_root_certificates() { return {roots, ${byte_count}}; }

}  // namespace eg
")
# Keeps the old file (and its time stamp) when nothing changed.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
