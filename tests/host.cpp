#include "host.h"

#include <cstdlib>

#include "kernel_cap.h"

std::string pluginUnderTest() {
    const char* name = std::getenv("VYR_PLUGIN");
    if (name == nullptr || *name == '\0') throw std::runtime_error("VYR_PLUGIN names no plug-in");
    return name;
}

AllocControl* Host::allocControl() const {
    const auto control = reinterpret_cast<AllocControlFunc>(library_->symbol(kAllocControlSymbol));
    return control != nullptr ? control() : nullptr;
}

namespace {

// A run that VYR_KERNEL holds to one kernel level, as CTest runs the host-level suites at each:
// skipped whole, with the reason, where this build or processor cannot run that level, and
// failed when the variable names no kernel (the plug-ins would quietly ignore it).
class KernelLevel : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* name = std::getenv(kVectorKernelCapVariable);
        if (name == nullptr || *name == '\0') return;
        const std::optional<VectorKernel> kernel = vectorKernelNamed(name);
        ASSERT_TRUE(kernel) << kVectorKernelCapVariable << "=" << name
                            << " names no kernel (avx512, avx2, sse2 or scalar)";
        const std::string missing = kernelUnavailable(*kernel);
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

[[maybe_unused]] const auto* const kKernelLevel =
    ::testing::AddGlobalTestEnvironment(new KernelLevel);

}  // namespace
