#include <array>

#include "framework.h"

namespace {

// The same 22 answers in every plug-in: 24- and 32-bit video, processFrameCopy, exactly one
// input frame, no preference between copying and in place.
constexpr std::array<std::uint32_t, 22> kCapabilities = {
    0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 3, 1, 2, 65535, 65535, 65535, 65535};

}  // namespace

// The records are constants, so concurrent callers race on nothing.
FFWord getInfo() {
    return reinterpret_cast<FFWord>(&thePlugin.info);
}

FFWord getExtendedInfo() {
    return reinterpret_cast<FFWord>(&thePlugin.extendedInfo);
}

FFWord getPluginCaps(std::uint32_t index) {
    return index < kCapabilities.size() ? kCapabilities[index] : 0;
}
