# Puts the Plasma wallpaper package together in OUT: the plugin's own files from
# SRC, and the page from DIST under contents/page. The page's links are
# root-relative for the program's origin; the wallpaper reads it from files, so
# they become relative. Written beside and renamed: no half-made package.
#   cmake -DSRC=<dir> -DDIST=<dir> -DOUT=<dir> -P make_wallpaper.cmake
set(part ${OUT}.part)
file(REMOVE_RECURSE ${part})
file(MAKE_DIRECTORY ${part}/contents)
file(COPY ${SRC}/metadata.json DESTINATION ${part})
file(COPY ${SRC}/contents/ui ${SRC}/contents/config DESTINATION ${part}/contents)
file(COPY ${DIST}/ DESTINATION ${part}/contents/page PATTERN .gitignore EXCLUDE)

# Pages sit one folder down (en/, zh-cn/), style sheets at the top.
file(GLOB pages ${part}/contents/page/*/*.html)
foreach(page IN LISTS pages)
  file(READ ${page} text)
  string(REPLACE "=\"/" "=\"../" text "${text}")
  file(WRITE ${page} "${text}")
endforeach()
file(GLOB sheets ${part}/contents/page/*.css)
foreach(sheet IN LISTS sheets)
  file(READ ${sheet} text)
  string(REPLACE "url('/" "url('" text "${text}")
  string(REPLACE "url(/" "url(" text "${text}")
  file(WRITE ${sheet} "${text}")
endforeach()

file(REMOVE_RECURSE ${OUT})
file(RENAME ${part} ${OUT})
