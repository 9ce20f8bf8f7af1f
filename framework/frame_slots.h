// Frame formats and frame slots: the byte sizes a video format gives, and the slots of an
// instance's own multi-frame record. The instance and processing code both build on these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin.h"

// 4 for bit depth 2, 3 for bit depth 1, 2 for anything else.
int bytesPerPixel(const VideoInfoStruct& format);
std::size_t frameBytes(const VideoInfoStruct& format);

// fMulti with every input and output slot allocated and empty. False on a failed allocation,
// with what was made left for freeFrameSlots.
bool createFrameSlots(PlugObj& obj);
// Frees fMulti, its slots and their buffers (any of them may be null).
void freeFrameSlots(PlugObj& obj);

// Copies a frame into a slot (or, for a null source, only sizes it), reallocating its buffer
// only when the format changed. False when that allocation fails; the slot is then left
// released.
bool fillFrameSlot(FrameSlotStruct& slot, const void* source, std::uint32_t width,
                   std::uint32_t height, std::uint32_t bytesPerPixel);
void releaseFrameSlot(FrameSlotStruct& slot);
