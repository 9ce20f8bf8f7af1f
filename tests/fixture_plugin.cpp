// A plug-in for testing the framework alone: its effect writes the inverted input, so every
// road through slots, code 16 and the mix has a known result before any real effect exists.
#include "alloc.h"
#include "plugin.h"
#include "sin_cos_table.h"

namespace {

struct FixtureObj : PlugObj {
    std::uint8_t* scratch;  // exercises the family buffer hook and its failure path
};

bool createBuffers(PlugObj& obj, std::size_t frameBytes) {
    auto& fixture = static_cast<FixtureObj&>(obj);
    fixture.scratch = static_cast<std::uint8_t*>(allocateBytes(frameBytes, true));
    return fixture.scratch != nullptr;
}

bool createTables(PlugObj& obj) {
    obj.fSinCosTable = buildSinCosTable();
    return obj.fSinCosTable != nullptr;
}

void destroy(PlugObj& obj) {
    auto& fixture = static_cast<FixtureObj&>(obj);
    releaseBytes(fixture.scratch);
    fixture.scratch = nullptr;
    releaseSinCosTable(obj.fSinCosTable);
}

const std::uint8_t* render(PlugObj& obj, const FrameJob& job) {
    const std::size_t bytes =
        std::size_t(job.width) * std::size_t(job.height) * std::size_t(job.bytesPerPixel);
    if (job.width < 1 || job.height < 1) return obj.fProcessed;
    for (std::size_t i = 0; i < bytes; ++i) {
        obj.fProcessed[i] = static_cast<std::uint8_t>(255 - job.source[i]);
    }
    return obj.fProcessed;
}

constexpr Effect kFixtureEffect{.instanceSize = sizeof(FixtureObj),
                                .createBuffers = &createBuffers,
                                .createTables = &createTables,
                                .destroy = &destroy,
                                .render = &render};

constexpr char kName[] = "VyrFixture";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kpfx"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 900,
    .description = "Inverts its input",
    .about = kAbout.data(),
};

constexpr ParamInfo kParams[] = {
    param(0.25f, "Level"),
    param(0.3f, "Mode"),
    param(1.0f, "FX Amount"),
};

}  // namespace

constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, kFixtureEffect);
