# Writes the package's copyright file: HEAD (our own part) followed by one
# "License:" paragraph per NAME=FILE pair in LICENSES, each licence text taken
# from the npm package it came with and indented as the format requires.
#   cmake -DHEAD=<file> -DOUTPUT=<file> "-DLICENSES=MIT=<file>;OFL-1.1=<file>" -P make_copyright.cmake
file(READ ${HEAD} text)
foreach(pair IN LISTS LICENSES)
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${pair}")
  set(name ${CMAKE_MATCH_1})
  file(READ ${CMAKE_MATCH_2} body)
  string(REGEX REPLACE "[ \t\r]+\n" "\n" body "${body}")
  string(STRIP "${body}" body)
  # Every line one space in; an empty line becomes " ." (twice: runs of them overlap).
  string(REPLACE "\n" "\n " body " ${body}")
  string(REPLACE "\n \n" "\n .\n" body "${body}")
  string(REPLACE "\n \n" "\n .\n" body "${body}")
  string(APPEND text "\nLicense: ${name}\n${body}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
