#include <cstring>

#include "frame_slots.h"
#include "framework.h"
#include "mix.h"
#include "param_values.h"
#include "platform.h"

namespace {

constexpr char kNotReady[] =
    "pPlugObj->fMultiReady is false, setup for processing hasn't been done.";
constexpr char kMultiCaption[] = "Vyr_Multi";

// Input slot 0 and output slot 0 get buffers of the instance's format and every other slot is
// emptied. The host's frames are not copied through them: the effect reads the host's input and
// the final mix writes the host's output, which gives the same bytes with two frame copies
// fewer. The input slot takes a copy only when the host's two frames overlap without being one
// buffer (runFrame).
bool fillOwnSlots(PlugObj& obj) {
    const VideoInfoStruct& format = obj.fVideoInfo;
    const auto bpp = static_cast<std::uint32_t>(bytesPerPixel(format));
    MultiFrameStruct& multi = *obj.fMulti;
    multi.numInputs = 1;
    const bool inputFilled =
        fillFrameSlot(*multi.inputs[0], nullptr, format.frameWidth, format.frameHeight, bpp);
    for (int i = 1; i < kMaxFrameSlots; ++i) releaseFrameSlot(*multi.inputs[i]);
    if (!inputFilled) return false;
    multi.numOutputs = 1;
    const bool outputFilled =
        fillFrameSlot(*multi.outputs[0], nullptr, format.frameWidth, format.frameHeight, bpp);
    for (int i = 1; i < kMaxFrameSlots; ++i) releaseFrameSlot(*multi.outputs[i]);
    return outputFilled;
}

bool holdsFrame(const FrameSlotStruct* slot) {
    return slot != nullptr && slot->data != nullptr;
}

// A count beyond the record's sixteen slots means the host built the record wrong.
bool validSlotCount(std::uint32_t count) {
    return count >= 1 && count <= static_cast<std::uint32_t>(kMaxFrameSlots);
}

// A record the effect can run on without reading or writing beyond a buffer: both frames of
// the instance's size, pixels of 3 or 4 bytes that fit fProcessed, and the same on both sides.
bool matchesInstance(const PlugObj& obj, const FrameSlotStruct& input,
                     const FrameSlotStruct& output) {
    const VideoInfoStruct& format = obj.fVideoInfo;
    const std::uint32_t bpp = input.bytesPerPixel;
    const bool sameSize = input.width == format.frameWidth && input.height == format.frameHeight &&
                          output.width == format.frameWidth && output.height == format.frameHeight;
    const bool pixelsFit = (bpp == 3 || bpp == 4) &&
                           bpp <= static_cast<std::uint32_t>(bytesPerPixel(format)) &&
                           output.bytesPerPixel == bpp;
    return sameSize && pixelsFit;
}

FFWord refuseMulti(const char* text) {
    showMessage(kMultiCaption, text);
    return FF_FAIL;
}

// The effect from `source` into fProcessed, then the final mix into `output`. The mix writes
// each byte after reading the same byte of `source`, so the two may be one buffer.
void renderAndMix(PlugObj& obj, const std::uint8_t* source, std::uint8_t* output,
                  std::int32_t bytesPerPixel) {
    const VideoInfoStruct& format = obj.fVideoInfo;
    const FrameJob job{source, output, static_cast<std::int32_t>(format.frameWidth),
                       static_cast<std::int32_t>(format.frameHeight), bytesPerPixel};
    const std::uint8_t* processed = thePlugin.effect->render(obj, job);
    mixFxAmount(job.output, job.source, processed, job.width, job.height, job.bytesPerPixel,
                fxAmount(obj, numParams()));
}

// Processes the host's frame `input` into its frame `output`, both of the instance's format.
// Frames that overlap without being one buffer would be overwritten while still read, so the
// input is then read from its copy in the instance's input slot.
void runFrame(PlugObj& obj, const void* input, void* output) {
    const std::size_t bytes = frameBytes(obj.fVideoInfo);
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    const auto begin = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const bool overlapping =
        in != out && begin(in) < begin(out) + bytes && begin(out) < begin(in) + bytes;
    if (overlapping) {
        void* copy = obj.fMulti->inputs[0]->data;
        std::memcpy(copy, in, bytes);
        in = static_cast<const std::uint8_t*>(copy);
    }
    renderAndMix(obj, in, out, bytesPerPixel(obj.fVideoInfo));
}

}  // namespace

FFWord processFrame(PlugObj& obj, void* frame) {
    if (!obj.fMultiReady) {
        showMessage("processFrame Error", kNotReady);
        return FF_FAIL;
    }
    if (frame == nullptr) return FF_FAIL;
    clampParams(obj);
    if (!fillOwnSlots(obj)) return FF_FAIL;
    runFrame(obj, frame, frame);
    return FF_SUCCESS;
}

FFWord processFrameCopy(PlugObj& obj, const ProcessFrameCopyStruct* record) {
    if (!obj.fMultiReady) {
        showMessage("processFrameCopy Error", kNotReady);
        return FF_FAIL;
    }
    if (record == nullptr || record->numInputFrames == 0) return FF_FAIL;
    if (record->ppInputFrames == nullptr || record->ppInputFrames[0] == nullptr ||
        record->pOutputFrame == nullptr) {
        return FF_FAIL;
    }
    clampParams(obj);
    if (!fillOwnSlots(obj)) return FF_FAIL;
    runFrame(obj, record->ppInputFrames[0], record->pOutputFrame);
    return FF_SUCCESS;
}

// The handler reads a host's record in place and never copies it into fMulti, so fMulti
// describes the instance's own record before, during and after every call.
FFWord processMulti(PlugObj& obj, const MultiFrameStruct* record) {
    clampParams(obj);
    if (!obj.fMultiReady) return refuseMulti("Error: fMultiReady == false");
    if (obj.fMulti == nullptr) return refuseMulti("Error: fMulti == NULL");
    if (record == nullptr) return refuseMulti("Error: pFrameData == NULL");
    const FrameSlotStruct* input = record->inputs[0];
    const FrameSlotStruct* output = record->outputs[0];
    if (!validSlotCount(record->numInputs) || !validSlotCount(record->numOutputs) ||
        !holdsFrame(input) || !holdsFrame(output)) {
        return refuseMulti("Error: No valid input data present");
    }
    if (!matchesInstance(obj, *input, *output)) {
        return refuseMulti("Error: Frame format does not match the instance");
    }
    renderAndMix(obj, static_cast<const std::uint8_t*>(input->data),
                 static_cast<std::uint8_t*>(output->data),
                 static_cast<std::int32_t>(input->bytesPerPixel));
    return FF_SUCCESS;
}
