# The deliverable: 32-bit Windows DLLs (Debian g++-mingw-w64-i686-posix).
set(VYR_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
# Nothing here runs 32-bit Windows code: the tests run on the 64-bit build under wine.
set(VYR_BUILD_TESTS OFF CACHE BOOL "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
