# The version of the JSON headers is Debian's own.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
