// A test's view of a plug-in library: loads it through the project's loader and wraps the
// plugMain calls a host makes, so tests read as host sessions.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin_loader.h"

// The thirteen plug-ins are in the plug-in folder; test builds (the fixture, the
// <Name>_faultable copies) in a folder of their own.
inline std::string pluginPath(const std::string& name) {
    const bool testBuild = name == "VyrFixture" || name.ends_with("_faultable");
    return std::string(testBuild ? VYR_TEST_PLUGIN_DIR : VYR_PLUGIN_DIR) + "/" + name +
           VYR_PLUGIN_SUFFIX;
}

inline FFWord floatWord(float value) { return std::bit_cast<std::uint32_t>(value); }
inline float wordFloat(FFWord word) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(word));
}
template <class T>
FFWord addressOf(T* pointer) {
    return reinterpret_cast<FFWord>(pointer);
}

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

    FFWord instantiate(std::uint32_t width, std::uint32_t height, std::uint32_t bitDepth) const {
        VideoInfoStruct format{width, height, bitDepth, 0};
        return call(FF_INSTANTIATE, addressOf(&format));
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
        void* inputs[] = {input.data()};
        ProcessFrameCopyStruct record{1, inputs, output.data()};
        return call(FF_PROCESSFRAMECOPY, addressOf(&record), instance);
    }

private:
    std::optional<PluginLibrary> library_;
};

// A host-owned code-16 record with one input and one output slot.
struct HostMultiFrame {
    FrameSlotStruct input{};
    FrameSlotStruct output{};
    MultiFrameStruct record{};

    HostMultiFrame(std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
                   std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
        input = {SLOT_KIND_FRAME, bytesPerPixel, in.data(), width, height, nullptr, 0, 0};
        output = {SLOT_KIND_FRAME, bytesPerPixel, out.data(), width, height, nullptr, 0, 0};
        record.numInputs = 1;
        record.inputs[0] = &input;
        record.numOutputs = 1;
        record.outputs[0] = &output;
    }
};

// Frames leaning to 0x00 and 0xFF with everything between, reproducible from the seed.
std::vector<std::uint8_t> seededFrame(std::size_t bytes, std::uint32_t seed);
