/*
 * Opens a plug-in shared library with the platform loader, finds its plugMain entry and wraps both
 * in a move-only PluginLibrary that closes the library when it is destroyed. Every query is one
 * call through plugMain. The helpers turn FF_FAIL into a null pointer, zero or an empty string, so
 * callers need not compare against it.
 */
#include "plugin_loader.h"

#include <algorithm>
#include <bit>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// A parameter name is read up to its first NUL within 16 bytes. A name that fills all 16 bytes
// with no NUL is kept whole.
constexpr std::size_t kParameterNameBytes = 16;

#ifdef _WIN32

std::string lastSystemError() {
    char text[512] = {};
    // FormatMessageA returns the number of characters written, or 0 on failure, which yields an
    // empty line.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, GetLastError(), 0, text, sizeof text, nullptr);
    std::string line(text, length);
    // The system's text ends in CR LF; the caller wants one line.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

void* loadLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = lastSystemError();
    return module;
}

void* findSymbol(void* handle, const char* name) {
    // Through void(*)() so the compiler accepts the change from a function pointer.
    return reinterpret_cast<void*>(
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(handle), name)));
}

PlugMainFunc findPlugMain(void* handle, std::string& error) {
    void* entry = findSymbol(handle, "plugMain");
    if (entry == nullptr) {
        error = lastSystemError();
        return nullptr;
    }
    return reinterpret_cast<PlugMainFunc>(entry);
}

void closeLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

#else

void* loadLibrary(const std::string& path, std::string& error) {
    // dlopen searches the library paths for a bare name; a host opens the file it was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // For example, "effect.so" becomes "./effect.so", while "lib/effect.so" is used as given.
    // RTLD_NOW resolves every undefined symbol at open, so a library with unresolved symbols fails
    // here rather than during a later call.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = dlerror();
    return handle;
}

void* findSymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

PlugMainFunc findPlugMain(void* handle, std::string& error) {
    // Clears any earlier error so that the dlerror below reports on this lookup. A symbol found
    // with a null value leaves no error, which is why there is fallback text.
    dlerror();
    void* entry = findSymbol(handle, "plugMain");
    if (entry == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "plugMain is null";
        return nullptr;
    }
    return reinterpret_cast<PlugMainFunc>(entry);
}

void closeLibrary(void* handle) {
    dlclose(handle);
}

#endif

}  // namespace

std::optional<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
    std::string reason;
    void* handle = loadLibrary(path, reason);
    if (handle == nullptr) {
        error = "cannot load " + path + ": " + reason;
        return std::nullopt;
    }
    // If plugMain is missing, the handle is closed before returning, so a failed open leaves
    // nothing loaded.
    PlugMainFunc plugMain = findPlugMain(handle, reason);
    if (plugMain == nullptr) {
        closeLibrary(handle);
        error = "no plugMain in " + path + ": " + reason;
        return std::nullopt;
    }
    return PluginLibrary(handle, plugMain);
}

// Setting the other handle to null keeps its destructor from closing the library this object now
// owns.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), plugMain_(other.plugMain_) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        // The library held before is closed first, so moving another library in does not leave the
        // old one loaded.
        if (handle_ != nullptr) closeLibrary(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        plugMain_ = other.plugMain_;
    }
    return *this;
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) closeLibrary(handle_);
}

FFWord PluginLibrary::call(std::uint32_t code, FFWord param, FFWord instance) const {
    return plugMain_(code, param, instance);
}

void* PluginLibrary::symbol(const char* name) const {
    return findSymbol(handle_, name);
}

const PlugInfoStruct* PluginLibrary::info() const {
    const FFWord result = call(FF_GETINFO);
    // Any other result is taken as a pointer to a struct returned by the plug-in.
    return result == FF_FAIL ? nullptr : reinterpret_cast<const PlugInfoStruct*>(result);
}

const PlugExtendedInfoStruct* PluginLibrary::extendedInfo() const {
    const FFWord result = call(FF_GETEXTENDEDINFO);
    return result == FF_FAIL ? nullptr : reinterpret_cast<const PlugExtendedInfoStruct*>(result);
}

std::uint32_t PluginLibrary::numParameters() const {
    const FFWord result = call(FF_GETNUMPARAMETERS);
    // FF_FAIL counts as zero parameters, so a loop over the count runs no times.
    return result == FF_FAIL ? 0 : static_cast<std::uint32_t>(result);
}

std::string PluginLibrary::parameterName(std::uint32_t index) const {
    const FFWord result = call(FF_GETPARAMETERNAME, index);
    // Both FF_FAIL and a null pointer give an empty name.
    if (result == FF_FAIL || result == 0) return {};
    const char* name = reinterpret_cast<const char*>(result);
    return std::string(name, std::find(name, name + kParameterNameBytes, '\0'));
}

float PluginLibrary::parameterDefault(std::uint32_t index) const {
    // Reads the low 32 bits of the returned word as a float's bit pattern, as wordFloat does.
    return std::bit_cast<float>(static_cast<std::uint32_t>(call(FF_GETPARAMETERDEFAULT, index)));
}

FFWord PluginLibrary::capability(std::uint32_t index) const {
    return call(FF_GETPLUGINCAPS, index);
}
