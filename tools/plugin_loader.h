// Loads a plug-in library the way a FreeFrame host does and calls its plugMain. Shared by the
// test host, the black-box tests and the benchmarks, so all of them see the same boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "freeframe.h"

class PluginLibrary {
  public:
    // Loads the library and resolves plugMain; on failure returns nullopt and sets error to one
    // line naming the path and the system's reason. A path without a directory part means the
    // file in the working directory, never a search of the system's library paths.
    static std::optional<PluginLibrary> open(const std::string& path, std::string& error);

    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    // plugMain itself: the raw word it returns, FF_FAIL included.
    FFWord call(std::uint32_t code, FFWord param = 0, FFWord instance = 0) const;
    PlugMainFunc entry() const { return plugMain_; }
    // Another symbol the library exports, for builds that export more than plugMain; null
    // when it has none of that name.
    void* symbol(const char* name) const;

    // The conveniences below read the global calls; a failing call gives the stated fallback.
    const PlugInfoStruct* info() const;                  // null on failure
    const PlugExtendedInfoStruct* extendedInfo() const;  // null on failure
    std::uint32_t numParameters() const;                 // 0 on failure
    // The name up to its first zero byte, at most 16 characters; empty on failure.
    std::string parameterName(std::uint32_t index) const;
    // The default's float bits; FF_FAIL's low 32 bits read as a NaN.
    float parameterDefault(std::uint32_t index) const;
    FFWord capability(std::uint32_t index) const;

  private:
    PluginLibrary(void* handle, PlugMainFunc plugMain) : handle_(handle), plugMain_(plugMain) {}

    void* handle_;  // the dlopen handle or HMODULE; null once moved from
    PlugMainFunc plugMain_;
};
