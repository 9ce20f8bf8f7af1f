// Every library as a host first meets it: its identity records, capabilities and parameter
// table, and the codes that need no frame. One CTest per library (VYR_PLUGIN names it).
#include <cstring>
#include <set>

#include "host.h"

namespace {

// One row of a parameter table as the tests expect it. The name is compared padded with NULs to 16
// bytes, and the default is compared bit for bit through floatWord.
struct ExpectedParam {
    const char* name;
    float defaultValue;
};

// What a host should read from one library's info and extended-info records and its parameter
// table.
struct ExpectedIdentity {
    const char* name;
    const char* uniqueID;
    std::uint32_t minorVersion;
    const char* description;
    const char* version;  // the version text of the About line
    // Listed in parameter-index order, and ParameterTable requires the last to be FX Amount.
    std::vector<ExpectedParam> params;
};

// Descriptions shared by several entries. kV3 is the text that must follow the name at the start
// of the About line.
const char kZoom[] = "Zoom pixels based on brightness, TIP: pre-blur input";
const char kZoom3[] = "Zoom pixels based on brightness, TIP: pre-blur input - variation 3";
const char kZoom2[] = "Zoom pixels based on brightness, TIP: pre-blur input - variation 2";
const char kWave1[] = "Input waved with Dorvenna-algorithm - variation 1";
const char kWave2[] = "Input waved with Dorvenna-algorithm - variation 2";
const char kWave3[] = "Input waved with Dorvenna-algorithm - variation 3";
const char kV3[] = " - Version 3.x - ";

// Built once, on first use, as a function-local static. It lists thirteen libraries, and
// UniqueIdsDiffer loads every one of them.
const std::vector<ExpectedIdentity>& allPlugins() {
    static const std::vector<ExpectedIdentity> plugins = {
        {"VyrKelvaron3A",
         "kp31",
         896,
         kZoom3,
         kV3,
         {{"Source Value", 0.3f},
          {"Source Range", 0.3f},
          {"Max Zoom", 0.5f},
          {"Rotation", 0.0f},
          {"Source Value A", 0.3f},
          {"Source Range A", 0.3f},
          {"Max Zoom A", 0.3f},
          {"Rotation A", 0.0f},
          {"Alpha Mode", 0.0f},
          {"FX Amount", 0.25f}}},
        {"VyrKelvaron3",
         "kp33",
         904,
         kZoom3,
         kV3,
         {{"Source Value", 0.3f},
          {"Source Range", 0.3f},
          {"Max Zoom", 0.5f},
          {"Rotation", 0.0f},
          {"FX Amount", 1.0f}}},
        {"VyrKelvaron2A",
         "kp32",
         921,
         kZoom2,
         kV3,
         {{"Source Value", 0.21f},
          {"Source Range", 0.57f},
          {"Max Zoom", 0.57f},
          {"Multiply", 0.47f},
          {"Rotation", 0.18f},
          {"Source Value A", 0.3f},
          {"Source Range A", 0.3f},
          {"Max Zoom A", 0.65f},
          {"Multiply A", 0.54f},
          {"Rotation A", 0.23f},
          {"Alpha Mode", 0.63f},
          {"FX Amount", 0.69f}}},
        {"VyrKelvaron2",
         "kp34",
         926,
         kZoom2,
         kV3,
         {{"Source Value", 0.3f},
          {"Source Range", 0.3f},
          {"Max Zoom", 0.3f},
          {"Multiply", 0.0f},
          {"Rotation", 0.0f},
          {"FX Amount", 1.0f}}},
        {"VyrKelvaron1A",
         "kp35",
         921,
         kZoom,
         kV3,
         {{"Source Value", 0.3f},
          {"Source Range", 0.3f},
          {"Max Zoom", 0.5f},
          {"Rotation", 0.0f},
          {"Source Value A", 0.3f},
          {"Source Range A", 0.3f},
          {"Max Zoom A", 0.5f},
          {"Rotation A", 0.0f},
          {"Alpha Mode", 0.0f},
          {"FX Amount", 0.25f}}},
        {"VyrKelvaron1",
         "kp37",
         956,
         kZoom,
         kV3,
         {{"Source Value", 0.3f},
          {"Source Range", 0.3f},
          {"Max Zoom", 0.5f},
          {"Rotation", 0.0f},
          {"FX Amount", 1.0f}}},
        {"VyrMIKelvaron1",
         "kp43",
         874,
         kZoom,
         " - Version 2.8 - ",
         {{"Source Value", 0.3f},
          {"Source Range", 0.3f},
          {"Max Zoom", 0.5f},
          {"Rotation", 0.0f},
          {"Switch Inputs", 0.0f},
          {"FX Amount", 1.0f}}},
        {"VyrDorvenna1",
         "kp42",
         892,
         kWave1,
         kV3,
         {{"Sine Start", 0.0f},
          {"Sine Step", 0.5f},
          {"Sine Strength X", 0.3f},
          {"Step Auto", 0.65f},
          {"Sine Strength Y", 0.0f},
          {"FX Amount", 1.0f}}},
        {"VyrDorvenna2",
         "kp40",
         896,
         kWave2,
         kV3,
         {{"Sine Start Y", 0.0f},
          {"Vert Step Y", 0.8f},
          {"Horiz Step Y", 0.33f},
          {"Step Auto", 0.65f},
          {"Sine Strength Y", 0.65f},
          {"Alpha Mode", 0.75f},
          {"FX Amount", 1.0f}}},
        {"VyrDorvenna3",
         "kp39",
         905,
         kWave3,
         kV3,
         {{"Sine Start Y", 0.0f},
          {"Vert Step Y", 0.52f},
          {"Horiz Step Y", 0.48f},
          {"Step Y Auto", 0.6f},
          {"Sine Strength Y", 0.74f},
          {"Alpha Mode", 0.75f},
          {"FX Amount", 1.0f}}},
        {"VyrDorvenna4",
         "kp36",
         903,
         kWave3,
         kV3,
         {{"Sine Start X", 0.0f},
          {"Sine Start Y", 0.0f},
          {"Vert Step X", 0.52f},
          {"Vert Step Y", 0.52f},
          {"Horiz Step X", 0.48f},
          {"Horiz Step Y", 0.48f},
          {"Step X Auto", 0.6f},
          {"Step Y Auto", 0.6f},
          {"Sine Strength X", 0.74f},
          {"Sine Strength Y", 0.74f},
          {"X Y Blend", 1.0f},
          {"Alpha Mode", 0.75f},
          {"FX Amount", 1.0f}}},
        {"VyrDorvenna5",
         "kp41",
         979,
         kWave3,
         kV3,
         {{"Sine Start X", 0.0f},
          {"Vert Step X", 0.52f},
          {"Horiz Step X", 0.48f},
          {"Step X Auto", 0.6f},
          {"Sine Strength X", 0.74f},
          {"Alpha Mode", 0.75f},
          {"FX Amount", 1.0f}}},
        {"VyrMovra1",
         "kp38",
         881,
         "Input is twirled towards right or left, automatic or offset controlled",
         kV3,
         {{"Twirl", 0.5f},
          {"Rotate", 0.0f},
          {"Twirl Auto", 0.15f},
          {"Rotate Auto", 0.15f},
          {"Alpha Mode", 0.75f},
          {"FX Amount", 1.0f}}},
    };
    return plugins;
}

// A linear search on the exact name. An unknown name throws, so the fixture fails at construction
// instead of checking against nothing.
const ExpectedIdentity& expectedIdentityNamed(const std::string& name) {
    for (const ExpectedIdentity& identity : allPlugins()) {
        if (name == identity.name) return identity;
    }
    throw std::runtime_error("no plug-in named " + name);
}

// Members initialize in declaration order, so an unknown or empty VYR_PLUGIN throws before any
// library is loaded.
class Identity : public ::testing::Test {
  protected:
    const ExpectedIdentity& identity = expectedIdentityNamed(pluginUnderTest());
    Host host{pluginUnderTest()};
};

TEST_F(Identity, InfoRecord) {
    // FF_GETINFO returns the record's address as a word.
    const auto* info = reinterpret_cast<const PlugInfoStruct*>(host.call(FF_GETINFO));
    // A second call must give the same address, so the record is one fixed object rather than one
    // rebuilt on each call.
    ASSERT_EQ(reinterpret_cast<FFWord>(info), host.call(FF_GETINFO));
    EXPECT_EQ(info->APIMajorVersion, 1u);
    EXPECT_EQ(info->APIMinorVersion, 0u);
    EXPECT_EQ(std::string(info->uniqueID, 4), identity.uniqueID);
    std::string name(identity.name);
    // Pads with NULs to 16 bytes, so the bytes after a shorter name must be zero. For example,
    // VyrKelvaron3 has 12 characters, so 4 zero bytes must follow it.
    name.resize(16, '\0');
    EXPECT_EQ(std::string(info->pluginName, 16), name);
    EXPECT_EQ(info->pluginType, FF_EFFECT);
}

TEST_F(Identity, ExtendedInfoRecord) {
    const auto* info =
        reinterpret_cast<const PlugExtendedInfoStruct*>(host.call(FF_GETEXTENDEDINFO));
    EXPECT_EQ(info->PluginMajorVersion, 3u);
    EXPECT_EQ(info->PluginMinorVersion, identity.minorVersion);
    EXPECT_STREQ(info->Description, identity.description);
    const std::string aboutStart = std::string(identity.name) + identity.version;
    const std::string about(info->About);
    EXPECT_EQ(about.rfind(aboutStart, 0), 0u) << about;
    EXPECT_GT(about.size(), aboutStart.size());
    EXPECT_EQ(info->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(info->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(Identity, CapabilitiesAreTheFamilys) {
    // Answers for capability codes 0 through 21, identical for every library. The code just past
    // them, 22, must answer 0.
    const std::uint32_t expected[22] = {0, 1, 1, 1, 1, 0, 0, 0,     0,     0,     1,
                                        1, 0, 0, 0, 3, 1, 2, 65535, 65535, 65535, 65535};
    for (std::uint32_t i = 0; i < 22; ++i) EXPECT_EQ(host.call(FF_GETPLUGINCAPS, i), expected[i]);
    EXPECT_EQ(host.call(FF_GETPLUGINCAPS, 22), 0u);
}

TEST_F(Identity, ParameterTable) {
    const auto count = static_cast<std::uint32_t>(identity.params.size());
    // Asserted, not just expected, so the loop never reads names or defaults the library does not
    // have.
    ASSERT_EQ(host.call(FF_GETNUMPARAMETERS), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name(identity.params[i].name);
        name.resize(16, '\0');
        const auto* field = reinterpret_cast<const char*>(host.call(FF_GETPARAMETERNAME, i));
        EXPECT_EQ(std::string(field, 16), name);
        // Compares raw words, so a default such as 0.3f must match the float's exact bit pattern.
        EXPECT_EQ(host.call(FF_GETPARAMETERDEFAULT, i), floatWord(identity.params[i].defaultValue))
            << identity.params[i].name;
        EXPECT_EQ(host.call(FF_GETPARAMETERTYPE, i), FF_TYPE_STANDARD);
    }
    // The index equal to the count is the first one out of range, and both the name query and the
    // default query must fail on it.
    EXPECT_EQ(host.call(FF_GETPARAMETERNAME, count), FF_FAIL);
    EXPECT_EQ(host.call(FF_GETPARAMETERDEFAULT, count), FF_FAIL);
    EXPECT_EQ(identity.params.back().name, std::string("FX Amount"));
}

// Instances start at the defaults, refuse 16-bit video, and come and go at both depths.
TEST_F(Identity, Lifecycle) {
    // A 16-bit depth is refused at instantiation, before any frame exists.
    EXPECT_EQ(host.instantiate(8, 8, FF_DEPTH_16), FF_FAIL);
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        // 17 by 9 gives odd sizes in both directions.
        const FFWord instance = host.instantiate(17, 9, depth);
        ASSERT_NE(instance, FF_FAIL);
        for (std::uint32_t i = 0; i < identity.params.size(); ++i) {
            EXPECT_EQ(host.parameter(instance, i), identity.params[i].defaultValue);
        }
        // 4 bytes per pixel at 32-bit depth and 3 otherwise, so the frame is 17 × 9 × 3 = 459
        // bytes or 17 × 9 × 4 = 612 bytes.
        auto frame = seededFrame(17 * 9 * (depth == FF_DEPTH_32 ? 4 : 3), depth);
        EXPECT_EQ(host.processFrame(instance, frame), FF_SUCCESS);
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
    // Instance 0 is never valid, so deinstantiating it must fail.
    EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, 0), FF_FAIL);
}

// Opens each listed library in turn. The set drops duplicates, so its size equals the list's size
// only when all thirteen IDs differ.
TEST(AllPlugins, UniqueIdsDiffer) {
    std::set<std::string> ids;
    for (const ExpectedIdentity& identity : allPlugins()) {
        Host host(identity.name);
        const auto* info = reinterpret_cast<const PlugInfoStruct*>(host.call(FF_GETINFO));
        ids.insert(std::string(info->uniqueID, 4));
    }
    EXPECT_EQ(ids.size(), allPlugins().size());
}

}  // namespace
