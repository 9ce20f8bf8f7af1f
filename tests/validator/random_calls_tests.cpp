// Seeded random host sessions through the plug-in built with the failing allocator: a hundred
// seeds of five hundred calls, each checked call by call (call_script.h). VYR_SEED=n replays one.
#include <cstdlib>
#include <random>

#include "call_script.h"
#include "validator.h"

namespace validator {
namespace {

constexpr int kCalls = 500;

std::vector<std::uint8_t> scriptOf(std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> script(kCalls * 16);
    for (auto& byte : script) byte = static_cast<std::uint8_t>(generator());
    return script;
}

TEST(RandomCalls, HundredSeedsOfFiveHundredCalls) {
    const Library lib(Library::Build::Faultable);
    const char* replay = std::getenv("VYR_SEED");
    const std::uint32_t first = replay != nullptr ? std::strtoul(replay, nullptr, 10) : 1;
    const std::uint32_t last = replay != nullptr ? first : 100;
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        ::testing::internal::CaptureStderr();  // refused records report on stderr
        const std::string failure = playScript(lib.entry(), lib.control(), scriptOf(seed), kCalls);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure, "") << "replay with VYR_SEED=" << seed;
    }
}

}  // namespace
}  // namespace validator
