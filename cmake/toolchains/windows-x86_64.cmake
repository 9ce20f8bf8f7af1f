# 64-bit Windows DLLs, ffhost.exe and the validator, which run here under wine64
# (Debian g++-mingw-w64-x86-64-posix).
set(VYR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
