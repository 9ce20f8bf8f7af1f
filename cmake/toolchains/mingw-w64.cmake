# Shared by the two Windows toolchains: the caller sets VYR_MINGW_TRIPLE and the processor.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model: its GCC ships libgomp, which the zoom family links.
set(CMAKE_C_COMPILER ${VYR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VYR_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VYR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static runtime: a DLL (or ffhost.exe) stands alone, with no libstdc++, libgcc, libgomp or
# winpthread DLL beside it.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()
# Debian ships GoogleTest prebuilt for Linux only, and its sources for any target.
set(VYR_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
set(VYR_BUILD_BENCH OFF CACHE BOOL "")
# FindOpenMP would pick the import library libgomp.dll.a; the static archive keeps libgomp
# inside each DLL.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a
                OUTPUT_VARIABLE VYR_LIBGOMP OUTPUT_STRIP_TRAILING_WHITESPACE)
set(OpenMP_gomp_LIBRARY ${VYR_LIBGOMP} CACHE FILEPATH "")
# CTest runs the test programs under wine, in a prefix of this build's own, the way
# tests/cross_target/wine.sh runs every Windows program here.
set(VYR_WINE bash ${CMAKE_CURRENT_LIST_DIR}/../../tests/cross_target/wine.sh ${CMAKE_SYSTEM_PROCESSOR}
    ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VYR_WINE} run)
