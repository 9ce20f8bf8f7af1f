// The allocator that test builds link in place of the plug-ins' own: it counts live blocks and
// can fail a chosen allocation, or every one from it on.
#pragma once

#include <cstdint>

struct AllocControl {
    std::int64_t calls;   // allocations asked for so far
    std::int64_t live;    // blocks handed out and not yet released
    std::int64_t failAt;  // the call number that fails (1-based); 0 fails nothing
    bool failLater;       // also fail every call after failAt
};

using AllocControlFunc = AllocControl* (*)();
inline constexpr char kAllocControlSymbol[] = "vyrTestAllocControl";

// The allocator's control, in a program or library linked with it.
extern "C" AllocControl* vyrTestAllocControl();
