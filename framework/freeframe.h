// The FreeFrame 1.0 boundary as hosts see it: the word, the function codes and the records.
// Shared by the plug-ins, the test host and the tests; nothing here depends on the platform
// beyond the width of a pointer.
#pragma once

#include <cstddef>
#include <cstdint>

// Param, instance handle and result travel in one word: 32 bits on 32-bit targets, a pointer's
// width on 64-bit ones (a float then sits in the low 32 bits, FF_FAIL is all ones).
using FFWord = std::uintptr_t;

inline constexpr FFWord FF_SUCCESS = 0;
inline constexpr FFWord FF_FAIL = ~FFWord{0};

enum FFCode : std::uint32_t {
    FF_GETINFO = 0,
    FF_INITIALISE = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,
    FF_GETNUMPARAMETERS = 4,
    FF_GETPARAMETERNAME = 5,
    FF_GETPARAMETERDEFAULT = 6,
    FF_GETPARAMETERDISPLAY = 7,
    FF_SETPARAMETER = 8,
    FF_GETPARAMETER = 9,
    FF_GETPLUGINCAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GETEXTENDEDINFO = 13,
    FF_PROCESSFRAMECOPY = 14,
    FF_GETPARAMETERTYPE = 15,
    FF_PROCESSMULTI = 16,
};

inline constexpr std::uint32_t FF_EFFECT = 0;
inline constexpr FFWord FF_TYPE_STANDARD = 10;

enum FFBitDepth : std::uint32_t { FF_DEPTH_16 = 0, FF_DEPTH_24 = 1, FF_DEPTH_32 = 2 };

enum FFCapability : std::uint32_t {
    FF_CAP_16BITVIDEO = 0,
    FF_CAP_24BITVIDEO = 1,
    FF_CAP_32BITVIDEO = 2,
    FF_CAP_PROCESSFRAMECOPY = 3,
    FF_CAP_MINIMUMINPUTFRAMES = 10,
    FF_CAP_MAXIMUMINPUTFRAMES = 11,
    FF_CAP_COPYORINPLACE = 15,
};

struct PlugInfoStruct {
    std::uint32_t APIMajorVersion;
    std::uint32_t APIMinorVersion;
    char uniqueID[4];  // four characters, no terminator
    char pluginName[16];
    std::uint32_t pluginType;
};

struct PlugExtendedInfoStruct {
    std::uint32_t PluginMajorVersion;
    std::uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    std::uint32_t FreeFrameExtendedDataSize;
    const void* FreeFrameExtendedDataBlock;
};

struct VideoInfoStruct {
    std::uint32_t frameWidth;
    std::uint32_t frameHeight;
    std::uint32_t bitDepth;  // FFBitDepth
    std::uint32_t orientation;
};

struct ProcessFrameCopyStruct {
    std::uint32_t numInputFrames;
    void** ppInputFrames;
    void* pOutputFrame;
};

// The float travels in the low 32 bits of a word, so on 64-bit targets it lies at offset 8.
struct SetParameterStruct {
    std::uint32_t index;
    FFWord value;
};

inline constexpr std::uint32_t SLOT_KIND_EMPTY = 1;
inline constexpr std::uint32_t SLOT_KIND_FRAME = 1001;
inline constexpr int kMaxFrameSlots = 16;

struct FrameSlotStruct {
    std::uint32_t kind;
    std::uint32_t bytesPerPixel;
    void* data;
    std::uint32_t width;
    std::uint32_t height;
    void* extraData;
    std::uint32_t reserved0;
    std::uint32_t reserved1;
};

struct MultiFrameStruct {
    std::uint32_t numInputs;
    FrameSlotStruct* inputs[kMaxFrameSlots];
    std::uint32_t numOutputs;
    FrameSlotStruct* outputs[kMaxFrameSlots];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PlugInfoStruct) == 32);
static_assert(offsetof(PlugInfoStruct, uniqueID) == 8);
static_assert(offsetof(PlugInfoStruct, pluginName) == 12);
static_assert(offsetof(PlugInfoStruct, pluginType) == 28);
static_assert(sizeof(PlugExtendedInfoStruct) == 24);
static_assert(offsetof(PlugExtendedInfoStruct, Description) == 8);
static_assert(offsetof(PlugExtendedInfoStruct, About) == 12);
static_assert(offsetof(PlugExtendedInfoStruct, FreeFrameExtendedDataSize) == 16);
static_assert(offsetof(PlugExtendedInfoStruct, FreeFrameExtendedDataBlock) == 20);
static_assert(sizeof(VideoInfoStruct) == 16);
static_assert(sizeof(ProcessFrameCopyStruct) == 12);
static_assert(offsetof(ProcessFrameCopyStruct, ppInputFrames) == 4);
static_assert(offsetof(ProcessFrameCopyStruct, pOutputFrame) == 8);
static_assert(sizeof(SetParameterStruct) == 8);
static_assert(offsetof(SetParameterStruct, value) == 4);
static_assert(sizeof(FrameSlotStruct) == 32);
static_assert(offsetof(FrameSlotStruct, data) == 8);
static_assert(offsetof(FrameSlotStruct, width) == 12);
static_assert(offsetof(FrameSlotStruct, extraData) == 20);
static_assert(offsetof(FrameSlotStruct, reserved1) == 28);
static_assert(sizeof(MultiFrameStruct) == 136);
static_assert(offsetof(MultiFrameStruct, inputs) == 4);
static_assert(offsetof(MultiFrameStruct, numOutputs) == 68);
static_assert(offsetof(MultiFrameStruct, outputs) == 72);
#endif

#if defined(_WIN32)
#define FF_CALL __stdcall
#else
#define FF_CALL
#endif

using PlugMainFunc = FFWord(FF_CALL*)(std::uint32_t functionCode, FFWord param, FFWord instance);
