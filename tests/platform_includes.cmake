# Every call into the operating system goes through src/platform/: no other
# source includes a system's own header, so that the program builds for
# every system the platform layer has a side for, and none opens a file by
# name with the C library's fopen, which on Windows would read the UTF-8
# name in the system's code page.
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
set(found "")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
  if(name MATCHES "^src/platform/")
    continue()
  endif()
  file(STRINGS ${source} lines
       REGEX "^[ \t]*#[ \t]*include[ \t]*<(unistd|fcntl|signal|dirent|windows|io|sched|pthread|poll|termios|spawn|dlfcn)\\.h>|^[ \t]*#[ \t]*include[ \t]*<(sys|linux|asm)/|^[ \t]*#[ \t]*include[ \t]*<csignal>|[^_a-z]fopen[ \t]*\\(")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "system headers outside src/platform/, which every other layer reaches through it:${found}")
endif()
