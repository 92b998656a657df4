# The JSON library for the cross build: Debian's header-only package, reached
# through a folder that holds only its headers (never the host's /usr/include).
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_eg_json_root ${CMAKE_BINARY_DIR}/cross-include)
  file(MAKE_DIRECTORY ${_eg_json_root})
  if(NOT EXISTS ${_eg_json_root}/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${_eg_json_root}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_eg_json_root})
endif()
