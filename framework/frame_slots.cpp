/*
 * Derives frame byte sizes from a video format and manages the slots of an instance's multi-frame
 * record. createFrameSlots allocates the record and then each input and output slot, zeroed and
 * marked empty, and freeFrameSlots releases each slot's buffers, then the slots, then the record.
 * fillFrameSlot keeps a slot's buffer while its dimensions and pixel size are unchanged and
 * otherwise releases it and allocates anew. releaseFrameSlot frees the buffers and resets every
 * field.
 */
#include "frame_slots.h"

#include <cstring>

#include "alloc.h"

namespace {

std::size_t slotBytes(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
    return std::size_t{width} * height * bytesPerPixel;
}

}  // namespace

int bytesPerPixel(const VideoInfoStruct& format) {
    switch (format.bitDepth) {
        case FF_DEPTH_32:
            return 4;
        case FF_DEPTH_24:
            return 3;
        default:
            return 2;
    }
}

std::size_t frameBytes(const VideoInfoStruct& format) {
    return std::size_t{format.frameWidth} * format.frameHeight *
           static_cast<std::size_t>(bytesPerPixel(format));
}

bool createFrameSlots(PlugObj& obj) {
    // Zeroed so every slot pointer starts null; after an early failure the slots not yet made stay
    // null, and freeFrameSlots skips them.
    obj.fMulti = allocateArray<MultiFrameStruct>(1, true);
    if (obj.fMulti == nullptr) return false;
    for (int i = 0; i < kMaxFrameSlots; ++i) {
        for (FrameSlotStruct** slot : {&obj.fMulti->inputs[i], &obj.fMulti->outputs[i]}) {
            *slot = allocateArray<FrameSlotStruct>(1, true);
            if (*slot == nullptr) return false;
            (*slot)->kind = SLOT_KIND_EMPTY;
        }
    }
    return true;
}

void freeFrameSlots(PlugObj& obj) {
    if (obj.fMulti == nullptr) return;
    for (int i = 0; i < kMaxFrameSlots; ++i) {
        for (FrameSlotStruct* slot : {obj.fMulti->inputs[i], obj.fMulti->outputs[i]}) {
            if (slot == nullptr) continue;
            releaseFrameSlot(*slot);
            releaseBytes(slot);
        }
    }
    releaseBytes(obj.fMulti);
    obj.fMulti = nullptr;
}

bool fillFrameSlot(FrameSlotStruct& slot, const void* source, std::uint32_t width,
                   std::uint32_t height, std::uint32_t bytesPerPixel) {
    const std::size_t bytes = slotBytes(width, height, bytesPerPixel);
    // A slot without a buffer, or of another size or pixel width, is released before allocating;
    // an unchanged one reuses its buffer.
    if (slot.width != width || slot.height != height || slot.bytesPerPixel != bytesPerPixel ||
        slot.data == nullptr) {
        releaseFrameSlot(slot);
        slot.data = allocateBytes(bytes, false);
        if (slot.data == nullptr) return false;
    }
    slot.width = width;
    slot.height = height;
    // Only 3- or 4-byte pixels mark the slot as holding a frame; any other width leaves it sized
    // but of the empty kind.
    slot.kind = (bytesPerPixel == 3 || bytesPerPixel == 4) ? SLOT_KIND_FRAME : SLOT_KIND_EMPTY;
    slot.bytesPerPixel = bytesPerPixel;
    if (source != nullptr) std::memcpy(slot.data, source, bytes);
    slot.extraData = nullptr;
    slot.reserved0 = 0;
    slot.reserved1 = 0;
    return true;
}

void releaseFrameSlot(FrameSlotStruct& slot) {
    slot.kind = SLOT_KIND_EMPTY;
    if (slot.data != nullptr) {
        // extraData is freed on its own only when it is a separate block; when it is the same
        // block as data, freeing both would release it twice.
        if (slot.extraData != nullptr && slot.extraData != slot.data) releaseBytes(slot.extraData);
        releaseBytes(slot.data);
    }
    slot.data = nullptr;
    slot.extraData = nullptr;
    slot.width = 0;
    slot.height = 0;
    slot.bytesPerPixel = 0;
    slot.reserved0 = 0;
    slot.reserved1 = 0;
}
