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

#else
#include <cstdio>

void showMessage(const char* caption, const char* text) noexcept {
    // One write per report, so reports from two threads never interleave.
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s\n", caption, text);
    std::fputs(line, stderr);
    std::fflush(stderr);
}
#endif
