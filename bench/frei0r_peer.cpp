/*
 * Loads a frei0r filter with dlopen, fills an Api table from its five entry points and runs
 * f0r_init once, then forwards construct, destruct and update to those pointers. Its destructor
 * runs f0r_deinit and closes the library, so every instance it constructed must be destructed
 * before it goes.
 */
#include "frei0r_peer.h"

#include <dlfcn.h>

#include <utility>

namespace {

// False when dlsym finds no such symbol, leaving that Api member null.
template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

std::optional<Frei0rFilter> Frei0rFilter::open(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return std::nullopt;
    }
    Api api{};
    const bool complete =
        resolve(handle, "f0r_init", api.init) && resolve(handle, "f0r_deinit", api.deinit) &&
        resolve(handle, "f0r_construct", api.construct) &&
        resolve(handle, "f0r_destruct", api.destruct) && resolve(handle, "f0r_update", api.update);
    // init runs only once all five resolved; a zero from it also fails, and the handle is closed
    // so nothing stays loaded.
    if (!complete || api.init() == 0) {
        error = path + ": not a usable frei0r filter";
        dlclose(handle);
        return std::nullopt;
    }
    return Frei0rFilter(handle, api);
}

// The source is left with a null handle, so only one destructor tears the library down.
Frei0rFilter::Frei0rFilter(Frei0rFilter&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), api_(other.api_) {}

Frei0rFilter::~Frei0rFilter() {
    if (handle_ == nullptr) return;
    api_.deinit();
    dlclose(handle_);
}

void* Frei0rFilter::construct(std::uint32_t width, std::uint32_t height) const {
    return api_.construct(width, height);
}

void Frei0rFilter::destruct(void* instance) const {
    api_.destruct(instance);
}

void Frei0rFilter::update(void* instance, double time, const std::uint32_t* input,
                          std::uint32_t* output) const {
    api_.update(instance, time, input, output);
}
