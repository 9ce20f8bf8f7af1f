/*
 * Creates and destroys instance records and keeps a registry of the live ones, so a handle from
 * the host can be checked before it is used. instantiate rejects bit depths other than 24 and 32,
 * and frames whose byte size exceeds 32 bits. It then allocates a record of the effect's
 * instanceSize and runs buildInstance's steps in a fixed order; any failing step ends in
 * freeInstance. Only a fully built record joins the registry. deInstantiate unlinks the record
 * before freeing it, so a stale or repeated handle gets FF_FAIL.
 */
#include <atomic>

#include "alloc.h"
#include "frame_slots.h"
#include "framework.h"

namespace {

// The registry of live instances: an intrusive list behind a spin lock, so checking a handle
// allocates nothing and costs a few pointer compares per call.
class LiveList {
  public:
    // obj must not already be listed: linking it at the head again would leave its old neighbours
    // pointing at it.
    void add(PlugObj* obj) {
        Guard guard(lock_);
        obj->prevLive = nullptr;
        obj->nextLive = head_;
        if (head_ != nullptr) head_->prevLive = obj;
        head_ = obj;
    }

    // Unlinks and answers true when obj is live; false (nothing changed) otherwise.
    bool remove(const PlugObj* obj) {
        Guard guard(lock_);
        PlugObj* live = find(obj);
        if (live == nullptr) return false;
        (live->prevLive != nullptr ? live->prevLive->nextLive : head_) = live->nextLive;
        if (live->nextLive != nullptr) live->nextLive->prevLive = live->prevLive;
        return true;
    }

    // The lock is dropped on return, so the answer only says obj was live at that moment.
    PlugObj* lookup(const PlugObj* obj) {
        Guard guard(lock_);
        return find(obj);
    }

  private:
    class Guard {
      public:
        explicit Guard(std::atomic_flag& flag) : flag_(flag) {
            // Test-and-test-and-set: a waiter spins on a relaxed read until the flag looks clear,
            // then retries the acquiring set. The acquire pairs with the destructor's release, so
            // the previous holder's link changes are visible.
            while (flag_.test_and_set(std::memory_order_acquire)) {
                while (flag_.test(std::memory_order_relaxed)) {
                }
            }
        }
        ~Guard() { flag_.clear(std::memory_order_release); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        std::atomic_flag& flag_;
    };

    // Compares addresses only and never reads through obj, so any handle value can be tested.
    PlugObj* find(const PlugObj* obj) const {
        for (PlugObj* live = head_; live != nullptr; live = live->nextLive) {
            if (live == obj) return live;
        }
        return nullptr;
    }

    std::atomic_flag lock_;
    PlugObj* head_ = nullptr;
};

// constinit makes the list constant-initialised, with a clear flag and a null head, before any
// call can reach it.
constinit LiveList liveInstances;

constexpr std::uint64_t kMaxFrameBytes = 0xFFFFFFFFu;

// Computed in 64 bits so the product cannot wrap. For example, 1920 x 1080 x 4 = 8,294,400 passes,
// while 65536 x 65536 x 4 = 2^34 is refused.
bool formatFits(const VideoInfoStruct& format) {
    const std::uint64_t bytes = std::uint64_t{format.frameWidth} * format.frameHeight *
                                static_cast<std::uint64_t>(bytesPerPixel(format));
    return bytes <= kMaxFrameBytes;
}

// Frees whatever the record holds; serves deInstantiate and every failed instantiate step.
void freeInstance(PlugObj* obj) {
    // The framework's own buffers go first. destroy runs while the record still exists, because it
    // reads the record's pointers. The record itself is freed last.
    releaseBytes(obj->fProcessed);
    obj->fProcessed = nullptr;
    freeFrameSlots(*obj);
    obj->fMultiReady = false;
    thePlugin.effect->destroy(*obj);
    releaseBytes(obj);
}

bool buildInstance(PlugObj& obj) {
    const Effect& effect = *thePlugin.effect;
    // A refused format fails before anything is allocated.
    if (effect.acceptsFormat != nullptr && !effect.acceptsFormat(obj.fVideoInfo)) return false;
    const std::size_t bytes = frameBytes(obj.fVideoInfo);
    obj.fProcessed = static_cast<std::uint8_t*>(allocateBytes(bytes, true));
    if (obj.fProcessed == nullptr) return false;
    if (effect.createBuffers != nullptr && !effect.createBuffers(obj, bytes)) return false;
    // Each of the numParams parameters starts at its table default.
    for (int i = 0; i < numParams(); ++i) obj.fParams[i].value = thePlugin.params[i].defaultValue;
    if (!createFrameSlots(obj)) return false;
    // Set only once the frame slots exist; freeInstance clears it again.
    obj.fMultiReady = true;
    return effect.createTables(obj);
}

}  // namespace

FFWord instantiate(const VideoInfoStruct* format) {
    if (format == nullptr) return FF_FAIL;
    if (format->bitDepth != FF_DEPTH_24 && format->bitDepth != FF_DEPTH_32) return FF_FAIL;
    if (!formatFits(*format)) return FF_FAIL;
    auto* obj = static_cast<PlugObj*>(allocateBytes(thePlugin.effect->instanceSize, true));
    if (obj == nullptr) return FF_FAIL;
    obj->fMultiReady = false;
    // Copied before buildInstance because acceptsFormat and frameBytes read it.
    obj->fVideoInfo = *format;
    if (!buildInstance(*obj)) {
        freeInstance(obj);
        return FF_FAIL;
    }
    // Published only now, so no lookup ever finds a half-built record.
    liveInstances.add(obj);
    return reinterpret_cast<FFWord>(obj);
}

FFWord deInstantiate(FFWord handle) {
    auto* obj = reinterpret_cast<PlugObj*>(handle);
    // Unlinking first means a handle that was never issued or is already freed fails without any
    // memory being touched.
    if (obj == nullptr || !liveInstances.remove(obj)) return FF_FAIL;
    freeInstance(obj);
    return FF_SUCCESS;
}

PlugObj* liveInstance(FFWord handle) {
    // A zero handle is answered without taking the lock.
    if (handle == 0) return nullptr;
    return liveInstances.lookup(reinterpret_cast<const PlugObj*>(handle));
}
