// A frame copied to the end of a readable page with an unreadable page after it, so a kernel
// test faults on any read past the frame's last byte. POSIX only.
#pragma once

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

class FrameAtPageEnd {
  public:
    explicit FrameAtPageEnd(std::span<const std::uint8_t> contents)
        : page_(std::size_t(sysconf(_SC_PAGESIZE))) {
        mapped_ = ((contents.size() + page_ - 1) / page_ + 1) * page_;
        void* base =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("cannot map a frame");
        base_ = static_cast<std::uint8_t*>(base);
        if (mprotect(base_ + mapped_ - page_, page_, PROT_NONE) != 0) {
            munmap(base_, mapped_);
            throw std::runtime_error("cannot protect the page after a frame");
        }
        frame_ = base_ + mapped_ - page_ - contents.size();
        std::memcpy(frame_, contents.data(), contents.size());
    }
    ~FrameAtPageEnd() { munmap(base_, mapped_); }
    FrameAtPageEnd(const FrameAtPageEnd&) = delete;
    FrameAtPageEnd& operator=(const FrameAtPageEnd&) = delete;

    std::uint8_t* data() const { return frame_; }

  private:
    std::size_t page_;
    std::size_t mapped_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* frame_ = nullptr;
};
#endif
