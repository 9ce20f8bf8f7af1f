#include "host.h"

#include <cstdlib>

std::string pluginUnderTest() {
    const char* name = std::getenv("VYR_PLUGIN");
    if (name == nullptr || *name == '\0') throw std::runtime_error("VYR_PLUGIN names no plug-in");
    return name;
}

AllocControl* Host::allocControl() const {
    const auto control = reinterpret_cast<AllocControlFunc>(library_->symbol(kAllocControlSymbol));
    return control != nullptr ? control() : nullptr;
}
