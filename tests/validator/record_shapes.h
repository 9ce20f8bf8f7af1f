// Code-16 records a host might get wrong, with the report each is refused with, each built in
// guarded memory sized for what its slots claim, so a plug-in that believes a slot over its
// instance reads or writes past a buffer.
#pragma once

#include <vector>

#include "host_calls.h"

namespace validator {

struct SlotShape {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bpp;
    bool nullSlot = false;
    bool nullData = false;
};

// What the plug-in reports, after its caption, when it refuses a record.
inline constexpr char kNoValidInput[] = "Error: No valid input data present";
inline constexpr char kFormatMismatch[] = "Error: Frame format does not match the instance";

struct RecordShape {
    const char* name;
    bool valid;  // the plug-in must process it; every other shape answers FF_FAIL
    std::uint32_t numInputs;
    std::uint32_t numOutputs;
    SlotShape input;
    SlotShape output;
    const char* refusal = nullptr;  // the report of a shape that is not valid
};

// Every shape, for an instance of `format`: the well-formed ones first.
inline std::vector<RecordShape> recordShapes(const FrameFormat& format) {
    const std::uint32_t w = format.width;
    const std::uint32_t h = format.height;
    const std::uint32_t bpp = format.bytesPerPixel();
    const SlotShape same{w, h, bpp};
    const auto pixels = [&](std::uint32_t size) { return SlotShape{w, h, size}; };
    std::vector<RecordShape> shapes = {
        {"well formed", true, 1, 1, same, same},
        {"two inputs claimed, one read", true, 2, 1, same, same},
        {"16 inputs", true, 16, 1, same, same},
        {"16 outputs", true, 1, 16, same, same},
        {"no inputs", false, 0, 1, same, same, kNoValidInput},
        {"no outputs", false, 1, 0, same, same, kNoValidInput},
        {"17 inputs", false, 17, 1, same, same, kNoValidInput},
        {"17 outputs", false, 1, 17, same, same, kNoValidInput},
        {"null input slot", false, 1, 1, {w, h, bpp, true}, same, kNoValidInput},
        {"null output slot", false, 1, 1, same, {w, h, bpp, true}, kNoValidInput},
        {"null input data", false, 1, 1, {w, h, bpp, false, true}, same, kNoValidInput},
        {"null output data", false, 1, 1, same, {w, h, bpp, false, true}, kNoValidInput},
        {"narrower input", false, 1, 1, {w - 1, h, bpp}, same, kFormatMismatch},
        {"wider input", false, 1, 1, {w + 1, h, bpp}, same, kFormatMismatch},
        {"shorter output", false, 1, 1, same, {w, h - 1, bpp}, kFormatMismatch},
        {"taller output", false, 1, 1, same, {w, h + 1, bpp}, kFormatMismatch},
        {"zero-sized frames", false, 1, 1, {0, 0, bpp}, {0, 0, bpp}, kFormatMismatch},
        {"0-byte pixels", false, 1, 1, pixels(0), pixels(0), kFormatMismatch},
        {"1-byte pixels", false, 1, 1, pixels(1), pixels(1), kFormatMismatch},
        {"2-byte pixels", false, 1, 1, pixels(2), pixels(2), kFormatMismatch},
        {"5-byte pixels", false, 1, 1, pixels(5), pixels(5), kFormatMismatch},
        {"pixels larger than the instance's", false, 1, 1, pixels(bpp + 1), pixels(bpp + 1),
         kFormatMismatch},
        {"output pixel size differs", false, 1, 1, same, pixels(bpp == 3 ? 4 : 3), kFormatMismatch},
    };
    if (bpp == 4)
        shapes.insert(shapes.begin() + 1, {"3-byte pixels", true, 1, 1, pixels(3), pixels(3)});
    return shapes;
}

// A record of one shape in guarded memory, with frames of the sizes its slots claim.
class ShapedRecord {
  public:
    ShapedRecord(const RecordShape& shape, std::uint32_t seed)
        : input_(frameFor(shape.input, seed)),
          output_(frameFor(shape.output, seed + 1)),
          record_(input_.data(), output_.data(), 0, 0, 0) {
        describe(record_.input(), shape.input, input_);
        describe(record_.output(), shape.output, output_);
        MultiFrameStruct& multi = record_.multi();
        multi.numInputs = shape.numInputs;
        multi.numOutputs = shape.numOutputs;
        if (shape.input.nullSlot) multi.inputs[0] = nullptr;
        if (shape.output.nullSlot) multi.outputs[0] = nullptr;
        before_ = snapshot();
        outputBefore_ = output_.contents();
    }

    FFWord address() { return record_.address(); }
    const Guarded& output() const { return output_; }
    const std::vector<std::uint8_t>& outputBefore() const { return outputBefore_; }
    // Record, slots and input frame byte-identical, and every guard in place.
    bool hostRecordIntact() const { return snapshot() == before_; }
    bool guardsIntact() const { return record_.intact() && input_.intact() && output_.intact(); }

  private:
    static Guarded frameFor(const SlotShape& slot, std::uint32_t seed) {
        return Guarded(seededFrame(std::size_t{slot.width} * slot.height * slot.bpp, seed));
    }
    static void describe(FrameSlotStruct& slot, const SlotShape& shape, Guarded& frame) {
        slot = {SLOT_KIND_FRAME,
                shape.bpp,
                shape.nullData ? nullptr : frame.data(),
                shape.width,
                shape.height,
                nullptr,
                0,
                0};
    }
    std::vector<std::uint8_t> snapshot() const {
        std::vector<std::uint8_t> all = record_.snapshot();
        all.insert(all.end(), input_.bytes().begin(), input_.bytes().end());
        return all;
    }

    Guarded input_;
    Guarded output_;
    GuardedRecord record_;
    std::vector<std::uint8_t> before_;
    std::vector<std::uint8_t> outputBefore_;
};

}  // namespace validator
