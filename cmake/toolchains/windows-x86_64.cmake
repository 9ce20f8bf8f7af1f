# 64-bit Windows DLLs, ffhost.exe and the validator, which run here under wine64
# (Debian g++-mingw-w64-x86-64-posix).
set(VYR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# CTest runs the test programs under wine, quietly, in a prefix of this build's own (the one
# tests/cross_target's scripts use).
set(VYR_WINE_ENV env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=win64 WINEDEBUG=-all)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VYR_WINE_ENV} wine)
