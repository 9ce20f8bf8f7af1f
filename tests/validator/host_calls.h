// What a hostile host hands a plug-in, built so damage shows: every host buffer sits between
// guard bytes, and each processing road reports whether the host's frames and records came
// back intact. No test framework here: the GoogleTest suites, the fuzz targets and the
// valgrind driver all use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "freeframe.h"
#include "host_session.h"

namespace validator {

// A host buffer with guard bytes on both sides; the plug-in must never touch them.
class Guarded {
  public:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kGuardByte = 0xA5;

    explicit Guarded(std::size_t bytes, std::uint8_t fill = 0)
        : Guarded(std::vector<std::uint8_t>(bytes, fill)) {}
    Guarded(std::span<const std::uint8_t> contents) : bytes_(contents.size()) {
        storage_.assign(kGuard, kGuardByte);
        storage_.insert(storage_.end(), contents.begin(), contents.end());
        storage_.insert(storage_.end(), kGuard, kGuardByte);
    }

    std::uint8_t* data() { return storage_.data() + kGuard; }
    const std::uint8_t* data() const { return storage_.data() + kGuard; }
    std::size_t size() const { return bytes_; }
    std::span<const std::uint8_t> bytes() const { return {data(), bytes_}; }
    std::vector<std::uint8_t> contents() const { return {data(), data() + bytes_}; }
    bool intact() const {
        const auto isGuard = [](std::uint8_t byte) { return byte == kGuardByte; };
        return std::all_of(storage_.begin(), storage_.begin() + kGuard, isGuard) &&
               std::all_of(storage_.end() - kGuard, storage_.end(), isGuard);
    }
    bool holds(std::span<const std::uint8_t> expected) const {
        return std::equal(expected.begin(), expected.end(), data(), data() + bytes_);
    }

  private:
    std::vector<std::uint8_t> storage_;
    std::size_t bytes_;
};

// A host-owned code-16 record with one input and one output slot, both in guarded memory.
struct GuardedRecord {
    Guarded inputSlot{sizeof(FrameSlotStruct)};
    Guarded outputSlot{sizeof(FrameSlotStruct)};
    Guarded record{sizeof(MultiFrameStruct)};

    GuardedRecord(void* input, void* output, std::uint32_t width, std::uint32_t height,
                  std::uint32_t bpp) {
        slot(inputSlot) = frameSlot(input, width, height, bpp);
        slot(outputSlot) = frameSlot(output, width, height, bpp);
        linkSlots(multi(), &slot(inputSlot), &slot(outputSlot));
    }
    GuardedRecord(const GuardedRecord&) = delete;
    GuardedRecord& operator=(const GuardedRecord&) = delete;

    static FrameSlotStruct& slot(Guarded& buffer) {
        return *reinterpret_cast<FrameSlotStruct*>(buffer.data());
    }
    MultiFrameStruct& multi() { return *reinterpret_cast<MultiFrameStruct*>(record.data()); }
    FrameSlotStruct& input() { return slot(inputSlot); }
    FrameSlotStruct& output() { return slot(outputSlot); }
    FFWord address() { return reinterpret_cast<FFWord>(record.data()); }

    // The record's three blocks, byte for byte, to compare before and after a call.
    std::vector<std::uint8_t> snapshot() const {
        std::vector<std::uint8_t> all = record.contents();
        for (const Guarded* part : {&inputSlot, &outputSlot}) {
            all.insert(all.end(), part->bytes().begin(), part->bytes().end());
        }
        return all;
    }
    bool intact() const { return record.intact() && inputSlot.intact() && outputSlot.intact(); }
};

struct RoadOutcome {
    FFWord result = FF_FAIL;
    std::vector<std::uint8_t> output;  // the frame the host holds afterwards
    bool guardsIntact = false;         // no byte around any host buffer changed
    bool inputIntact = false;          // input frame and host records as they were
};

// One frame through one road: the input frame goes in, the host's view of the output comes
// back. `output` starts as the host's output frame (the in-place road ignores it); plugMain
// is the entry of whichever library is under test.
template <class PlugMain>
RoadOutcome runRoad(PlugMain&& plugMain, FFWord instance, Road road, const FrameFormat& format,
                    std::span<const std::uint8_t> input, std::span<const std::uint8_t> output) {
    RoadOutcome outcome;
    Guarded in(input);
    Guarded out(output);
    if (road == Road::inPlace) {
        outcome.result = plugMain(FF_PROCESSFRAME, reinterpret_cast<FFWord>(in.data()), instance);
        outcome.output = in.contents();
        outcome.guardsIntact = in.intact();
        outcome.inputIntact = true;
        return outcome;
    }
    bool recordIntact = true;
    if (road == Road::copy) {
        Guarded inputs(sizeof(void*));
        *reinterpret_cast<void**>(inputs.data()) = in.data();
        Guarded record(sizeof(ProcessFrameCopyStruct));
        auto& copy = *reinterpret_cast<ProcessFrameCopyStruct*>(record.data());
        copy = {1, reinterpret_cast<void**>(inputs.data()), out.data()};
        const std::vector<std::uint8_t> before = record.contents();
        const std::vector<std::uint8_t> inputsBefore = inputs.contents();
        outcome.result =
            plugMain(FF_PROCESSFRAMECOPY, reinterpret_cast<FFWord>(record.data()), instance);
        recordIntact = record.holds(before) && inputs.holds(inputsBefore);
        outcome.guardsIntact = record.intact() && inputs.intact();
    } else {
        GuardedRecord record(in.data(), out.data(), format.width, format.height,
                             format.bytesPerPixel());
        const std::vector<std::uint8_t> before = record.snapshot();
        outcome.result = plugMain(FF_PROCESSMULTI, record.address(), instance);
        recordIntact = record.snapshot() == before;
        outcome.guardsIntact = record.intact();
    }
    outcome.output = out.contents();
    outcome.guardsIntact = outcome.guardsIntact && in.intact() && out.intact();
    outcome.inputIntact = recordIntact && in.holds(input);
    return outcome;
}

}  // namespace validator
