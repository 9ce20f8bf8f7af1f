#include "platform.h"

#if defined(_WIN32)
#include <windows.h>

void showMessage(const char* caption, const char* text) noexcept {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

// Loading the library does no work of its own.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

// OpenMP's idle workers stay in this library's code (libgomp is linked in) and may still be
// waking from a parallel region when the host calls FreeLibrary; unmapped code under them
// faults, and a fault in any thread ends the host. Pinning is the Windows form of the Linux
// builds' -z nodelete.
void keepLibraryLoaded() noexcept {
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&keepLibraryLoaded), &self);
}

#else
#include <cstdio>

void showMessage(const char* caption, const char* text) noexcept {
    // One write per report, so reports from two threads never interleave.
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s\n", caption, text);
    std::fputs(line, stderr);
    std::fflush(stderr);
}

// The libraries link with -z nodelete (cmake/VyrPlugin.cmake).
void keepLibraryLoaded() noexcept {}
#endif
