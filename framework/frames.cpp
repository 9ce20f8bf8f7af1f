#include <cstring>

#include "fixed_point.h"
#include "frame_slots.h"
#include "framework.h"
#include "mix.h"
#include "platform.h"

namespace {

constexpr char kNotReady[] =
    "pPlugObj->fMultiReady is false, setup for processing hasn't been done.";
constexpr char kMultiCaption[] = "Vyr_Multi";

// Input slot 0 gets the call's input frame and output slot 0 a buffer of the same format; every
// other slot is emptied. The output slot's pixels are not copied in: the final mix writes every
// byte of it before anything reads it.
bool fillOwnSlots(PlugObj& obj, const void* input) {
    const VideoInfoStruct& format = obj.fVideoInfo;
    const auto bpp = static_cast<std::uint32_t>(bytesPerPixel(format));
    MultiFrameStruct& multi = *obj.fMulti;
    multi.numInputs = 1;
    const bool inputFilled =
        fillFrameSlot(*multi.inputs[0], input, format.frameWidth, format.frameHeight, bpp);
    for (int i = 1; i < kMaxFrameSlots; ++i) releaseFrameSlot(*multi.inputs[i]);
    if (!inputFilled) return false;
    multi.numOutputs = 1;
    const bool outputFilled =
        fillFrameSlot(*multi.outputs[0], nullptr, format.frameWidth, format.frameHeight, bpp);
    for (int i = 1; i < kMaxFrameSlots; ++i) releaseFrameSlot(*multi.outputs[i]);
    return outputFilled;
}

// Copies output slot 0 into the host's frame, or zeros when the slot holds no buffer.
void deliverOutput(const PlugObj& obj, void* frame) {
    const std::size_t bytes = frameBytes(obj.fVideoInfo);
    const void* result = obj.fMulti->outputs[0]->data;
    if (result != nullptr) {
        std::memcpy(frame, result, bytes);
    } else {
        std::memset(frame, 0, bytes);
    }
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

}  // namespace

FFWord processFrame(PlugObj& obj, void* frame) {
    if (!obj.fMultiReady) {
        showMessage("processFrame Error", kNotReady);
        return FF_FAIL;
    }
    if (frame == nullptr) return FF_FAIL;
    clampParams(obj);
    if (!fillOwnSlots(obj, frame)) return FF_FAIL;
    const FFWord result = processMulti(obj, obj.fMulti);
    if (result != FF_SUCCESS) return result;
    deliverOutput(obj, frame);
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
    if (!fillOwnSlots(obj, record->ppInputFrames[0])) return FF_FAIL;
    const FFWord result = processMulti(obj, obj.fMulti);
    if (result == FF_SUCCESS && obj.fMulti->outputs[0]->data != nullptr) {
        deliverOutput(obj, record->pOutputFrame);
        return FF_SUCCESS;
    }
    std::memset(record->pOutputFrame, 0, frameBytes(obj.fVideoInfo));
    return result;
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
    const FrameJob job{static_cast<const std::uint8_t*>(input->data),
                       static_cast<std::uint8_t*>(output->data),
                       static_cast<std::int32_t>(obj.fVideoInfo.frameWidth),
                       static_cast<std::int32_t>(obj.fVideoInfo.frameHeight),
                       static_cast<std::int32_t>(input->bytesPerPixel)};
    const std::uint8_t* processed = thePlugin.effect->render(obj, job);
    mixFxAmount(job.output, job.source, processed, job.width, job.height, job.bytesPerPixel,
                fxAmount(obj, numParams()));
    return FF_SUCCESS;
}
