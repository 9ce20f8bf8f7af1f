// Host threads each driving their own instances must get exactly what one thread gets, and the
// tables built in parallel inside instantiate must not depend on the OpenMP thread count.
// Runs clean under ThreadSanitizer (see run_tsan.sh).
#include <omp.h>

#include <cstdlib>
#include <thread>

#include "validator.h"

namespace validator {
namespace {

constexpr std::uint32_t kFrames = 1000;

// Eight threads on request (VYR_VALIDATOR_THREADS), two by default.
unsigned hostThreads() {
    const char* text = std::getenv("VYR_VALIDATOR_THREADS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? static_cast<unsigned>(count) : 2;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// One host thread's session: its own instance and format, parameters changing as it goes, and
// a short-lived second instance now and then so instantiate and deInstantiate race too.
std::vector<std::uint64_t> session(const Library& lib, unsigned thread) {
    const FrameFormat format{24 + thread % 3, 16 + thread % 5,
                             thread % 2 ? FF_DEPTH_24 : FF_DEPTH_32};
    std::vector<std::uint64_t> hashes;
    const FFWord instance = lib.instantiate(format);
    if (instance == FF_FAIL) return hashes;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        if (frame % 50 == 0) {
            for (std::uint32_t i = 0; i < lib.numParams(); ++i) {
                lib.setParameter(instance, i, sweptValue(i + thread, frame / 50));
            }
        }
        if (frame % 250 == 0) lib.call(FF_DEINSTANTIATE, 0, lib.instantiate(format));
        const auto input = seededFrame(format.frameBytes(), frame * 31 + thread);
        const RoadOutcome outcome = lib.run(instance, kRoads[frame % 3], format, input);
        hashes.push_back(
            outcome.result == FF_SUCCESS && outcome.guardsIntact ? fnv1a(outcome.output) : 0);
    }
    lib.call(FF_DEINSTANTIATE, 0, instance);
    return hashes;
}

// Runs work(thread) for every thread number one after another, then on that many threads at
// once: each thread must get the hashes it got alone, and none of them 0 (a failed frame).
template <class Work>
void expectAloneAndTogetherAgree(unsigned count, Work&& work) {
    std::vector<std::vector<std::uint64_t>> alone(count), together(count);
    for (unsigned t = 0; t < count; ++t) alone[t] = work(t);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t) {
        threads.emplace_back([&, t] { together[t] = work(t); });
    }
    for (std::thread& thread : threads) thread.join();
    for (unsigned t = 0; t < count; ++t) {
        EXPECT_FALSE(alone[t].empty()) << "thread " << t;
        EXPECT_EQ(std::count(alone[t].begin(), alone[t].end(), 0u), 0) << "thread " << t;
        EXPECT_TRUE(together[t] == alone[t]) << "thread " << t;
    }
}

TEST(Threads, EachHostThreadGetsWhatOneThreadGets) {
    const Library lib;
    expectAloneAndTogetherAgree(hostThreads(), [&](unsigned t) { return session(lib, t); });
}

// One VyrKelvaron2 instance builds a 2048x2048 table, ten times slower under the sanitizers
// (ThreadSanitizer's run_tsan.sh build too), where fewer rounds still overlap the threads'
// makes and drops.
#if defined(VYR_VALIDATOR_SLOW) || defined(__SANITIZE_THREAD__)
constexpr std::uint32_t kRounds = 5;
#else
constexpr std::uint32_t kRounds = 20;
#endif

// Short-lived instances on every thread at once, each made, given one frame and destroyed, so
// the instance registry sees makes and drops from several threads at the same time.
TEST(Threads, EachHostThreadMakesAndDropsInstancesOfItsOwn) {
    const Library lib;
    const FrameFormat format{16, 8, FF_DEPTH_32};
    const auto oneFrame = [&](std::uint32_t seed) -> std::uint64_t {
        const FFWord instance = lib.instantiate(format);
        if (instance == FF_FAIL) return 0;
        const RoadOutcome outcome =
            lib.run(instance, Road::inPlace, format, seededFrame(format.frameBytes(), seed));
        const bool destroyed = lib.call(FF_DEINSTANTIATE, 0, instance) == FF_SUCCESS;
        return destroyed && outcome.result == FF_SUCCESS && outcome.guardsIntact
                   ? fnv1a(outcome.output)
                   : 0;
    };
    expectAloneAndTogetherAgree(4, [&](unsigned t) {
        std::vector<std::uint64_t> hashes;
        for (std::uint32_t round = 0; round < kRounds; ++round)
            hashes.push_back(oneFrame(t * 100 + round));
        return hashes;
    });
}

// Whatever the tables hold shows in the frames: the same frames at 1, 2 and 8 OpenMP threads.
TEST(Threads, TablesDoNotDependOnTheOpenMPThreadCount) {
    const Library lib;
    std::vector<std::uint8_t> reference[2];
    for (int threads : {1, 2, 8}) {
        omp_set_num_threads(threads);
        for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
            const FrameFormat format{97, 61, depth};
            const FFWord instance = lib.instantiate(format);
            ASSERT_NE(instance, FF_FAIL);
            std::vector<std::uint8_t> frames;
            for (std::uint32_t frame = 0; frame < 6; ++frame) {
                for (std::uint32_t i = 0; i + 1 < lib.numParams(); ++i) {
                    lib.setParameter(instance, i, sweptValue(i, frame));
                }
                const auto input = seededFrame(format.frameBytes(), frame);
                const RoadOutcome outcome = lib.run(instance, Road::inPlace, format, input);
                ASSERT_EQ(outcome.result, FF_SUCCESS);
                frames.insert(frames.end(), outcome.output.begin(), outcome.output.end());
            }
            lib.call(FF_DEINSTANTIATE, 0, instance);
            std::vector<std::uint8_t>& expected = reference[depth == FF_DEPTH_32];
            if (threads == 1) expected = frames;
            EXPECT_TRUE(frames == expected) << threads << " threads, depth " << depth;
        }
    }
    omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
}  // namespace validator
