// The host-level walk: every function code with every kind of handle, indexes past the table,
// values no host should send, null pointers and malformed code-16 records.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "record_shapes.h"
#include "validator.h"

namespace validator {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr FrameFormat kFormat{17, 11, FF_DEPTH_32};

enum class HandleKind { Zero, Live, Destroyed, NeverIssued };
constexpr HandleKind kHandleKinds[] = {HandleKind::Zero, HandleKind::Live, HandleKind::Destroyed,
                                       HandleKind::NeverIssued};

// What a code answers with param 0; `live` says whether the instance argument is a live one.
enum class Answer { Fail, Success, Address, Count, ParamType, Zero, DefaultBits };

Answer expectedAnswer(std::uint32_t code, bool live) {
    switch (code) {
        case FF_GETINFO:
        case FF_GETEXTENDEDINFO:
        case FF_GETPARAMETERNAME:
            return Answer::Address;
        case FF_INITIALISE:
        case FF_DEINITIALISE:
            return Answer::Success;
        case FF_GETNUMPARAMETERS:
            return Answer::Count;
        case FF_GETPARAMETERDEFAULT:
            return Answer::DefaultBits;
        case FF_GETPLUGINCAPS:
            return Answer::Zero;  // capability 0: no 16-bit video
        case FF_GETPARAMETERTYPE:
            return Answer::ParamType;
        case FF_DEINSTANTIATE:
            return live ? Answer::Success : Answer::Fail;
        case FF_GETPARAMETERDISPLAY:
            return live ? Answer::Address : Answer::Fail;
        case FF_GETPARAMETER:
            return live ? Answer::DefaultBits : Answer::Fail;
        default:
            return Answer::Fail;  // null frames and records, unknown codes, dead handles
    }
}

// A handle that was live once: made and destroyed while `live` exists, so the two differ.
FFWord destroyedHandle(const Library& lib) {
    const FFWord handle = lib.instantiate(kFormat);
    lib.call(FF_DEINSTANTIATE, 0, handle);
    return handle;
}

TEST(Conformance, EveryCodeWithEveryKindOfHandle) {
    const Library lib;
    std::vector<std::uint32_t> codes;
    for (std::uint32_t code = 0; code <= 18; ++code) codes.push_back(code);
    codes.insert(codes.end(), {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu});
    const FFWord defaultBits = floatWord(lib.library().parameterDefault(0));
    static const char neverIssued[64] = {};
    FFWord live = lib.instantiate(kFormat);
    ASSERT_NE(live, FF_FAIL);
    FFWord destroyed = destroyedHandle(lib);
    for (std::uint32_t code : codes) {
        for (HandleKind kind : kHandleKinds) {
            const FFWord handle = kind == HandleKind::Live        ? live
                                  : kind == HandleKind::Destroyed ? destroyed
                                  : kind == HandleKind::NeverIssued
                                      ? reinterpret_cast<FFWord>(neverIssued)
                                      : 0;
            CaptureStderr();
            const FFWord result = lib.call(code, 0, handle);
            GetCapturedStderr();
            SCOPED_TRACE("code " + std::to_string(code) + ", handle kind " +
                         std::to_string(static_cast<int>(kind)));
            switch (expectedAnswer(code, kind == HandleKind::Live)) {
                case Answer::Fail:
                    EXPECT_EQ(result, FF_FAIL);
                    break;
                case Answer::Success:
                    EXPECT_EQ(result, FF_SUCCESS);
                    break;
                case Answer::Address:
                    EXPECT_TRUE(result != FF_FAIL && result != 0);
                    break;
                case Answer::Count:
                    EXPECT_EQ(result, lib.numParams());
                    break;
                case Answer::ParamType:
                    EXPECT_EQ(result, FF_TYPE_STANDARD);
                    break;
                case Answer::Zero:
                    EXPECT_EQ(result, 0u);
                    break;
                case Answer::DefaultBits:
                    EXPECT_EQ(result, defaultBits);
                    break;
            }
            if (code == FF_DEINSTANTIATE && kind == HandleKind::Live) {
                live = lib.instantiate(kFormat);
                ASSERT_NE(live, FF_FAIL);
                if (live == destroyed) destroyed = destroyedHandle(lib);
            }
        }
    }
    EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, live), FF_SUCCESS);
}

TEST(Conformance, IndexesFromNOnAreRefusedAndTouchNothing) {
    const Library lib;
    const std::uint32_t n = lib.numParams();
    const FFWord instance = lib.instantiate(kFormat);
    ASSERT_NE(instance, FF_FAIL);
    for (std::uint32_t index : {n, n + 1, 13u, 16u, 255u, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(lib.call(FF_GETPARAMETERNAME, index), FF_FAIL);
        EXPECT_EQ(lib.call(FF_GETPARAMETERDEFAULT, index), FF_FAIL);
        EXPECT_EQ(lib.call(FF_GETPARAMETERDISPLAY, index, instance), FF_FAIL);
        EXPECT_EQ(lib.call(FF_GETPARAMETER, index, instance), FF_FAIL);
        EXPECT_EQ(lib.setParameter(instance, index, 0.75f), FF_FAIL);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(lib.parameter(instance, i), lib.library().parameterDefault(i)) << i;
    }
    if constexpr (sizeof(FFWord) > 4) {
        // A 64-bit host may leave garbage in the high half of an index word.
        const auto garbage = static_cast<FFWord>(std::uint64_t{0xDEADBEEF} << 32);
        EXPECT_EQ(lib.call(FF_GETPARAMETER, garbage | (n - 1), instance),
                  lib.call(FF_GETPARAMETER, n - 1, instance));
        EXPECT_EQ(lib.call(FF_GETPARAMETER, garbage | n, instance), FF_FAIL);
    }
    EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
}

std::uint32_t clampedBits(float value) {
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    return static_cast<std::uint32_t>(floatWord(value));
}

// Two instances in lockstep get each value in each parameter and the same frames: their output
// must agree (nothing reads uninitialised or out-of-range memory), every display stays a
// terminated text within its 16 bytes, and the value comes back clamped (NaN as it was).
TEST(Conformance, ValuesNoHostShouldSendInEveryParameter) {
    const Library lib;
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            INFINITY,
                            -INFINITY,
                            FLT_TRUE_MIN,
                            FLT_MAX,
                            -FLT_MAX,
                            -0.0f};
    const FFWord pair[] = {lib.instantiate(kFormat), lib.instantiate(kFormat)};
    ASSERT_NE(pair[0], FF_FAIL);
    ASSERT_NE(pair[1], FF_FAIL);
    const auto input = seededFrame(kFormat.frameBytes(), 1);
    std::uint32_t frame = 0;
    for (std::uint32_t i = 0; i < lib.numParams(); ++i) {
        for (float value : values) {
            SCOPED_TRACE("parameter " + std::to_string(i) + " = " + std::to_string(value));
            const Road road = kRoads[frame++ % 3];
            std::vector<std::uint8_t> outputs[2];
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(lib.setParameter(pair[k], i, value), FF_SUCCESS);
                const FFWord display = lib.call(FF_GETPARAMETERDISPLAY, i, pair[k]);
                ASSERT_NE(display, FF_FAIL);
                EXPECT_NE(std::memchr(reinterpret_cast<const void*>(display), 0, 16), nullptr);
                const RoadOutcome outcome = lib.run(pair[k], road, kFormat, input);
                EXPECT_EQ(outcome.result, FF_SUCCESS) << roadName(road);
                EXPECT_TRUE(outcome.guardsIntact && outcome.inputIntact) << roadName(road);
                EXPECT_EQ(lib.call(FF_GETPARAMETER, i, pair[k]), clampedBits(value));
                outputs[k] = outcome.output;
                lib.setParameter(pair[k], i, lib.library().parameterDefault(i));
            }
            EXPECT_EQ(outputs[0], outputs[1]) << roadName(road);
        }
    }
    for (FFWord instance : pair) EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
}

// A null frame or copy record, or a copy record of no inputs, is refused silently before
// anything is clamped or written; a null code-16 record is refused with a report, after the
// clamp that every code-16 call makes.
TEST(Conformance, NullPointersAndEmptyRecords) {
    const Library lib;
    const FFWord instance = lib.instantiate(kFormat);
    ASSERT_NE(instance, FF_FAIL);
    Guarded frame(seededFrame(kFormat.frameBytes(), 2));
    const auto original = frame.contents();
    void* inputs[] = {frame.data()};
    void* nullInputs[] = {nullptr};
    ProcessFrameCopyStruct noArray{1, nullptr, frame.data()};
    ProcessFrameCopyStruct noInput{1, nullInputs, frame.data()};
    ProcessFrameCopyStruct noOutput{1, inputs, nullptr};
    ProcessFrameCopyStruct noInputs{0, inputs, frame.data()};
    EXPECT_EQ(lib.call(FF_INSTANTIATE, 0), FF_FAIL);
    EXPECT_EQ(lib.call(FF_SETPARAMETER, 0, instance), FF_FAIL);
    ASSERT_EQ(lib.setParameter(instance, 0, 1.5f), FF_SUCCESS);
    CaptureStderr();
    EXPECT_EQ(lib.call(FF_PROCESSFRAME, 0, instance), FF_FAIL);
    EXPECT_EQ(lib.call(FF_PROCESSFRAMECOPY, 0, instance), FF_FAIL);
    for (auto* record : {&noArray, &noInput, &noOutput, &noInputs}) {
        EXPECT_EQ(lib.call(FF_PROCESSFRAMECOPY, addressOf(record), instance), FF_FAIL);
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(lib.parameter(instance, 0), 1.5f);
    CaptureStderr();
    EXPECT_EQ(lib.call(FF_PROCESSMULTI, 0, instance), FF_FAIL);
    EXPECT_EQ(GetCapturedStderr(), "Vyr_Multi: Error: pFrameData == NULL\n");
    EXPECT_EQ(lib.parameter(instance, 0), 1.0f);
    EXPECT_TRUE(frame.holds(original) && frame.intact());
    // Nothing was left half done: the next frame goes through.
    EXPECT_EQ(lib.run(instance, Road::copy, kFormat, original).result, FF_SUCCESS);
    EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
}

// Each malformed record is refused with its report, writes nothing, and leaves the host's
// record, slots and input byte-identical; the well-formed ones go through silently. Refused or
// not, the call clamps the parameters first.
TEST(Conformance, MalformedMultiFrameRecords) {
    const Library lib;
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const FrameFormat format{9, 5, depth};
        const FFWord instance = lib.instantiate(format);
        ASSERT_NE(instance, FF_FAIL);
        std::uint32_t seed = 0;
        for (const RecordShape& shape : recordShapes(format)) {
            SCOPED_TRACE(std::string(shape.name) + ", " +
                         std::to_string(format.bytesPerPixel() * 8) + " bit");
            ASSERT_EQ(lib.setParameter(instance, 0, 2.0f), FF_SUCCESS);
            ShapedRecord record(shape, ++seed);
            CaptureStderr();
            const FFWord result = lib.call(FF_PROCESSMULTI, record.address(), instance);
            const std::string message = GetCapturedStderr();
            EXPECT_EQ(result, shape.valid ? FF_SUCCESS : FF_FAIL);
            EXPECT_TRUE(record.guardsIntact());
            EXPECT_TRUE(record.hostRecordIntact());
            EXPECT_EQ(lib.parameter(instance, 0), 1.0f);
            if (shape.valid) {
                EXPECT_EQ(message, "");
            } else {
                EXPECT_TRUE(record.output().holds(record.outputBefore()));
                EXPECT_EQ(message, std::string("Vyr_Multi: ") + shape.refusal + "\n");
            }
        }
        EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
}

}  // namespace
}  // namespace validator
