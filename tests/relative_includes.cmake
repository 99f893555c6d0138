# A layer sees only the headers of itself and the layers below it because
# its include path holds no others (see the top CMakeLists.txt). An include
# relative to the including file, "../layer/header.hpp", would go around
# that: none may stand in src/.
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][.][.]?/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes relative to the including file, which the layers' include paths cannot check:${found}")
endif()
