# The deliverable: 32-bit Windows DLLs (Debian g++-mingw-w64-i686-posix), with ffhost.exe and
# the validator, which run here under 32-bit wine through qemu-i386.
set(VYR_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
