/*
 * Supplies the setup, render and teardown hooks behind five sine-displacement effects and
 * publishes each as an Effect table. Setup builds a sine/cosine table and zeroes the auto phases;
 * each render reads its parameters by index, advances its phase accumulators once, runs one or two
 * sine passes from the job's source into the instance's buffers, and returns the buffer the final
 * mix reads. The two-axis effect also owns a second frame buffer, released in its own destroy hook
 * before the table.
 */
#include "sine_effects.h"

#include <cstddef>

#include "alloc.h"
#include "mix.h"
#include "param_values.h"
#include "sin_cos_table.h"
#include "sine_pass.h"

namespace {

using sine::Axis;
using sine::PassFrame;
using sine::SineWave;

// Where one wave's parameters sit in a plug-in's table.
struct WaveParams {
    int sineStart;
    int vertStep;
    int horizStep;
    int stepAuto;
    int strength;
};

// kOneWave serves every single-wave variation; kXWave and kYWave split the two-axis table into one
// wave per axis.
constexpr WaveParams kOneWave{wave_params::sineStart, wave_params::vertStep, wave_params::horizStep,
                              wave_params::stepAuto, wave_params::strength};
constexpr WaveParams kXWave{xy_wave_params::sineStartX, xy_wave_params::vertStepX,
                            xy_wave_params::horizStepX, xy_wave_params::stepAutoX,
                            xy_wave_params::strengthX};
constexpr WaveParams kYWave{xy_wave_params::sineStartY, xy_wave_params::vertStepY,
                            xy_wave_params::horizStepY, xy_wave_params::stepAutoY,
                            xy_wave_params::strengthY};

// The accumulator is taken by reference and moved on by sine::advanceAutoPhase, so calling this
// twice in one render would move the wave twice.
template <class Accumulator>
std::int32_t advancePhase(const PlugObj& obj, const WaveParams& p, Accumulator& accumulator) {
    return sine::advanceAutoPhase(accumulator, paramValue(obj, p.sineStart),
                                  paramValue(obj, p.stepAuto));
}

// The wave of variations 2 (amplitude64) and 3 (amplitude128) at this call's framePhase.
SineWave waveAt(const PlugObj& obj, const WaveParams& p, std::int32_t framePhase,
                std::int32_t (*amplitude)(float)) {
    // Both steps go through phaseStep512; the caller picks the amplitude scale, so the same helper
    // serves both variations.
    return {framePhase, sine::phaseStep512(paramValue(obj, p.vertStep)),
            sine::phaseStep512(paramValue(obj, p.horizStep)),
            amplitude(paramValue(obj, p.strength))};
}

PassFrame passFrame(const FrameJob& job, const std::uint8_t* source, std::uint8_t* destination) {
    return {source, destination, job.width, job.height, job.bytesPerPixel};
}

// Picked by createTables' Obj, so each instance type zeroes exactly the accumulators it has; the
// two-axis type has one per wave.
void resetPhases(SineObj& obj) {
    obj.fAutoPhase = 0;
}
void resetPhases(SineObj16& obj) {
    obj.fAutoPhase = 0;
}
void resetPhases(SineXYObj& obj) {
    obj.fAutoPhaseX = 0;
    obj.fAutoPhaseY = 0;
}

// Obj must be the type the same Effect names as instanceSize, since the static_cast assumes the
// instance is one; phases are reset even when the table build fails and false is returned.
template <class Obj>
bool createTables(PlugObj& obj) {
    obj.fSinCosTable = buildSinCosTable();
    resetPhases(static_cast<Obj&>(obj));
    return obj.fSinCosTable != nullptr;
}

void destroyTables(PlugObj& obj) {
    releaseSinCosTable(obj.fSinCosTable);
}

bool createBuffersXY(PlugObj& obj, std::size_t frameBytes) {
    auto& xy = static_cast<SineXYObj&>(obj);
    // One whole frame, since the Y pass writes a full frame here.
    xy.fProcessedY = static_cast<std::uint8_t*>(allocateBytes(frameBytes, true));
    return xy.fProcessedY != nullptr;
}

void destroyXY(PlugObj& obj) {
    auto& xy = static_cast<SineXYObj&>(obj);
    // Nulled after release so the instance keeps no pointer to freed memory.
    releaseBytes(xy.fProcessedY);
    xy.fProcessedY = nullptr;
    // The table goes last, after the buffer that the two-axis render fills with its help.
    destroyTables(obj);
}

// Each render advances the phase first: it runs once per call that passed the head's checks.

const std::uint8_t* renderVar1(PlugObj& obj, const FrameJob& job) {
    namespace p = dorvenna1_params;
    // Calls advanceAutoPhase directly because dorvenna1's indices are not laid out as a
    // WaveParams.
    const std::int32_t framePhase =
        sine::advanceAutoPhase(static_cast<SineObj&>(obj).fAutoPhase, paramValue(obj, p::sineStart),
                               paramValue(obj, p::stepAuto));
    // One pixel step from Sine Step, with separate X and Y strengths, both scaled by amplitude64.
    const sine::Var1Wave wave{framePhase, sine::pixelPhaseStep(paramValue(obj, p::sineStep)),
                              sine::amplitude64(paramValue(obj, p::strengthX)),
                              sine::amplitude64(paramValue(obj, p::strengthY))};
    sine::sineDisplacePassVar1(passFrame(job, job.source, obj.fProcessed), wave, obj.fSinCosTable);
    return obj.fProcessed;
}

const std::uint8_t* renderVar2(PlugObj& obj, const FrameJob& job) {
    // The SineObj cast matches the instanceSize of sineDisplaceVar2.
    const std::int32_t framePhase =
        advancePhase(obj, kOneWave, static_cast<SineObj&>(obj).fAutoPhase);
    sine::sineDisplacePassVar2(passFrame(job, job.source, obj.fProcessed),
                               waveAt(obj, kOneWave, framePhase, &sine::amplitude64),
                               sine::opaqueAlpha(paramValue(obj, wave_params::alphaMode)),
                               obj.fSinCosTable);
    return obj.fProcessed;
}

const std::uint8_t* renderVar3Y(PlugObj& obj, const FrameJob& job) {
    const std::int32_t framePhase =
        advancePhase(obj, kOneWave, static_cast<SineObj&>(obj).fAutoPhase);
    // The same single-wave layout as variation 2, but displacing along Y with amplitude128.
    sine::sineDisplacePassVar3(Axis::y, passFrame(job, job.source, obj.fProcessed),
                               waveAt(obj, kOneWave, framePhase, &sine::amplitude128),
                               sine::opaqueAlpha(paramValue(obj, wave_params::alphaMode)),
                               obj.fSinCosTable);
    return obj.fProcessed;
}

// 24-bit frames pass undisplaced: the input itself is the processed frame.
const std::uint8_t* renderVar3X(PlugObj& obj, const FrameJob& job) {
    // The phase moves before the depth check, so 24-bit frames still carry the wave forward for
    // later frames; SineObj16 matches this effect's instanceSize.
    const std::int32_t framePhase =
        advancePhase(obj, kOneWave, static_cast<SineObj16&>(obj).fAutoPhase);
    // fProcessed is left untouched and the caller reads the input.
    if (job.bytesPerPixel != 4) return job.source;
    sine::sineDisplacePassVar3(Axis::x, passFrame(job, job.source, obj.fProcessed),
                               waveAt(obj, kOneWave, framePhase, &sine::amplitude128),
                               sine::opaqueAlpha(paramValue(obj, wave_params::alphaMode)),
                               obj.fSinCosTable);
    return obj.fProcessed;
}

// X pass into fProcessed, Y pass from it into fProcessedY, each row of fProcessedY blended in
// place towards the X-only result as soon as the Y pass writes it; the final mix reads
// fProcessedY. 24-bit frames pass undisplaced, so both results are the input and the blend
// reads it directly.
const std::uint8_t* renderVar3XY(PlugObj& obj, const FrameJob& job) {
    auto& xy = static_cast<SineXYObj&>(obj);
    // Each axis keeps its own accumulator, and both advance before the depth check.
    const std::int32_t phaseX = advancePhase(obj, kXWave, xy.fAutoPhaseX);
    const std::int32_t phaseY = advancePhase(obj, kYWave, xy.fAutoPhaseY);
    const std::int32_t blend = sine::xyBlendAmount(paramValue(obj, xy_wave_params::xyBlend));
    if (job.bytesPerPixel != 4) {
        // Both blend operands are the input, so fProcessedY is filled from the input alone and the
        // caller reads the same buffer on either depth.
        mixFxAmount(xy.fProcessedY, job.source, job.source, job.width, job.height,
                    job.bytesPerPixel, blend);
        return xy.fProcessedY;
    }
    const bool opaque = sine::opaqueAlpha(paramValue(obj, xy_wave_params::alphaMode));
    // The X pass reads the job's source and writes fProcessed.
    sine::sineDisplacePassVar3(Axis::x, passFrame(job, job.source, obj.fProcessed),
                               waveAt(obj, kXWave, phaseX, &sine::amplitude128), opaque,
                               obj.fSinCosTable);
    // The Y pass reads fProcessed, so it must run after the X pass finishes; the trailing pair
    // hands it the X-only frame and the amount each finished row is blended towards.
    sine::sineDisplacePassVar3(Axis::y, passFrame(job, obj.fProcessed, xy.fProcessedY),
                               waveAt(obj, kYWave, phaseY, &sine::amplitude128), opaque,
                               obj.fSinCosTable, {obj.fProcessed, blend});
    return xy.fProcessedY;
}

}  // namespace

// In each table, instanceSize and the createTables argument name the same type, which the
// static_casts in the hooks rely on.
constinit const Effect sineDisplaceVar1{.instanceSize = sizeof(SineObj),
                                        .createTables = &createTables<SineObj>,
                                        .destroy = &destroyTables,
                                        .render = &renderVar1};
constinit const Effect sineDisplaceVar2{.instanceSize = sizeof(SineObj),
                                        .createTables = &createTables<SineObj>,
                                        .destroy = &destroyTables,
                                        .render = &renderVar2};
constinit const Effect sineDisplaceVar3Y{.instanceSize = sizeof(SineObj),
                                         .createTables = &createTables<SineObj>,
                                         .destroy = &destroyTables,
                                         .render = &renderVar3Y};
// Only this table sets createBuffers and a destroy hook that frees a frame buffer as well as the
// table.
constinit const Effect sineDisplaceVar3XY{.instanceSize = sizeof(SineXYObj),
                                          .createBuffers = &createBuffersXY,
                                          .createTables = &createTables<SineXYObj>,
                                          .destroy = &destroyXY,
                                          .render = &renderVar3XY};
// SineObj16 holds the single phase that renderVar3X casts to.
constinit const Effect sineDisplaceVar3X{.instanceSize = sizeof(SineObj16),
                                         .createTables = &createTables<SineObj16>,
                                         .destroy = &destroyTables,
                                         .render = &renderVar3X};
