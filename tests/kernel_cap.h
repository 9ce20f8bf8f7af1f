// Tests run a vector kernel through the plug-ins' own entry points by capping the process's
// kernel choice, as VYR_KERNEL caps a whole run. A kernel this build or processor cannot run
// skips its test with the reason, so no run passes it silently.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "vector_kernels.h"

// Why `kernel` cannot run in this process, or empty when it can.
inline std::string kernelUnavailable(VectorKernel kernel) {
    if (vectorKernelRuns(kernel)) return {};
    const std::string name(vectorKernelName(kernel));
#if !defined(VYR_X86_AVX512)
    if (kernel == VectorKernel::avx512) return "this build has no avx512 kernels";
#endif
#if !defined(VYR_X86_LANES)
    if (kernel != VectorKernel::scalar) return "this build has no " + name + " kernels";
#endif
    return "this processor cannot run the " + name + " kernels";
}

// Holds every family of this process to `kernel` (or the widest narrower one it has) while
// it lives.
class ScopedKernelCap {
  public:
    explicit ScopedKernelCap(VectorKernel kernel) : before_(vectorKernelCap().exchange(kernel)) {}
    ~ScopedKernelCap() { vectorKernelCap().store(before_); }
    ScopedKernelCap(const ScopedKernelCap&) = delete;
    ScopedKernelCap& operator=(const ScopedKernelCap&) = delete;

  private:
    VectorKernel before_;
};

// A test run once for each kernel of a family's list, the process capped to it.
class KernelTest : public ::testing::TestWithParam<VectorKernel> {
  protected:
    void SetUp() override {
        const std::string missing = kernelUnavailable(GetParam());
        if (!missing.empty()) GTEST_SKIP() << missing;
        cap_.emplace(GetParam());
    }
    VectorKernel kernel() const { return GetParam(); }

  private:
    std::optional<ScopedKernelCap> cap_;
};

// GoogleTest's listings name a kernel parameter by its name, not its bytes.
inline void PrintTo(VectorKernel kernel, std::ostream* out) {
    *out << vectorKernelName(kernel);
}

inline std::string kernelTestName(const ::testing::TestParamInfo<VectorKernel>& info) {
    return std::string(vectorKernelName(info.param));
}

// Instantiates SUITE (a KernelTest) once for each kernel of the list KERNELS.
#define INSTANTIATE_KERNEL_TESTS(SUITE, KERNELS) \
    INSTANTIATE_TEST_SUITE_P(Kernel, SUITE, ::testing::ValuesIn(KERNELS), kernelTestName)
