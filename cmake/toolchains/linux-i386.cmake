# 32-bit x86 Linux with the host's multilib GCC (Debian g++-multilib): every FreeFrame word is
# 32 bits, as on the 32-bit Windows hosts. Programs run through qemu-i386 user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -m32)
endforeach()
# Only i386 libraries may be found; the host's amd64 ones (libpng, GoogleTest) would not link.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
# Debian ships GoogleTest prebuilt for amd64 only, and its sources for any target.
set(VYR_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
set(VYR_BUILD_BENCH OFF CACHE BOOL "")
