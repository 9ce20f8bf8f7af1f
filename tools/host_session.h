// What a host does with a loaded plug-in library beyond single calls: frame formats, the three
// processing roads and the records they take, instances that go away with their owner, and
// reproducible frames. Shared by ffhost, the tests and the benchmarks, so all of them hand
// frames over the same way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin_loader.h"

inline std::uint32_t bytesPerPixelOf(std::uint32_t depth) {
    return depth == FF_DEPTH_32 ? 4 : 3;
}

struct FrameFormat {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;  // FF_DEPTH_24 or FF_DEPTH_32

    std::uint32_t bytesPerPixel() const { return bytesPerPixelOf(depth); }
    std::size_t frameBytes() const { return std::size_t{width} * height * bytesPerPixel(); }
};

template <class T>
FFWord addressOf(T* pointer) {
    return reinterpret_cast<FFWord>(pointer);
}
inline FFWord floatWord(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
inline float wordFloat(FFWord word) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(word));
}

// processFrame in place, processFrameCopy into a second frame, or code 16 on a host record.
enum class Road { inPlace, copy, multi };
inline constexpr Road kRoads[] = {Road::inPlace, Road::copy, Road::multi};
const char* roadName(Road road);

FrameSlotStruct frameSlot(void* pixels, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bytesPerPixel);
// Makes record one input slot and one output slot long.
void linkSlots(MultiFrameStruct& record, FrameSlotStruct* input, FrameSlotStruct* output);

// A host-owned code-16 record with one input and one output slot. Not copyable: the record
// points at the slots beside it.
struct MultiFrameRecord {
    FrameSlotStruct input;
    FrameSlotStruct output;
    MultiFrameStruct record{};

    MultiFrameRecord(void* in, void* out, std::uint32_t width, std::uint32_t height,
                     std::uint32_t bytesPerPixel);
    MultiFrameRecord(const MultiFrameRecord&) = delete;
    MultiFrameRecord& operator=(const MultiFrameRecord&) = delete;

    FFWord address() { return addressOf(&record); }
};

FFWord processFrameCopy(const PluginLibrary& library, FFWord instance, void* input, void* output);
// One frame of `format` through `road`: in place on input, or from input into output.
FFWord processThrough(const PluginLibrary& library, FFWord instance, Road road,
                      const FrameFormat& format, void* input, void* output);

// One instance of a library, deinstantiated with its owner. A refused instantiate leaves it
// not live, and every call on it answers FF_FAIL.
class PluginInstance {
  public:
    PluginInstance(const PluginLibrary& library, const FrameFormat& format);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool live() const { return handle_ != FF_FAIL; }
    FFWord setParameter(std::uint32_t index, std::uint32_t valueBits) const;
    FFWord process(Road road, void* input, void* output) const;

  private:
    const PluginLibrary& library_;
    FrameFormat format_;
    FFWord handle_;
};

// Frames leaning to 0x00 and 0xFF with everything between, reproducible from the seed.
std::vector<std::uint8_t> seededFrame(std::size_t bytes, std::uint32_t seed);
