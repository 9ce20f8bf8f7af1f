// A frei0r filter library driven through the frei0r C API: the peer the sine plug-ins are timed
// against. Only the calls a filter's frame loop needs are declared; parameters stay at the
// filter's defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class Frei0rFilter {
  public:
    // Loads the library and resolves its entry points; on failure nullopt and one line in error.
    static std::optional<Frei0rFilter> open(const std::string& path, std::string& error);

    Frei0rFilter(Frei0rFilter&& other) noexcept;
    Frei0rFilter& operator=(Frei0rFilter&&) = delete;
    Frei0rFilter(const Frei0rFilter&) = delete;
    Frei0rFilter& operator=(const Frei0rFilter&) = delete;
    ~Frei0rFilter();

    // An instance for width x height frames of packed 32-bit pixels; null on failure.
    void* construct(std::uint32_t width, std::uint32_t height) const;
    void destruct(void* instance) const;
    void update(void* instance, double time, const std::uint32_t* input,
                std::uint32_t* output) const;

  private:
    // The frei0r 1.x calls, as the API defines them.
    struct Api {
        int (*init)();
        void (*deinit)();
        void* (*construct)(unsigned int width, unsigned int height);
        void (*destruct)(void* instance);
        void (*update)(void* instance, double time, const std::uint32_t* input,
                       std::uint32_t* output);
    };
    Frei0rFilter(void* handle, const Api& api) : handle_(handle), api_(api) {}

    void* handle_;  // the dlopen handle; null once moved from
    Api api_;
};
