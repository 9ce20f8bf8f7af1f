// A frame at the end of a readable and writable page with an inaccessible page after it, so a
// kernel test faults on any read or write past the frame's last byte. POSIX only.
#pragma once

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

class FrameAtPageEnd {
  public:
    // A copy of `contents`.
    explicit FrameAtPageEnd(std::span<const std::uint8_t> contents)
        : FrameAtPageEnd(contents.size()) {
        std::memcpy(frame_, contents.data(), contents.size());
    }
    // `bytes` bytes of `fill`, for a kernel to write.
    FrameAtPageEnd(std::size_t bytes, std::uint8_t fill) : FrameAtPageEnd(bytes) {
        std::memset(frame_, fill, bytes);
    }
    ~FrameAtPageEnd() { munmap(base_, mapped_); }
    FrameAtPageEnd(const FrameAtPageEnd&) = delete;
    FrameAtPageEnd& operator=(const FrameAtPageEnd&) = delete;

    std::uint8_t* data() const { return frame_; }
    std::vector<std::uint8_t> contents() const { return {frame_, frame_ + bytes_}; }

  private:
    explicit FrameAtPageEnd(std::size_t bytes)
        : page_(std::size_t(sysconf(_SC_PAGESIZE))), bytes_(bytes) {
        mapped_ = ((bytes + page_ - 1) / page_ + 1) * page_;
        void* base =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("cannot map a frame");
        base_ = static_cast<std::uint8_t*>(base);
        if (mprotect(base_ + mapped_ - page_, page_, PROT_NONE) != 0) {
            munmap(base_, mapped_);
            throw std::runtime_error("cannot protect the page after a frame");
        }
        frame_ = base_ + mapped_ - page_ - bytes;
    }

    std::size_t page_;
    std::size_t bytes_;
    std::size_t mapped_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* frame_ = nullptr;
};
#endif
