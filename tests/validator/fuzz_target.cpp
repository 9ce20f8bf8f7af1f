// libFuzzer target: one plug-in linked in whole, the input played as a host session
// (call_script.h). Any wrong answer, leak or damaged host buffer aborts with its description.
#include <cstdio>
#include <cstdlib>

#include "call_script.h"

extern "C" FFWord FF_CALL plugMain(std::uint32_t functionCode, FFWord param,
                                   FFWord instance) noexcept;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kMaxCalls = 256;
    const std::string failure =
        validator::playScript(&plugMain, vyrTestAllocControl(), {data, size}, kMaxCalls);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
