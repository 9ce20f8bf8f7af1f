// What a plug-in is made of: its constant identity and parameter table, the effect it runs,
// and the instance record every effect family extends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "freeframe.h"
#include "sin_cos_table.h"

inline constexpr int kMaxParams = 13;

struct ParamInfo {
    float defaultValue;
    char name[16];
};

struct ParamState {
    float value;
    char display[16];
};

// The instance record; its address is the host's instance handle. Families derive their own
// record from it and add their tables and per-frame state.
struct PlugObj {
    bool fMultiReady;
    MultiFrameStruct* fMulti;
    ParamState fParams[kMaxParams];
    VideoInfoStruct fVideoInfo;
    std::uint8_t* fProcessed;
    // The effect's to build and free (see Effect).
    SinCosEntry* fSinCosTable;
    PlugObj* nextLive;  // links of this library's registry of live instances
    PlugObj* prevLive;
};

// The frame of one processing call, checked by the handler's head: source and output hold
// width x height pixels of bytesPerPixel (3 or 4) bytes, and fProcessed is at least as large.
struct FrameJob {
    const std::uint8_t* source;
    std::uint8_t* output;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerPixel;
};

// The family-specific steps of instantiate, deInstantiate and the code-16 handler.
//
// Ownership: the framework allocates and frees the record itself, fProcessed and the frame
// slots. Everything else the record points to, fSinCosTable included, is the effect's:
// createBuffers and createTables allocate it, each family in its own order (the sine/cosine
// table comes after other tables in some), and destroy frees it. After a failed step the
// framework calls destroy on the half-built record, so destroy takes null pointers too.
struct Effect {
    std::size_t instanceSize;  // sizeof the family's record, PlugObj included
    // False for a frame format the effect's 32-bit arithmetic does not serve; null accepts
    // every format.
    bool (*acceptsFormat)(const VideoInfoStruct& format) = nullptr;
    // Buffers allocated right after fProcessed; null when the effect has none. False on a
    // failed allocation.
    bool (*createBuffers)(PlugObj& obj, std::size_t frameBytes) = nullptr;
    // Tables and per-frame state, after the frame slots. False on a failed allocation.
    bool (*createTables)(PlugObj& obj);
    // Frees what createBuffers and createTables made.
    void (*destroy)(PlugObj& obj);
    // The effect body: advances per-call state, writes the processed frame and returns the
    // buffer the final mix takes the processed frame from.
    const std::uint8_t* (*render)(PlugObj& obj, const FrameJob& job);
};

// A plug-in's constant data, built at compile time and bound to the framework at link time.
struct PluginDef {
    PlugInfoStruct info;
    PlugExtendedInfoStruct extendedInfo;
    std::span<const ParamInfo> params;
    const Effect* effect;
};

// Defined by each plug-in library in its own small source file.
extern const PluginDef thePlugin;

namespace plugin_text {

// Copies a string literal into a fixed, zero-padded field; the literal must fit without its
// terminator (the unique ID fills all four bytes).
template <std::size_t Field, std::size_t Length>
consteval std::array<char, Field> field(const char (&text)[Length]) {
    static_assert(Length - 1 <= Field, "text does not fit its field");
    std::array<char, Field> out{};
    for (std::size_t i = 0; i + 1 < Length; ++i) out[i] = text[i];
    return out;
}

// About text: the name, the version text and the maker's notice, zero-terminated.
inline constexpr char kMakersNotice[] = "Vyr video effects, integer fixed-point FreeFrame plug-ins";
inline constexpr char kVersion3x[] = " - Version 3.x - ";
inline constexpr char kVersion28[] = " - Version 2.8 - ";

template <std::size_t NameLength, std::size_t VersionLength>
consteval auto about(const char (&name)[NameLength], const char (&version)[VersionLength]) {
    std::array<char, NameLength + VersionLength + sizeof(kMakersNotice) - 2> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < NameLength; ++i) out[at++] = name[i];
    for (std::size_t i = 0; i + 1 < VersionLength; ++i) out[at++] = version[i];
    for (std::size_t i = 0; i < sizeof(kMakersNotice); ++i) out[at++] = kMakersNotice[i];
    return out;
}

}  // namespace plugin_text

template <std::size_t Length>
consteval ParamInfo param(float defaultValue, const char (&name)[Length]) {
    static_assert(Length <= 16, "parameter names hold at most 15 characters");
    ParamInfo info{defaultValue, {}};
    for (std::size_t i = 0; i + 1 < Length; ++i) info.name[i] = name[i];
    return info;
}

// Every plug-in here is major version 3; the identity gives the minor version.
inline constexpr std::uint32_t kPluginMajorVersion = 3;

struct PluginIdentity {
    std::array<char, 4> uniqueID;
    std::array<char, 16> name;
    std::uint32_t minorVersion;
    const char* description;
    const char* about;
};

consteval PluginDef definePlugin(const PluginIdentity& id, std::span<const ParamInfo> params,
                                 const Effect& effect) {
    PluginDef def{};
    def.info.APIMajorVersion = 1;
    def.info.APIMinorVersion = 0;
    for (int i = 0; i < 4; ++i) def.info.uniqueID[i] = id.uniqueID[i];
    for (int i = 0; i < 16; ++i) def.info.pluginName[i] = id.name[i];
    def.info.pluginType = FF_EFFECT;
    def.extendedInfo = {.PluginMajorVersion = kPluginMajorVersion,
                        .PluginMinorVersion = id.minorVersion,
                        .Description = id.description,
                        .About = id.about,
                        .FreeFrameExtendedDataSize = 0,
                        .FreeFrameExtendedDataBlock = nullptr};
    def.params = params;
    def.effect = &effect;
    return def;
}
