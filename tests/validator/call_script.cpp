/*
 * Plays a byte script against a plug-in's entry point and returns the text of the first answer
 * that breaks the model, or an empty string when none does. Each step reads one byte to choose an
 * operation, then more bytes for its arguments. A Session asks for the parameter count and
 * defaults once, keeps two instance slots with their formats and expected parameter bits, and
 * remembers destroyed handles so they can be sent back later. When an AllocControl is given,
 * scripted allocation failures excuse refusals made while armed. Finishing destroys every live
 * instance and checks that the count of live blocks is back to where it started.
 */
#include "call_script.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host_calls.h"
#include "record_shapes.h"

namespace validator {
namespace {

// At most two instances exist at once, and lifecycle stops building once kMaxBuilt instantiate
// calls with a 24- or 32-bit depth have been made, including ones that were refused.
constexpr int kSlots = 2;
constexpr int kMaxBuilt = 2;
constexpr FFWord kMaxParams = 64;
// setParameter sends one of these when its pick byte is below 0x80. They cover NaN, both
// infinities, the smallest denormal, both extremes, both zeros, in-range values and values beyond
// 0..1.
constexpr float kSpecialValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                    INFINITY,
                                    -INFINITY,
                                    FLT_TRUE_MIN,
                                    FLT_MAX,
                                    -FLT_MAX,
                                    -0.0f,
                                    0.0f,
                                    1.0f,
                                    0.5f,
                                    1.5f,
                                    -0.25f,
                                    123456789.0f};
// Codes that need no instance. identity sends them with a foreign handle, so their answers must
// not depend on one.
constexpr std::uint32_t kIdentityCodes[] = {
    FF_GETINFO,          FF_INITIALISE,       FF_DEINITIALISE,
    FF_GETNUMPARAMETERS, FF_GETPARAMETERNAME, FF_GETPARAMETERDEFAULT,
    FF_GETPLUGINCAPS,    FF_GETEXTENDEDINFO,  FF_GETPARAMETERTYPE};
// Codes the session treats as unknown. Each must answer FF_FAIL whatever the handle.
constexpr std::uint32_t kUnknownCodes[] = {17, 18, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// One slot. A handle of 0 marks it empty. params holds the bits exactly as set, until clampModel
// clamps them at the next processing call.
struct Instance {
    FFWord handle = 0;
    FrameFormat format{};
    std::vector<std::uint32_t> params;  // what getParameter must answer
};

// Reads the bits as a float and clamps it to 0..1: 1.5f becomes 1.0f and -0.25f becomes 0.0f. NaN
// fails both comparisons and is passed on unchanged, and so is -0.0f, because -0.0f < 0.0f is
// false.
std::uint32_t clampedBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    return static_cast<std::uint32_t>(floatWord(value));
}

// Reads the first 16 bytes at the address and is true only when one of them is zero. FF_FAIL and
// null are rejected first, so they are never read.
bool terminatedWithin16(FFWord address) {
    return address != FF_FAIL && address != 0 &&
           std::memchr(reinterpret_cast<const void*>(address), 0, 16) != nullptr;
}

class Session {
  public:
    // Setting failAt to 0 cancels any failure left armed before the session. The baseline is the
    // live-block count before any instance is built, and finish compares against it.
    Session(PlugMainFunc plugMain, AllocControl* control, std::span<const std::uint8_t> script)
        : plugMain_(plugMain), control_(control), script_(script) {
        // Bounded, so a wild count cannot make the model index past its own tables.
        numParams_ = static_cast<std::uint32_t>(
            std::min<FFWord>(plugMain_(FF_GETNUMPARAMETERS, 0, 0), kMaxParams));
        for (std::uint32_t i = 0; i < numParams_; ++i) {
            defaults_.push_back(
                static_cast<std::uint32_t>(plugMain_(FF_GETPARAMETERDEFAULT, i, 0)));
        }
        if (control_ != nullptr) {
            control_->failAt = 0;
            baseline_ = control_->live;
        }
    }

    // Stops at maxCalls, at the end of the script or at the first failure. finish runs in every
    // case, so live instances are destroyed even after a failure.
    std::string play(int maxCalls) {
        for (calls_ = 0; calls_ < maxCalls && at_ < script_.size() && failure_.empty(); ++calls_) {
            step();
        }
        finish();
        return failure_;
    }

  private:
    // Sixteen ops, so a random byte stream hits each about as often as a host would. Zero, the
    // byte fuzzers write most, is a cheap one.
    void step() {
        switch (byte() % 16) {
            case 1:
                foreignDestroy();
                break;
            case 2:
            case 3:
                setParameter();
                break;
            case 4:
            case 5:
                readParameter();
                break;
            case 6:
                identity();
                break;
            case 7:
            case 8:
                frame(Road::inPlace);
                break;
            case 9:
                frame(Road::copy);
                break;
            case 10:
                frame(Road::multi);
                break;
            case 11:
            case 12:
                shapedRecord();
                break;
            case 13:
                unknownCode();
                break;
            case 14:
                armFailure();
                break;
            case 15:
                lifecycle();
                break;
            // Residue 0 is the only one not listed above, so the byte 0 disarms the failure
            // injection.
            default:
                disarm();
                break;
        }
    }

    // Disarms before destroying, so scripted allocation failures cannot affect the destroys. The
    // leak check runs only when nothing has failed yet.
    void finish() {
        disarm();
        for (Instance& slot : slots_) {
            if (slot.handle != 0) {
                expect(destroySlot(slot), "deInstantiate of a live instance failed");
            }
        }
        if (control_ != nullptr && failure_.empty()) {
            expect(control_->live == baseline_, "blocks still allocated after every instance died");
        }
    }

    // Past the end it returns 0 without advancing. An operation begun on the last bytes still gets
    // all its arguments.
    std::uint8_t byte() { return at_ < script_.size() ? script_[at_++] : 0; }
    // Big-endian: the bytes 01 02 03 04 give 0x01020304.
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }

    // Only the first failure is kept, prefixed with the number of completed steps.
    void expect(bool ok, const std::string& what) {
        if (!ok && failure_.empty()) failure_ = "call " + std::to_string(calls_) + ": " + what;
    }

    // An allocation may fail before the armed one has happened (or forever, when failLater).
    bool armed() const {
        // Callers sample this before the call they judge, so a refusal is excused only if the
        // failure was armed beforehand.
        return control_ != nullptr && control_->failAt != 0 &&
               (control_->failLater || control_->calls < control_->failAt);
    }

    bool isLive(FFWord handle) const {
        for (const Instance& slot : slots_) {
            if (slot.handle != 0 && slot.handle == handle) return true;
        }
        return false;
    }

    // A handle no live instance has: 0, a destroyed one, or one never issued.
    FFWord foreignHandle() {
        // Picks below 128, or any pick when no handle is stale, index the six bogus values by
        // modulo. The last two point at real memory that holds no instance. A pick of 128 or more
        // with three stale handles takes stale_[pick % 3]. Any choice that is still live is sent
        // as 0.
        static const int local = 0;
        const FFWord bogus[] = {0,
                                1,
                                0x10,
                                FF_FAIL,
                                reinterpret_cast<FFWord>(&local),
                                reinterpret_cast<FFWord>(&local) + 1};
        const std::uint8_t pick = byte();
        FFWord handle = bogus[pick % std::size(bogus)];
        if (pick >= 128 && !stale_.empty()) handle = stale_[pick % stale_.size()];
        return isLive(handle) ? 0 : handle;
    }

    // Picks below 200 give 1 to 24 (a pick of 23 gives 24). Higher picks choose an edge: a pick of
    // 200 gives kEdges[0] = 1.
    std::uint32_t dimension() {
        constexpr std::uint32_t kEdges[] = {1, 2, 3, 47, 64};
        const std::uint8_t pick = byte();
        return pick < 200 ? 1 + pick % 24 : kEdges[pick % std::size(kEdges)];
    }

    // An index as a host may send it: mostly near N, sometimes far out, with the high half of
    // a 64-bit word holding garbage.
    std::uint32_t index() {
        // Most picks give 0 to N+2, so three indexes just out of range appear. With N = 6, a pick
        // of 17 gives 17 % 9 = 8, which is refused. The other picks give far values, including N
        // itself.
        const std::uint8_t pick = byte();
        const std::uint32_t far[] = {numParams_, 0xFFFF, 0x80000000, 0xFFFFFFFF};
        return pick < 0xE0 ? pick % (numParams_ + 3) : far[pick % std::size(far)];
    }
    FFWord withGarbage(std::uint32_t low) {
        // The shift goes through 64 bits; a 32-bit word keeps only the low half.
        return static_cast<FFWord>(std::uint64_t{byte()} << 32 | low);
    }

    // Building an instance costs at least its 65536-entry table (one plug-in adds a 2048x2048
    // one), so a session builds a few at most and replaces one only now and then.
    void lifecycle() {
        // An empty slot is filled unless kMaxBuilt has been reached. A live slot is destroyed only
        // when the next byte is a multiple of 32, which is 8 of the 256 byte values.
        Instance& slot = slots_[byte() % kSlots];
        if (slot.handle == 0) {
            if (built_ == kMaxBuilt) return;
            instantiate(slot);
        } else if (byte() % 32 == 0) {
            expect(destroySlot(slot), "deInstantiate of a live instance failed");
        }
    }

    void instantiate(Instance& slot) {
        // byte() % 4 gives depths 0 to 3. Only FF_DEPTH_24 and FF_DEPTH_32 count as served. The
        // fourth field of the host's record is also a script byte.
        const FrameFormat format{dimension(), dimension(), byte() % 4u};
        Guarded info(sizeof(VideoInfoStruct));
        *reinterpret_cast<VideoInfoStruct*>(info.data()) = {format.width, format.height,
                                                            format.depth, byte()};
        const std::vector<std::uint8_t> before = info.contents();
        const std::int64_t liveBefore = control_ != nullptr ? control_->live : 0;
        const bool mayFail = armed();
        const FFWord handle = plugMain_(FF_INSTANTIATE, reinterpret_cast<FFWord>(info.data()), 0);
        expect(info.holds(before) && info.intact(), "instantiate changed the host's format");
        // built_ counts served attempts even when they fail, so repeated failures still use up the
        // cap.
        const bool served = format.depth == FF_DEPTH_24 || format.depth == FF_DEPTH_32;
        if (served) ++built_;
        // A refused served format is excused only under an armed failure. Any refusal must leave
        // the live-block count unchanged.
        if (handle == FF_FAIL) {
            expect(!served || mayFail, "instantiate refused a 24- or 32-bit format");
            if (control_ != nullptr) {
                expect(control_->live == liveBefore, "failed instantiate leaked");
            }
            return;
        }
        expect(served, "instantiate accepted a bit depth other than 24 or 32");
        // The new handle must be non-zero and differ from every live one. The slot then starts
        // from the default parameter bits.
        expect(handle != 0 && !isLive(handle), "instantiate answered a handle already in use");
        slot = {handle, format, defaults_};
    }

    bool destroySlot(Instance& slot) {
        // The first argument is a script byte and must be ignored. The handle joins stale_ (up to
        // eight) and the slot is cleared whatever the answer.
        const bool ok = plugMain_(FF_DEINSTANTIATE, byte(), slot.handle) == FF_SUCCESS;
        if (stale_.size() < 8) stale_.push_back(slot.handle);
        slot = {};
        return ok;
    }

    void foreignDestroy() {
        expect(plugMain_(FF_DEINSTANTIATE, 0, foreignHandle()) == FF_FAIL,
               "deInstantiate of a dead or foreign handle succeeded");
    }

    // Returns null for an empty slot. Callers then send a foreign handle and expect FF_FAIL.
    Instance* liveSlot() {
        Instance& slot = slots_[byte() % kSlots];
        return slot.handle != 0 ? &slot : nullptr;
    }

    void setParameter() {
        Instance* slot = liveSlot();
        const std::uint32_t at = index();
        const std::uint8_t pick = byte();
        const std::uint32_t bits =
            pick < 0x80 ? static_cast<std::uint32_t>(
                              floatWord(kSpecialValues[pick % std::size(kSpecialValues)]))
                        : word();
        Guarded record(sizeof(SetParameterStruct));
        *reinterpret_cast<SetParameterStruct*>(record.data()) = {at, bits};
        const std::vector<std::uint8_t> before = record.contents();
        const FFWord handle = slot != nullptr ? slot->handle : foreignHandle();
        const FFWord result =
            plugMain_(FF_SETPARAMETER, reinterpret_cast<FFWord>(record.data()), handle);
        expect(record.holds(before) && record.intact(), "setParameter changed the host's record");
        // A call succeeds only with a live slot and an index below N. The model stores the raw
        // bits, so a later getParameter must answer them unclamped until a processing call clamps
        // them.
        const bool valid = slot != nullptr && at < numParams_;
        expect(result == (valid ? FF_SUCCESS : FF_FAIL), "setParameter answered wrongly");
        if (valid) slot->params[at] = bits;
    }

    void readParameter() {
        Instance* slot = liveSlot();
        const std::uint32_t at = index();
        const FFWord handle = slot != nullptr ? slot->handle : foreignHandle();
        const bool valid = slot != nullptr && at < numParams_;
        // The low bit chooses between the value and its display text. Both get an index whose high
        // half holds garbage, which must be ignored.
        if (byte() & 1) {
            const FFWord result = plugMain_(FF_GETPARAMETER, withGarbage(at), handle);
            expect(
                valid ? static_cast<std::uint32_t>(result) == slot->params[at] : result == FF_FAIL,
                "getParameter answered other than the stored (or clamped) value");
        } else {
            const FFWord result = plugMain_(FF_GETPARAMETERDISPLAY, withGarbage(at), handle);
            expect(valid ? terminatedWithin16(result) : result == FF_FAIL,
                   "getParameterDisplay answered no 16-byte text");
        }
    }

    void identity() {
        const std::uint32_t code = kIdentityCodes[byte() % std::size(kIdentityCodes)];
        const std::uint32_t at = index();
        const FFWord result = plugMain_(code, withGarbage(at), foreignHandle());
        const bool valid = at < numParams_;
        switch (code) {
            case FF_GETINFO:
            case FF_GETEXTENDEDINFO:
                expect(result != FF_FAIL && result != 0, "no identity record");
                break;
            case FF_INITIALISE:
            case FF_DEINITIALISE:
                expect(result == FF_SUCCESS, "(de)initialise failed");
                break;
            case FF_GETNUMPARAMETERS:
                expect(result == numParams_, "parameter count changed");
                break;
            case FF_GETPARAMETERTYPE:
                expect(result == FF_TYPE_STANDARD, "parameter type");
                break;
            case FF_GETPLUGINCAPS:
                // Capability indexes above 21 must answer 0.
                expect(at <= 21 || result == 0, "capability beyond the table");
                break;
            case FF_GETPARAMETERNAME:
                expect(valid ? terminatedWithin16(result) : result == FF_FAIL, "getParameterName");
                break;
            // The only code left here is FF_GETPARAMETERDEFAULT, checked against the defaults read
            // in the constructor.
            default:
                expect(
                    valid ? static_cast<std::uint32_t>(result) == defaults_[at] : result == FF_FAIL,
                    "getParameterDefault");
        }
    }

    // Every processing call on a live instance clamps its stored values first.
    void clampModel(Instance& slot) {
        for (std::uint32_t& bits : slot.params) bits = clampedBits(bits);
    }

    void frame(Road road) {
        Instance* slot = liveSlot();
        const std::uint32_t seed = word();
        // With no live slot, a 1x1 32-bit frame goes to a foreign handle and must be refused. The
        // input is also passed as the expected output, so the host's frame must stay as it was.
        if (slot == nullptr) {
            const FrameFormat tiny{1, 1, FF_DEPTH_32};
            const std::vector<std::uint8_t> input = seededFrame(4, seed);
            const RoadOutcome outcome =
                runRoad(plugMain_, foreignHandle(), road, tiny, input, input);
            expect(outcome.result == FF_FAIL && outcome.output == input && outcome.guardsIntact,
                   std::string(roadName(road)) + " on a dead or foreign handle");
            return;
        }
        const std::vector<std::uint8_t> input = seededFrame(slot->format.frameBytes(), seed);
        // Input and output are seeded differently, so any write to a refused output shows. For an
        // in-place call the input buffer is the output, so it is compared with the input.
        const std::vector<std::uint8_t> output = seededFrame(slot->format.frameBytes(), seed + 1);
        const bool mayFail = armed();
        const RoadOutcome outcome =
            runRoad(plugMain_, slot->handle, road, slot->format, input, output);
        // Clamps the model whether or not the call succeeded, matching every processing call on a
        // live instance.
        clampModel(*slot);
        const std::string name = roadName(road);
        expect(outcome.guardsIntact, name + " wrote outside a host buffer");
        expect(outcome.inputIntact, name + " changed the input frame or the host's record");
        if (outcome.result == FF_SUCCESS) return;
        expect(mayFail, name + " failed on a well-formed frame");
        expect(outcome.output == (road == Road::inPlace ? input : output),
               name + " failed but changed the host's frame");
    }

    void shapedRecord() {
        Instance* slot = liveSlot();
        if (slot == nullptr) return;
        const std::vector<RecordShape> shapes = recordShapes(slot->format);
        // A valid shape must be accepted unless a failure is armed. An invalid one must be refused
        // and must leave its output untouched.
        const RecordShape& shape = shapes[byte() % shapes.size()];
        ShapedRecord record(shape, word());
        const bool mayFail = armed();
        const FFWord result = plugMain_(FF_PROCESSMULTI, record.address(), slot->handle);
        clampModel(*slot);
        const std::string name = std::string("code 16, ") + shape.name;
        expect(record.guardsIntact(), name + ": wrote outside a host buffer");
        expect(record.hostRecordIntact(), name + ": changed the host's record or input");
        if (result == FF_SUCCESS) {
            expect(shape.valid, name + ": accepted");
        } else {
            expect(!shape.valid || mayFail, name + ": refused");
            expect(record.output().holds(record.outputBefore()), name + ": refused but wrote");
        }
    }

    void unknownCode() {
        const std::uint32_t code = kUnknownCodes[byte() % std::size(kUnknownCodes)];
        Instance* slot = liveSlot();
        const FFWord handle = slot != nullptr ? slot->handle : foreignHandle();
        expect(plugMain_(code, withGarbage(word()), handle) == FF_FAIL,
               "an unknown code succeeded");
    }

    void armFailure() {
        if (control_ == nullptr) return;
        // Fails the allocation 1 to 40 calls ahead. failLater, set from the low bit of the next
        // byte, is read by armed() as failing from then on.
        control_->failAt = control_->calls + 1 + byte() % 40;
        control_->failLater = (byte() & 1) != 0;
    }

    void disarm() {
        if (control_ != nullptr) control_->failAt = 0;
    }

    PlugMainFunc plugMain_;
    AllocControl* control_;
    std::span<const std::uint8_t> script_;
    // The script cursor, advanced only by byte().
    std::size_t at_ = 0;
    int calls_ = 0;
    int built_ = 0;
    std::uint32_t numParams_ = 0;
    std::vector<std::uint32_t> defaults_;
    std::int64_t baseline_ = 0;
    Instance slots_[kSlots];
    // Destroyed handles, at most eight, that foreignHandle may send back later.
    std::vector<FFWord> stale_;
    std::string failure_;
};

}  // namespace

// Plays the script through one fresh Session.
std::string playScript(PlugMainFunc plugMain, AllocControl* control,
                       std::span<const std::uint8_t> script, int maxCalls) {
    return Session(plugMain, control, script).play(maxCalls);
}

}  // namespace validator
