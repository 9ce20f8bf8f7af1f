// The validator's view of the library under test: the shipped build through the loader, or the
// same plug-in linked with the failing allocator (`<Name>_faultable`) whose control it exports.
// VYR_PLUGIN names the plug-in; CMake adds one CTest per plug-in and suite.
#pragma once

#include <string>

#include "failing_alloc.h"
#include "host.h"
#include "host_calls.h"

namespace validator {

class Library : public Host {
  public:
    enum class Build { Shipped, Faultable };

    explicit Library(Build build = Build::Shipped);

    // plugMain itself, for the helpers that take an entry function.
    PlugMainFunc entry() const { return library().entry(); }
    // The allocator's counters and failure switch; null in the shipped build.
    AllocControl* control() const { return control_; }
    std::uint32_t numParams() const { return library().numParameters(); }

    RoadOutcome run(FFWord instance, Road road, const FrameFormat& format,
                    std::span<const std::uint8_t> input,
                    std::span<const std::uint8_t> output) const {
        return runRoad(entry(), instance, road, format, input, output);
    }
    RoadOutcome run(FFWord instance, Road road, const FrameFormat& format,
                    std::span<const std::uint8_t> input) const {
        return run(instance, road, format, input, std::vector<std::uint8_t>(input.size(), 0x5A));
    }

  private:
    AllocControl* control_ = nullptr;
};

// A parameter value somewhere in [0, 1] that differs by parameter and by frame, so frames run
// with settings other than the defaults.
inline float sweptValue(std::uint32_t parameter, std::uint32_t frame) {
    return static_cast<float>((parameter * 7 + frame * 3) % 11) / 10.0f;
}

}  // namespace validator
