// The FreeFrame boundary of the framework, driven as a host drives it: codes, the instance
// rule, identity, capabilities, parameters and the instance lifecycle.
#include <cmath>
#include <cstring>
#include <limits>

#include "host.h"

namespace {

// The fixture plug-in's parameter count: Level, Mode and FX Amount, indexes 0..2.
constexpr std::uint32_t kFixtureParams = 3;

class Dispatch : public ::testing::Test {
  protected:
    // gtest makes a new fixture object for each test, so every test starts with its own Host.
    Host host{"VyrFixture"};
};

TEST_F(Dispatch, UnknownCodesFailWhateverTheArguments) {
    const FFWord instance = host.instantiate(4, 4, FF_DEPTH_32);
    // The codes include one with only the top bit set and one with all bits set; each must fail
    // with instance 0 and with a live instance, whatever the argument.
    for (std::uint32_t code : {17u, 18u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        for (FFWord arg : {FFWord{0}, FFWord{1}, instance}) {
            EXPECT_EQ(host.call(code, arg, 0), FF_FAIL) << code;
            EXPECT_EQ(host.call(code, arg, instance), FF_FAIL) << code;
        }
    }
    EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
}

TEST_F(Dispatch, InitialiseAndDeinitialiseAlwaysSucceed) {
    for (int round = 0; round < 3; ++round) {
        // Deinitialise comes first, before any initialise, and both ignore their arguments.
        EXPECT_EQ(host.call(FF_DEINITIALISE, 7, 99), FF_SUCCESS);
        EXPECT_EQ(host.call(FF_INITIALISE, 7, 99), FF_SUCCESS);
    }
}

TEST_F(Dispatch, CountAndTypeNeedNoInstance) {
    EXPECT_EQ(host.call(FF_GETNUMPARAMETERS), kFixtureParams);
    EXPECT_EQ(host.call(FF_GETNUMPARAMETERS, 0, 12345), kFixtureParams);
    // The type answer does not depend on the index, so out-of-range indexes and FF_FAIL itself
    // still give FF_TYPE_STANDARD.
    for (FFWord index : {FFWord{0}, FFWord{kFixtureParams}, FFWord{1000}, FF_FAIL}) {
        EXPECT_EQ(host.call(FF_GETPARAMETERTYPE, index), FF_TYPE_STANDARD);
    }
}

// Codes that need an instance refuse 0, a handle never issued and a destroyed one, and
// change nothing: no parameter is stored anywhere.
TEST_F(Dispatch, InstanceCodesRefuseHandlesThatAreNotLive) {
    const FFWord live = host.instantiate(2, 2, FF_DEPTH_24);
    const FFWord destroyed = host.instantiate(2, 2, FF_DEPTH_24);
    ASSERT_EQ(host.call(FF_DEINSTANTIATE, 0, destroyed), FF_SUCCESS);
    int local = 0;
    // A stack address that was never handed out as a handle.
    const FFWord neverIssued = addressOf(&local);
    std::vector<std::uint8_t> frame(12, 7);
    SetParameterStruct set{0, floatWord(0.75f)};
    // Every instance code is tried on each handle, FF_DEINSTANTIATE included, so a second
    // deinstantiate of the destroyed handle must fail too.
    for (FFWord handle : {FFWord{0}, neverIssued, destroyed}) {
        EXPECT_EQ(host.call(FF_PROCESSFRAME, addressOf(frame.data()), handle), FF_FAIL);
        EXPECT_EQ(host.call(FF_GETPARAMETERDISPLAY, 0, handle), FF_FAIL);
        EXPECT_EQ(host.call(FF_SETPARAMETER, addressOf(&set), handle), FF_FAIL);
        EXPECT_EQ(host.call(FF_GETPARAMETER, 0, handle), FF_FAIL);
        EXPECT_EQ(host.call(FF_PROCESSFRAMECOPY, 0, handle), FF_FAIL);
        EXPECT_EQ(host.call(FF_PROCESSMULTI, 0, handle), FF_FAIL);
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, handle), FF_FAIL);
    }
    // A 2 x 2 frame at this depth is 12 bytes; all of them must still hold 7, and live's first
    // parameter its default 0.25, since the sets through the other handles stored nothing.
    EXPECT_EQ(frame, std::vector<std::uint8_t>(12, 7));
    EXPECT_EQ(host.parameter(live, 0), 0.25f);
    EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, live), FF_SUCCESS);
}

// The registry unlinks an instance from between two others, then its neighbour: the one left
// still answers and neither destroyed handle does. Only reading codes probe the destroyed ones,
// so a broken unlink shows as a wrong answer rather than a double free.
TEST_F(Dispatch, DestroyingFromTheMiddleOfTheRegistryKeepsTheRest) {
    const FFWord a = host.instantiate(2, 2, FF_DEPTH_24);
    const FFWord b = host.instantiate(2, 2, FF_DEPTH_24);
    const FFWord c = host.instantiate(2, 2, FF_DEPTH_24);
    ASSERT_EQ(host.setParameter(a, 0, 0.1f), FF_SUCCESS);
    ASSERT_EQ(host.setParameter(b, 0, 0.2f), FF_SUCCESS);
    ASSERT_EQ(host.setParameter(c, 0, 0.3f), FF_SUCCESS);
    ASSERT_EQ(host.call(FF_DEINSTANTIATE, 0, b), FF_SUCCESS);
    // b is refused right after its own removal, while a and c are still live.
    ASSERT_EQ(host.call(FF_GETPARAMETER, 0, b), FF_FAIL);
    EXPECT_EQ(host.parameter(a, 0), 0.1f);
    EXPECT_EQ(host.parameter(c, 0), 0.3f);
    ASSERT_EQ(host.call(FF_DEINSTANTIATE, 0, a), FF_SUCCESS);
    ASSERT_EQ(host.call(FF_GETPARAMETER, 0, a), FF_FAIL);
    ASSERT_EQ(host.call(FF_GETPARAMETER, 0, b), FF_FAIL);
    EXPECT_EQ(host.parameter(c, 0), 0.3f);
    EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, c), FF_SUCCESS);
    // A fresh instance made after all three are gone holds the default, not a value left by a
    // freed one.
    const FFWord d = host.instantiate(2, 2, FF_DEPTH_24);
    EXPECT_EQ(host.parameter(d, 0), 0.25f);
    EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, d), FF_SUCCESS);
}

TEST_F(Dispatch, InstantiateIgnoresTheInstanceArgument) {
    VideoInfoStruct format{4, 4, FF_DEPTH_32, 0};
    // 0xDEAD in the instance slot is ignored; the format alone decides.
    const FFWord instance = host.call(FF_INSTANTIATE, addressOf(&format), 0xDEAD);
    ASSERT_NE(instance, FF_FAIL);
    EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
}

TEST_F(Dispatch, InfoRecordIsConstantAndPadded) {
    const FFWord first = host.call(FF_GETINFO);
    const FFWord second = host.call(FF_GETINFO, 5, 9);
    // Calls with different arguments give the same address, so the record is one fixed object, not
    // built per call.
    ASSERT_EQ(first, second);
    const auto* info = reinterpret_cast<const PlugInfoStruct*>(first);
    EXPECT_EQ(info->APIMajorVersion, 1u);
    EXPECT_EQ(info->APIMinorVersion, 0u);
    EXPECT_EQ(std::string(info->uniqueID, 4), "kpfx");
    // 10 characters and 6 NULs fill the 16-byte name field.
    EXPECT_EQ(std::string(info->pluginName, 16), std::string("VyrFixture\0\0\0\0\0\0", 16));
    EXPECT_EQ(info->pluginType, FF_EFFECT);
}

TEST_F(Dispatch, ExtendedInfoRecord) {
    const auto* info =
        reinterpret_cast<const PlugExtendedInfoStruct*>(host.call(FF_GETEXTENDEDINFO));
    EXPECT_EQ(info->PluginMajorVersion, 3u);
    EXPECT_EQ(info->PluginMinorVersion, 900u);
    EXPECT_STREQ(info->Description, "Inverts its input");
    // About must start with this prefix and carry more text after it.
    EXPECT_EQ(std::string(info->About).rfind("VyrFixture - Version 3.x - ", 0), 0u);
    EXPECT_GT(std::strlen(info->About), std::strlen("VyrFixture - Version 3.x - "));
    EXPECT_EQ(info->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(info->FreeFrameExtendedDataBlock, nullptr);
    // Both calls return the same record address whatever the arguments.
    EXPECT_EQ(host.call(FF_GETEXTENDEDINFO), host.call(FF_GETEXTENDEDINFO, 1, 1));
}

TEST_F(Dispatch, CapabilityTable) {
    const std::uint32_t expected[22] = {0, 1, 1, 1, 1, 0, 0, 0,     0,     0,     1,
                                        1, 0, 0, 0, 3, 1, 2, 65535, 65535, 65535, 65535};
    // Indexes 0..21 each have a fixed answer; index 15 gives 3, which the low-half test below
    // reuses.
    for (std::uint32_t i = 0; i < 22; ++i) EXPECT_EQ(host.call(FF_GETPLUGINCAPS, i), expected[i]);
    // Indexes past the table answer 0, not FF_FAIL.
    EXPECT_EQ(host.call(FF_GETPLUGINCAPS, 22), 0u);
    EXPECT_EQ(host.call(FF_GETPLUGINCAPS, 0xFFFFFFFFu), 0u);
}

// 64-bit hosts set an index in the low 32 bits only and leave garbage above.
TEST_F(Dispatch, IndexesAreReadFromTheLowHalfOfTheWord) {
    // On 32-bit targets FFWord has no high half and nothing here runs.
    if constexpr (sizeof(FFWord) == 8) {
        // 0xABCD1234 goes in the high 32 bits; each call below must give the same answer as the
        // bare index.
        const FFWord garbage = FFWord{0xABCD1234} << 32;
        EXPECT_EQ(host.call(FF_GETPLUGINCAPS, garbage | 15), 3u);
        EXPECT_EQ(host.call(FF_GETPARAMETERDEFAULT, garbage | 0), floatWord(0.25f));
        EXPECT_EQ(host.call(FF_GETPARAMETERNAME, garbage | 1), host.call(FF_GETPARAMETERNAME, 1));
        const FFWord instance = host.instantiate(1, 1, FF_DEPTH_24);
        // Index 1's default is 0.3, read from a new instance that holds the defaults.
        EXPECT_EQ(host.call(FF_GETPARAMETER, garbage | 1, instance), floatWord(0.3f));
        host.call(FF_DEINSTANTIATE, 0, instance);
    }
}

TEST_F(Dispatch, ParameterNamesAndDefaults) {
    const char* names[] = {"Level", "Mode", "FX Amount"};
    const float defaults[] = {0.25f, 0.3f, 1.0f};
    for (std::uint32_t i = 0; i < kFixtureParams; ++i) {
        const auto* field = reinterpret_cast<const char*>(host.call(FF_GETPARAMETERNAME, i));
        std::string expected(names[i]);
        expected.resize(16, '\0');
        EXPECT_EQ(std::string(field, 16), expected);
        EXPECT_EQ(host.call(FF_GETPARAMETERDEFAULT, i), floatWord(defaults[i]));
    }
    // These pin the raw IEEE-754 single-precision bits, so floatWord is checked against fixed
    // values and not only against itself: 0.25 is exactly 0x3E800000, and 0.3 rounds to
    // 0x3E99999A.
    EXPECT_EQ(host.call(FF_GETPARAMETERDEFAULT, 0), 0x3E800000u);
    EXPECT_EQ(host.call(FF_GETPARAMETERDEFAULT, 1), 0x3E99999Au);
}

TEST_F(Dispatch, ParameterIndexesOfNOrMoreFail) {
    const FFWord instance = host.instantiate(2, 2, FF_DEPTH_32);
    // 3 is the first index past the count; the others reach the 16-bit and 32-bit limits.
    for (std::uint32_t index : {kFixtureParams, 1000u, 0x10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(host.call(FF_GETPARAMETERNAME, index), FF_FAIL);
        EXPECT_EQ(host.call(FF_GETPARAMETERDEFAULT, index), FF_FAIL);
        EXPECT_EQ(host.call(FF_GETPARAMETERDISPLAY, index, instance), FF_FAIL);
        EXPECT_EQ(host.call(FF_GETPARAMETER, index, instance), FF_FAIL);
        EXPECT_EQ(host.setParameter(instance, index, 0.5f), FF_FAIL);
    }
    // A null record pointer fails as well.
    EXPECT_EQ(host.call(FF_SETPARAMETER, 0, instance), FF_FAIL);
    // After all those refusals every stored value is still its default.
    for (std::uint32_t i = 0; i < kFixtureParams; ++i) {
        EXPECT_EQ(host.call(FF_GETPARAMETER, i, instance), host.call(FF_GETPARAMETERDEFAULT, i));
    }
    host.call(FF_DEINSTANTIATE, 0, instance);
}

// One display case: the stored value and the text the field must start with.
struct DisplayCase {
    float value;
    const char* text;  // at most 15 characters
};

TEST_F(Dispatch, DisplayFieldHoldsTheTextAZeroAndSpaces) {
    // The text has six decimals and is cut to 15 characters: 123456789.0f is stored as 123456792,
    // whose 16-character text 123456792.000000 loses its last zero, and float max keeps only its
    // first 15 digits.
    const DisplayCase cases[] = {
        {0.3f, "0.300000"},
        {1.0f, "1.000000"},
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {1.5f, "1.500000"},
        {-0.25f, "-0.250000"},
        {123456789.0f, "123456792.00000"},
        {std::numeric_limits<float>::max(), "340282346638528"},
    };
    const FFWord instance = host.instantiate(1, 1, FF_DEPTH_24);
    for (const DisplayCase& c : cases) {
        ASSERT_EQ(host.setParameter(instance, 0, c.value), FF_SUCCESS);
        std::string expected(c.text);
        expected.push_back('\0');
        // For example, 0.300000 is 8 characters, then a NUL, then 7 spaces, 16 bytes in all.
        expected.resize(16, ' ');
        EXPECT_EQ(host.displayField(instance, 0), expected) << c.text;
    }
    host.call(FF_DEINSTANTIATE, 0, instance);
}

TEST_F(Dispatch, StoredValuesAreClampedByTheNextFrameOnly) {
    const FFWord instance = host.instantiate(2, 1, FF_DEPTH_24);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values outside 0..1, and NaN, are stored as given; reading them back returns them unchanged
    // until a frame runs.
    ASSERT_EQ(host.setParameter(instance, 0, 1.5f), FF_SUCCESS);
    ASSERT_EQ(host.setParameter(instance, 1, -0.25f), FF_SUCCESS);
    ASSERT_EQ(host.setParameter(instance, 2, nan), FF_SUCCESS);
    EXPECT_EQ(host.parameter(instance, 0), 1.5f);
    EXPECT_EQ(host.parameter(instance, 1), -0.25f);
    // A 2 x 1 frame at this depth is 6 bytes.
    std::vector<std::uint8_t> frame(6, 100);
    ASSERT_EQ(host.processFrame(instance, frame), FF_SUCCESS);
    // Processing clamps into 0..1: 1.5 becomes 1.0 and -0.25 becomes 0.0, but NaN stays NaN.
    EXPECT_EQ(host.parameter(instance, 0), 1.0f);
    EXPECT_EQ(host.parameter(instance, 1), 0.0f);
    EXPECT_TRUE(std::isnan(host.parameter(instance, 2)));
    // The display reads the clamped value, 1.000000 followed by its NUL.
    EXPECT_EQ(host.displayField(instance, 0).substr(0, 9), std::string("1.000000\0", 9));
    host.call(FF_DEINSTANTIATE, 0, instance);
}

// On 64-bit targets the float travels in the low half of a pointer-sized value at offset 8.
TEST_F(Dispatch, SetParameterRecordLayout) {
    const FFWord instance = host.instantiate(1, 1, FF_DEPTH_32);
    // Built by hand: a 32-bit index at 0 and the float's 32 bits at sizeof(FFWord), which is 4 on
    // 32-bit targets and 8 on 64-bit, with the rest zero.
    unsigned char record[sizeof(SetParameterStruct)] = {};
    const std::uint32_t index = 1;
    const std::uint32_t bits = floatWord(0.625f);
    std::memcpy(record, &index, 4);
    std::memcpy(record + sizeof(FFWord), &bits, 4);
    EXPECT_EQ(sizeof(SetParameterStruct), 2 * sizeof(FFWord));
    ASSERT_EQ(host.call(FF_SETPARAMETER, addressOf(record), instance), FF_SUCCESS);
    EXPECT_EQ(host.parameter(instance, 1), 0.625f);
    host.call(FF_DEINSTANTIATE, 0, instance);
}

TEST_F(Dispatch, InstantiateRefusesBadFormats) {
    struct Format {
        std::uint32_t width, height, depth;
    };
    // The first three differ from a valid 4 x 4 format only in depth; 65536 x 65536 is 2^32
    // pixels, beyond a 32-bit count; a width of 0xFFFFFFFF fails even at two rows.
    const Format refused[] = {{4, 4, FF_DEPTH_16}, {4, 4, 3},         {4, 4, 0xFFFFFFFF},
                              {65536, 65536, 2},   {37838, 37838, 1}, {0xFFFFFFFF, 2, 2}};
    for (const Format& f : refused) {
        EXPECT_EQ(host.instantiate(f.width, f.height, f.depth), FF_FAIL)
            << f.width << "x" << f.height << " depth " << f.depth;
    }
    // A null format pointer is refused as well.
    EXPECT_EQ(host.call(FF_INSTANTIATE, 0), FF_FAIL);
}

TEST_F(Dispatch, NewInstancesHoldTheDefaults) {
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const FFWord instance = host.instantiate(3, 2, depth);
        ASSERT_NE(instance, FF_FAIL);
        for (std::uint32_t i = 0; i < kFixtureParams; ++i) {
            EXPECT_EQ(host.call(FF_GETPARAMETER, i, instance),
                      host.call(FF_GETPARAMETERDEFAULT, i));
        }
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
        // A second deinstantiate of the same handle fails, since the first removed it.
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_FAIL);
    }
}

TEST_F(Dispatch, EmptyFramesAreValid) {
    // Zero width, zero height or both are accepted formats.
    for (auto [width, height] : {std::pair{0u, 0u}, std::pair{0u, 7u}, std::pair{7u, 0u}}) {
        const FFWord instance = host.instantiate(width, height, FF_DEPTH_32);
        ASSERT_NE(instance, FF_FAIL);
        // A one-byte sentinel: processing an empty frame must succeed and write nothing, so the
        // byte stays 42.
        std::vector<std::uint8_t> frame(1, 42);
        EXPECT_EQ(host.processFrame(instance, frame), FF_SUCCESS);
        EXPECT_EQ(frame[0], 42);
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
}

}  // namespace
