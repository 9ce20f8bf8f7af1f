// The only places that know the platform: how an error reaches the user, and the library's
// load entry.
#pragma once

// Blocks until the user has seen the report (a message box on Windows, one line
// "caption: text" on standard error elsewhere).
void showMessage(const char* caption, const char* text) noexcept;

#if defined(_WIN32)
// cmake/plugin.def names the export: undecorated, where __declspec(dllexport) would also export
// the __stdcall name plugMain@12.
#define FF_EXPORT extern "C"
#else
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#endif
