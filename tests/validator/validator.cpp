#include "validator.h"

#include <dlfcn.h>

#include <cstdlib>

namespace validator {

std::string pluginUnderTest() {
    const char* name = std::getenv("VYR_PLUGIN");
    if (name == nullptr || *name == '\0') throw std::runtime_error("VYR_PLUGIN names no plug-in");
    return name;
}

std::string Library::fileName(Build build) {
    return build == Build::Faultable ? pluginUnderTest() + "_faultable" : pluginUnderTest();
}

Library::Library(Build build) : Host(fileName(build)) {
    // The loader already holds the library; RTLD_NOLOAD only finds it again.
    void* handle = dlopen(pluginPath(fileName(build)).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    entry_ = reinterpret_cast<PlugMainFunc>(dlsym(handle, "plugMain"));
    if (build == Build::Faultable) {
        auto controlFunc = reinterpret_cast<AllocControlFunc>(dlsym(handle, kAllocControlSymbol));
        if (controlFunc != nullptr) control_ = controlFunc();
    }
    dlclose(handle);
    if (entry_ == nullptr || (build == Build::Faultable && control_ == nullptr)) {
        throw std::runtime_error("missing plugMain or allocator control in " + fileName(build));
    }
}

}  // namespace validator
