/*
 * Wraps malloc, calloc and free, asking for one byte when zero are requested.
 */
#include "alloc.h"

#include <cstdlib>

void* allocateBytes(std::size_t bytes, bool zeroed) noexcept {
    const std::size_t size = bytes == 0 ? 1 : bytes;
    return zeroed ? std::calloc(1, size) : std::malloc(size);
}

void releaseBytes(void* block) noexcept {
    std::free(block);
}
