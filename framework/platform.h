// The only places that know the platform: how an error reaches the user, the library's load
// entry and keeping the library loaded.
#pragma once

// Blocks until the user has seen the report (a message box on Windows, one line
// "caption: text" on standard error elsewhere).
void showMessage(const char* caption, const char* text) noexcept;

// Keeps this library mapped until the process ends, whatever the host unloads. Call it before
// starting threads that outlive the call (OpenMP's idle workers).
void keepLibraryLoaded() noexcept;

#if defined(_WIN32)
// cmake/plugin.def names the export: undecorated, where __declspec(dllexport) would also export
// the __stdcall name plugMain@12.
#define FF_EXPORT extern "C"
#else
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#endif
