// A test's view of a plug-in library: loads it through the project's loader and wraps the
// plugMain calls a host makes, so tests read as host sessions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "host_session.h"
#include "plugin_loader.h"

// The thirteen plug-ins are in the plug-in folder; test builds (the fixture, the
// <Name>_faultable copies) in a folder of their own.
inline std::string pluginPath(const std::string& name) {
    const bool testBuild = name == "VyrFixture" || name.ends_with("_faultable");
    return std::string(testBuild ? VYR_TEST_PLUGIN_DIR : VYR_PLUGIN_DIR) + "/" + name +
           VYR_PLUGIN_SUFFIX;
}

// The plug-in that a CTest run once per plug-in is about, named by VYR_PLUGIN.
std::string pluginUnderTest();

class Host {
  public:
    explicit Host(const std::string& name) {
        std::string error;
        auto opened = PluginLibrary::open(pluginPath(name), error);
        if (!opened) throw std::runtime_error(error);
        library_.emplace(std::move(*opened));
    }

    FFWord call(std::uint32_t code, FFWord param = 0, FFWord instance = 0) const {
        return library_->call(code, param, instance);
    }
    const PluginLibrary& library() const { return *library_; }
    // The failing allocator's counters and switch, in a build linked with it; null otherwise.
    AllocControl* allocControl() const;

    FFWord instantiate(const FrameFormat& format) const {
        VideoInfoStruct video{format.width, format.height, format.depth, 0};
        return call(FF_INSTANTIATE, addressOf(&video));
    }
    FFWord instantiate(std::uint32_t width, std::uint32_t height, std::uint32_t bitDepth) const {
        return instantiate(FrameFormat{width, height, bitDepth});
    }
    FFWord setParameter(FFWord instance, std::uint32_t index, float value) const {
        SetParameterStruct record{index, floatWord(value)};
        return call(FF_SETPARAMETER, addressOf(&record), instance);
    }
    float parameter(FFWord instance, std::uint32_t index) const {
        return wordFloat(call(FF_GETPARAMETER, index, instance));
    }
    // The whole 16-byte display field.
    std::string displayField(FFWord instance, std::uint32_t index) const {
        const FFWord address = call(FF_GETPARAMETERDISPLAY, index, instance);
        if (address == FF_FAIL) return {};
        return std::string(reinterpret_cast<const char*>(address), 16);
    }
    FFWord processFrame(FFWord instance, std::vector<std::uint8_t>& frame) const {
        return call(FF_PROCESSFRAME, addressOf(frame.data()), instance);
    }
    FFWord processFrameCopy(FFWord instance, std::vector<std::uint8_t>& input,
                            std::vector<std::uint8_t>& output) const {
        return ::processFrameCopy(*library_, instance, input.data(), output.data());
    }
    // One frame through `road`, on a copy of input: output starts as the host's output frame
    // and ends as the frame the host holds afterwards, whichever the road.
    FFWord process(FFWord instance, Road road, const FrameFormat& format,
                   std::vector<std::uint8_t> input, std::vector<std::uint8_t>& output) const {
        const FFWord result =
            processThrough(*library_, instance, road, format, input.data(), output.data());
        if (road == Road::inPlace) output = std::move(input);
        return result;
    }

  private:
    std::optional<PluginLibrary> library_;
};
