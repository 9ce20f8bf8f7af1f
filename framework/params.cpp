/*
 * Serves the parameter codes. Names and defaults come from the plug-in's constant table, while
 * values and display text live in the instance. Every entry point checks the index against
 * numParams and answers FF_FAIL when it is out of range. Floats travel in an FFWord as their bit
 * pattern, not as a converted number.
 */
#include <bit>
#include <cstdio>
#include <cstring>

#include "framework.h"

namespace {

bool validIndex(std::uint32_t index) {
    return index < static_cast<std::uint32_t>(numParams());
}

// For example, 0.5f becomes 0x3F000000.
FFWord floatWord(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

FFWord address(const void* pointer) {
    return reinterpret_cast<FFWord>(pointer);
}

}  // namespace

FFWord getParameterName(std::uint32_t index) {
    if (!validIndex(index)) return FF_FAIL;
    return address(thePlugin.params[index].name);
}

FFWord getParameterDefault(std::uint32_t index) {
    if (!validIndex(index)) return FF_FAIL;
    return floatWord(thePlugin.params[index].defaultValue);
}

FFWord getParameterDisplay(PlugObj& obj, std::uint32_t index) {
    if (!validIndex(index)) return FF_FAIL;
    char* display = obj.fParams[index].display;
    std::memset(display, ' ', sizeof obj.fParams[index].display);
    // snprintf stops at 15 characters and the zero byte; the spaces after it stay.
    std::snprintf(display, sizeof obj.fParams[index].display, "%f",
                  static_cast<double>(obj.fParams[index].value));
    // This points into the instance, and the next display call for the same index overwrites it.
    return address(display);
}

FFWord setParameter(PlugObj& obj, const SetParameterStruct* record) {
    if (record == nullptr || !validIndex(record->index)) return FF_FAIL;
    // The value is stored as sent, unclamped, and may be NaN; clampParams and paramValue deal with
    // it later.
    obj.fParams[record->index].value =
        std::bit_cast<float>(static_cast<std::uint32_t>(record->value));
    return FF_SUCCESS;
}

FFWord getParameter(PlugObj& obj, std::uint32_t index) {
    if (!validIndex(index)) return FF_FAIL;
    return floatWord(obj.fParams[index].value);
}

// For example, 1.7 becomes 1.0 and -0.2 becomes 0.0. A NaN fails both comparisons and stays NaN,
// and paramValue then reads it as 0.
void clampParams(PlugObj& obj) {
    for (int i = 0; i < numParams(); ++i) {
        float value = obj.fParams[i].value;
        if (value > 1.0f) value = 1.0f;
        if (value < 0.0f) value = 0.0f;
        obj.fParams[i].value = value;
    }
}
