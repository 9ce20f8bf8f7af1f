// The effect of a plug-in whose family is not built yet: the framework's head and tail around
// a pass that leaves the zero-filled processed frame as it is.
#pragma once

#include "alloc.h"
#include "framework.h"

namespace empty_pass {

inline bool createTables(PlugObj& obj) {
    obj.fSinCosTable = buildSinCosTable();
    return obj.fSinCosTable != nullptr;
}

inline void destroy(PlugObj&) {}

inline const std::uint8_t* render(PlugObj& obj, const FrameJob&) { return obj.fProcessed; }

inline constexpr Effect kEffect{sizeof(PlugObj), nullptr, nullptr, &createTables, &destroy,
                                &render};

}  // namespace empty_pass
