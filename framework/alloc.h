// The one allocation function of the plug-ins: every buffer, table and record comes from here,
// so a test build can swap in a version that fails on demand. Nothing here throws.
#pragma once

#include <cstddef>

// A block of at least `bytes` bytes (zero bytes still give a valid block), zero-filled when
// asked; null when memory is exhausted.
void* allocateBytes(std::size_t bytes, bool zeroed) noexcept;
void releaseBytes(void* block) noexcept;

template <class T>
T* allocateArray(std::size_t count, bool zeroed = false) noexcept {
    return static_cast<T*>(allocateBytes(count * sizeof(T), zeroed));
}
