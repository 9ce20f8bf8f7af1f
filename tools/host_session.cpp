/*
 * Runs frames through a loaded plug-in library. A PluginInstance instantiates the plug-in for one
 * frame format, and its process call hands the frame to processThrough. processThrough picks one
 * of the three roads and builds the record that road needs on the stack, for the length of that
 * one call. roadName labels the roads, and seededFrame makes repeatable test frames.
 */
#include "host_session.h"

namespace {

// Frames here are stored top row first.
constexpr std::uint32_t kOriginTopLeft = 1;

}  // namespace

const char* roadName(Road road) {
    switch (road) {
        case Road::inPlace:
            return "processFrame";
        case Road::copy:
            return "processFrameCopy";
        case Road::multi:
            return "processMulti (code 16)";
    }
    return "?";
}

FrameSlotStruct frameSlot(void* pixels, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bytesPerPixel) {
    // Positional fill: the three members after height are set to null and zero.
    return {SLOT_KIND_FRAME, bytesPerPixel, pixels, width, height, nullptr, 0, 0};
}

// Only the two pointers are stored, so both slots must stay alive while the record is handed to a
// plug-in.
void linkSlots(MultiFrameStruct& record, FrameSlotStruct* input, FrameSlotStruct* output) {
    record.numInputs = 1;
    record.inputs[0] = input;
    record.numOutputs = 1;
    record.outputs[0] = output;
}

MultiFrameRecord::MultiFrameRecord(void* in, void* out, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t bytesPerPixel)
    : input(frameSlot(in, width, height, bytesPerPixel)),
      output(frameSlot(out, width, height, bytesPerPixel)) {
    // Members are built in declaration order, so input and output already exist here when the
    // record is pointed at them.
    linkSlots(record, &input, &output);
}

FFWord processFrameCopy(const PluginLibrary& library, FFWord instance, void* input, void* output) {
    void* inputs[] = {input};
    // The one-entry input array and the record are locals and last only for this call.
    ProcessFrameCopyStruct record{1, inputs, output};
    return library.call(FF_PROCESSFRAMECOPY, addressOf(&record), instance);
}

FFWord processThrough(const PluginLibrary& library, FFWord instance, Road road,
                      const FrameFormat& format, void* input, void* output) {
    switch (road) {
        case Road::inPlace:
            // In place passes the frame's own address as the parameter and ignores output and
            // format.
            return library.call(FF_PROCESSFRAME, addressOf(input), instance);
        case Road::copy:
            return processFrameCopy(library, instance, input, output);
        case Road::multi: {
            MultiFrameRecord multi(input, output, format.width, format.height,
                                   format.bytesPerPixel());
            return library.call(FF_PROCESSMULTI, multi.address(), instance);
        }
    }
    return FF_FAIL;
}

PluginInstance::PluginInstance(const PluginLibrary& library, const FrameFormat& format)
    : library_(library), format_(format) {
    VideoInfoStruct video{format.width, format.height, format.depth, kOriginTopLeft};
    // Whatever instantiate returns becomes the handle, so an FF_FAIL answer here is what leaves
    // the instance not live.
    handle_ = library_.call(FF_INSTANTIATE, addressOf(&video));
}

PluginInstance::~PluginInstance() {
    if (live()) library_.call(FF_DEINSTANTIATE, 0, handle_);
}

FFWord PluginInstance::setParameter(std::uint32_t index, std::uint32_t valueBits) const {
    if (!live()) return FF_FAIL;
    SetParameterStruct change{index, valueBits};
    return library_.call(FF_SETPARAMETER, addressOf(&change), handle_);
}

FFWord PluginInstance::process(Road road, void* input, void* output) const {
    if (!live()) return FF_FAIL;
    return processThrough(library_, handle_, road, format_, input, output);
}

std::vector<std::uint8_t> seededFrame(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> frame(bytes);
    // Worked case: seed 0 gives state 1, and the first step gives 1015568748. Its top byte, 60,
    // falls in the 40 to 79 band, so the first byte is 255. All of this arithmetic wraps modulo
    // 2^32.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : frame) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t pick = state >> 24;
        // A top byte below 40 gives 0 and one from 40 to 79 gives 255, each with odds of 40 in
        // 256. Every other byte takes bits 8 to 15 of the state.
        byte = pick < 40 ? 0 : pick < 80 ? 255 : static_cast<std::uint8_t>(state >> 8);
    }
    return frame;
}
