/*
 * Counts allocation calls and live blocks in one shared AllocControl, and returns null for the
 * call numbered failAt, or for it and every later call when failLater is set. A spin lock on busy
 * serializes allocateBytes and releaseBytes, and vyrTestAllocControl hands out the record under a
 * C name.
 */
#include "failing_alloc.h"

#include <atomic>
#include <cstdlib>

#include "alloc.h"

namespace {
constinit AllocControl control{};
std::atomic_flag busy;

struct Lock {
    Lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Lock() { busy.clear(std::memory_order_release); }
};
}  // namespace

// Exported next to plugMain, which on Windows the .def file names alone.
#ifdef _WIN32
#define VYR_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define VYR_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VYR_TEST_EXPORT AllocControl* vyrTestAllocControl() {
    return &control;
}

void* allocateBytes(std::size_t bytes, bool zeroed) noexcept {
    Lock lock;
    const std::int64_t call = ++control.calls;
    // With failAt 3 and failLater false only the third call fails; with failLater set the third
    // and every later one fail.
    const bool fail = control.failAt != 0 &&
                      (call == control.failAt || (control.failLater && call > control.failAt));
    if (fail) return nullptr;
    const std::size_t size = bytes == 0 ? 1 : bytes;
    void* block = zeroed ? std::calloc(1, size) : std::malloc(size);
    if (block != nullptr) ++control.live;
    return block;
}

void releaseBytes(void* block) noexcept {
    if (block == nullptr) return;
    Lock lock;
    --control.live;
    std::free(block);
}
