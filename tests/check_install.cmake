# Installs a build into a fresh prefix and fails unless the prefix then holds exactly the given
# files: the thirteen plug-ins in their folder, no test build, program or import library beside
# them.
# usage: cmake -DBUILD=DIR -DPREFIX=DIR -DEXPECTED=PATH,PATH,... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed: ${result}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
file(REMOVE_RECURSE ${PREFIX})
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  list(JOIN installed "\n  " got)
  list(JOIN expected "\n  " want)
  message(FATAL_ERROR "the install holds\n  ${got}\nwhere it should hold\n  ${want}")
endif()
