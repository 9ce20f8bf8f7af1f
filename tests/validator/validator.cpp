/*
 * Opens the library under test for the validator and prepares it before any test calls it. The
 * file name comes from the build: the shipped plug-in, or the same plug-in with a "_faultable"
 * suffix. On Windows the constructor first redirects the library's message-box reports to standard
 * error by rewriting its import table, so refusals can be captured like on Linux. For the
 * faultable build it then fetches the exported allocator control and throws if there is none, so a
 * Faultable Library always has a non-null control().
 */
#include "validator.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cstring>
#endif

namespace validator {
namespace {

std::string fileName(Library::Build build) {
    return build == Library::Build::Faultable ? pluginUnderTest() + "_faultable"
                                              : pluginUnderTest();
}

#ifdef _WIN32
// What the Linux builds write for a report: the tests read reports from standard error.
int WINAPI reportOnStderr(HWND, LPCSTR text, LPCSTR caption, UINT) {
    // snprintf cuts the line at 255 characters, so a longer caption and text arrive truncated.
    // Returning IDOK makes the call look like a dismissed box to the plug-in.
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s\n", caption, text);
    std::fputs(line, stderr);
    std::fflush(stderr);
    return IDOK;
}

// A Windows build reports in a message box, which waits for a click and which no test can
// read. The library's import of MessageBoxA is pointed at reportOnStderr instead.
void sendReportsToStderr(PlugMainFunc entry) {
    // The module is found from the entry address without raising its reference count, and its PE
    // headers are walked to the import directory.
    HMODULE module = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(entry), &module);
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array ends with an entry whose Name is 0. Only user32.dll is examined, and
    // its name is compared case-insensitively.
    for (auto* dll =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "user32.dll") != 0) continue;
        // OriginalFirstThunk lists the imported names and FirstThunk the bound addresses, in the
        // same order, so both are stepped together. Imports by ordinal carry no name and are
        // passed over.
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* import =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(import->Name), "MessageBoxA") != 0)
                continue;
            DWORD protection;
            // The import slot is made writable for the single write, then its previous protection
            // is put back.
            VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&reportOnStderr);
            VirtualProtect(slot, sizeof *slot, protection, &protection);
            return;
        }
    }
    // Reached only when no user32.dll entry is named MessageBoxA, since the first patched slot
    // returns.
    throw std::runtime_error("the library imports no MessageBoxA");
}
#endif

}  // namespace

Library::Library(Build build) : Host(fileName(build)) {
#ifdef _WIN32
    // The patch is applied here, before the library can be called and report anything.
    sendReportsToStderr(entry());
#endif
    if (build == Build::Faultable) {
        // Left null in the shipped build.
        control_ = allocControl();
        if (control_ == nullptr)
            throw std::runtime_error("no allocator control in " + fileName(build));
    }
}

}  // namespace validator
