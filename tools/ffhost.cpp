// ffhost: a command-line FreeFrame 1.0 host that shows what a plug-in library declares and runs
// frames through it, from the test pattern, a PNG or raw frames, to PNG or raw frames.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "freeframe.h"
#include "host_session.h"
#include "plugin_loader.h"
#include "png_io.h"
#include "test_pattern.h"
#include "vector_kernels.h"

namespace {

// Printed on standard error with status 2 when ffhost gets no arguments, and on standard output
// with status 0 for --help or -h. The options it lists must stay in step with kRunOptions and with
// the commands that command and dispatch accept.
constexpr const char* kUsage =
    R"(usage: ffhost info LIB
       ffhost run LIB [option]...
       ffhost batch LIST|-
       ffhost kernels
'info' prints the plug-in's identity, capabilities and parameters.
'run' instantiates it and runs frames through it. Options:
  --frames N               frames to run (default 1; with --in-raw, at most N)
  --size WxH               frame size (default 640x480, or the --in PNG's size)
  --depth 24|32            24: RGB, 32: RGBA (default 24)
  --param NAME=VALUE       set a parameter by its exact name; VALUE is a float or
                           0xHHHHHHHH, the float's bits
  --in FILE.png            input: a PNG, the same for every frame (default: test pattern)
  --in-raw FILE|-          input: raw frames of W*H*(3|4) bytes, until the input ends
  --out PATTERN.png        output: PNGs; %d or %04d in PATTERN is the frame number,
                           without one a run of several frames adds -NNNN before .png
  --out-raw FILE|-         output: raw frames, one after another
  --road frame|copy|multi  processFrame in place (default), processFrameCopy, or code 16
'batch' runs the info and run commands listed in LIST (- for standard input), one a
line, each line's words separated by tabs: first the file that receives the command's
standard output, then the command's words as above. Every line runs, whatever an earlier
one did; a failing line's message starts with LIST:LINE.
'kernels' prints the vector kernels this build and processor run, one a line, widest first.
VYR_KERNEL=avx512|avx2|sse2|scalar in the environment caps the plug-ins' kernels; ffhost
refuses to start with any other value.
Exit status: 0 done, 1 a plug-in call failed while running, 2 bad arguments or setup failed;
for batch, the worst of its lines'.
)";

// Anything wrong before frames run (arguments, files, loading, instantiating) is a setup
// failure; a plug-in call that fails once running is a call failure.
constexpr int kCallFailed = 1;
// reported also returns this status for any std::exception that is not a Failure, so an exception
// from a library call counts as a setup failure.
constexpr int kSetupFailed = 2;

// The bound on each frame side, checked both for --size and for an --in PNG. At 32 bits a frame of
// 16384x16384 is 1073741824 bytes.
constexpr std::uint32_t kMaxSide = 16384;
// Compared with pluginType only to label the type "source" in the info output. FF_EFFECT is the
// other labelled value; any other value prints "unknown".
constexpr std::uint32_t kSourceType = 1;
// printCapabilities queries indices 0 through 21 and prints whatever each query returns.
constexpr std::uint32_t kCapabilityCount = 22;
// The frame limit when --in-raw is given without --frames, so that only the end of the input stops
// the loop in run.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Thrown by fail and caught by reported, which prints line after its location prefix and returns
// status. Because this is an exception, a helper deep in a command can abandon it while
// destructors such as Session's still run.
struct Failure {
    int status;
    std::string line;
};

// Marked noreturn, so functions such as parseDepth and parseRoad can end with a call here and need
// no return statement after it.
[[noreturn]] void fail(int status, std::string line) {
    throw Failure{status, std::move(line)};
}

[[noreturn]] void badSetup(std::string line) {
    fail(kSetupFailed, std::move(line));
}

// FF_FAIL spelled out, since its number depends on the word size.
std::string describe(FFWord word) {
    // Any other word is printed as its decimal value.
    return word == FF_FAIL ? "FF_FAIL" : std::to_string(word);
}

// Text from a plug-in, up to maxLength bytes or the first zero, non-printing bytes as \xHH.
std::string printable(const char* text, std::size_t maxLength) {
    // Reads at most maxLength bytes, so a fixed-size field with no terminating zero is never read
    // past its end.
    std::string result;
    for (std::size_t i = 0; i < maxLength && text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            result += static_cast<char>(byte);
        } else {
            char escaped[5];
            // A byte such as 0x0A becomes the four characters \x0A; together with the terminator
            // these fill the five-byte buffer exactly.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        }
    }
    return result;
}

std::string optionalText(const char* text) {
    // A null pointer prints "(none)"; otherwise the whole zero-terminated string is shown.
    return text == nullptr ? "(none)" : printable(text, std::strlen(text));
}

template <typename T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
    // The whole text must be consumed. "12x", "", " 12" and "+12" all give nullopt, as do values
    // out of range and, for unsigned T, "-1".
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

std::optional<float> parseFloat(std::string_view text) {
    float value{};
    const char* end = text.data() + text.size();
    // Only plain decimal forms such as "0.5" or "1e3" parse in full. "0x1" stops after the 0 and
    // is refused, which is why parseValueBits handles the 0x prefix itself.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// ---- info ----

void printIdentity(const PluginLibrary& library) {
    const PlugInfoStruct* info = library.info();
    // A null info is treated as a plug-in call failure (status 1), not a setup failure.
    if (info == nullptr) fail(kCallFailed, "getInfo failed");
    // The size of each field bounds how much is read, since the field need not end with a zero
    // byte.
    std::printf("name: %s\n", printable(info->pluginName, sizeof info->pluginName).c_str());
    std::printf("unique ID: %s\n", printable(info->uniqueID, sizeof info->uniqueID).c_str());
    std::printf("API version: %u.%u\n", info->APIMajorVersion, info->APIMinorVersion);
    const char* type = info->pluginType == FF_EFFECT     ? "effect"
                       : info->pluginType == kSourceType ? "source"
                                                         : "unknown";
    std::printf("type: %u (%s)\n", info->pluginType, type);

    const PlugExtendedInfoStruct* extended = library.extendedInfo();
    // Extended info is optional. Without it, all three lines print "(none)" and info still
    // succeeds.
    if (extended == nullptr) {
        std::printf("plugin version: (none)\ndescription: (none)\nabout: (none)\n");
        return;
    }
    std::printf("plugin version: %u.%u\n", extended->PluginMajorVersion,
                extended->PluginMinorVersion);
    std::printf("description: %s\n", optionalText(extended->Description).c_str());
    std::printf("about: %s\n", optionalText(extended->About).c_str());
}

void printCapabilities(const PluginLibrary& library) {
    std::printf("capabilities:\n");
    for (std::uint32_t index = 0; index < kCapabilityCount; ++index) {
        std::printf("  %u: %s\n", index, describe(library.capability(index)).c_str());
    }
}

void printParameters(const PluginLibrary& library) {
    const std::uint32_t count = library.numParameters();
    std::printf("parameters: %u\n", count);
    for (std::uint32_t index = 0; index < count; ++index) {
        // The default is printed both as a decimal and as its bit pattern, the same two forms
        // --param accepts. For example, 0.5 prints as 0.500000 (0x3F000000).
        const float value = library.parameterDefault(index);
        const std::string name = library.parameterName(index);
        std::printf("  %u: %-16s default %.6f (0x%08X)\n", index,
                    printable(name.data(), name.size()).c_str(), static_cast<double>(value),
                    std::bit_cast<std::uint32_t>(value));
    }
}

// ---- run: options ----

struct FrameSize {
    // Each side lies in 1..kMaxSide once it has been through parseSize or chooseSize.
    std::uint32_t width;
    std::uint32_t height;
};

// Parameters are kept as text until the library is loaded; resolveParameters then looks up each
// name and parses each value.
struct ParameterText {
    std::string name;
    std::string value;
};

// Filled by parseRunOptions. A repeated option overwrites the earlier value, except --param, whose
// entries accumulate in order.
struct RunOptions {
    std::string library;
    // When unset, one frame is run, or with --in-raw frames run until the input ends (see run).
    std::optional<std::uint64_t> frames;
    // When unset, the size is 640x480, or the size of the --in PNG.
    std::optional<FrameSize> size;
    std::uint32_t depth = FF_DEPTH_24;
    std::vector<ParameterText> parameters;
    std::string inPng, inRaw;    // both empty: the test pattern
    std::string outPng, outRaw;  // both empty: results are dropped
    Road road = Road::inPlace;

    std::uint32_t bytesPerPixel() const { return bytesPerPixelOf(depth); }
};

// For example, {640, 480} becomes "640x480".
std::string sizeText(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Splits at the first 'x'. "640x480" gives 640 and 480. "640" has no height and is refused, and so
// is "640x480x2", because "480x2" does not parse. "0x10" is refused because its width is 0.
FrameSize parseSize(const std::string& text) {
    const std::size_t cross = text.find('x');
    const auto width = parseNumber<std::uint32_t>(std::string_view(text).substr(0, cross));
    const auto height = cross == std::string::npos
                            ? std::nullopt
                            : parseNumber<std::uint32_t>(std::string_view(text).substr(cross + 1));
    const auto fits = [](std::optional<std::uint32_t> side) {
        return side && *side >= 1 && *side <= kMaxSide;
    };
    if (!fits(width) || !fits(height)) {
        badSetup("bad --size '" + text + "': want WxH, each side 1.." + std::to_string(kMaxSide));
    }
    return {*width, *height};
}

std::uint32_t parseDepth(const std::string& text) {
    if (text == "24") return FF_DEPTH_24;
    if (text == "32") return FF_DEPTH_32;
    badSetup("bad --depth '" + text + "': want 24 or 32");
}

// Zero is refused, so an explicit --frames always allows at least one frame.
std::uint64_t parseFrames(const std::string& text) {
    const auto frames = parseNumber<std::uint64_t>(text);
    if (!frames || *frames == 0) badSetup("bad --frames '" + text + "': want a count from 1");
    return *frames;
}

ParameterText parseParameter(const std::string& text) {
    // Splits at the last '=', so a name may contain '=' but a value may not: "a=b=1" gives name
    // "a=b" and value "1". An empty name is refused here; an empty value is refused later by
    // parseValueBits.
    const std::size_t equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0) {
        badSetup("bad --param '" + text + "': want NAME=VALUE");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

Road parseRoad(const std::string& text) {
    if (text == "frame") return Road::inPlace;
    if (text == "copy") return Road::copy;
    if (text == "multi") return Road::multi;
    badSetup("bad --road '" + text + "': want frame, copy or multi");
}

using OptionHandler = void (*)(RunOptions&, const std::string&);

// Captureless lambdas convert to plain function pointers, which lets the table be constexpr. A new
// option needs an entry here as well as a line in kUsage.
constexpr std::pair<std::string_view, OptionHandler> kRunOptions[] = {
    {"--frames", [](RunOptions& o, const std::string& v) { o.frames = parseFrames(v); }},
    {"--size", [](RunOptions& o, const std::string& v) { o.size = parseSize(v); }},
    {"--depth", [](RunOptions& o, const std::string& v) { o.depth = parseDepth(v); }},
    {"--param",
     [](RunOptions& o, const std::string& v) { o.parameters.push_back(parseParameter(v)); }},
    {"--in", [](RunOptions& o, const std::string& v) { o.inPng = v; }},
    {"--in-raw", [](RunOptions& o, const std::string& v) { o.inRaw = v; }},
    {"--out", [](RunOptions& o, const std::string& v) { o.outPng = v; }},
    {"--out-raw", [](RunOptions& o, const std::string& v) { o.outRaw = v; }},
    {"--road", [](RunOptions& o, const std::string& v) { o.road = parseRoad(v); }},
};

// Names must match exactly. An unknown name fails before anything checks whether a value follows
// it.
OptionHandler findOption(const std::string& option) {
    for (const auto& [name, handler] : kRunOptions) {
        if (name == option) return handler;
    }
    badSetup("unknown option '" + option + "' (see ffhost --help)");
}

// args: LIB then option/value pairs.
RunOptions parseRunOptions(std::span<const std::string> args) {
    if (args.empty()) badSetup("run needs a library (see ffhost --help)");
    RunOptions options;
    options.library = args[0];
    // Options are taken in pairs. The name is looked up before the value is checked, so an unknown
    // option at the end is reported as unknown rather than as missing its value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const OptionHandler handler = findOption(args[i]);
        if (i + 1 == args.size()) badSetup(args[i] + " needs a value");
        handler(options, args[i + 1]);
    }
    // These exclusivity checks run after every option has been read, so the order of the options
    // does not matter.
    if (!options.inPng.empty() && !options.inRaw.empty()) {
        badSetup("give --in or --in-raw, not both");
    }
    if (!options.outPng.empty() && !options.outRaw.empty()) {
        badSetup("give --out or --out-raw, not both");
    }
    return options;
}

// ---- run: files ----

struct FileCloser {
    // The standard streams are left open, so "-" leaves standard input and output usable
    // afterwards, for example by the next batch line.
    void operator()(std::FILE* file) const {
        if (file != stdin && file != stdout) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Raw frames are bytes; Windows would otherwise translate line ends on the standard streams.
std::FILE* binaryStream(std::FILE* stream) {
#ifdef _WIN32
    // Switches the descriptor to binary mode so that byte values matching line ends pass through
    // unchanged.
    _setmode(_fileno(stream), _O_BINARY);
#endif
    return stream;
}

// Gives the name used in messages: the path itself, or a description of the standard stream for
// "-".
std::string rawName(const std::string& path, bool forWriting) {
    if (path != "-") return path;
    return forWriting ? "standard output" : "standard input";
}

File openRaw(const std::string& path, bool forWriting) {
    // "-" maps to the standard stream rather than to a file of that name.
    if (path == "-") return File(binaryStream(forWriting ? stdout : stdin));
    File file(std::fopen(path.c_str(), forWriting ? "wb" : "rb"));
    if (!file) badSetup("cannot open " + path + ": " + std::strerror(errno));
    return file;
}

// ---- run: input ----

struct FrameInput {
    FrameSize size;
    // Every frame's input when there is no raw input: the PNG's pixels or the test pattern.
    std::vector<std::uint8_t> still;  // every frame's input, unless raw frames are read
    // Null unless --in-raw was given; nextInput uses this to choose between reading and copying.
    File raw;
    // Set even when there is no raw input, but used only in messages.
    std::string rawPath;
};

FrameSize chooseSize(const RunOptions& options, const std::optional<Image>& png) {
    // Without a PNG, the size comes from --size, or is 640x480 if that option is absent.
    if (!png) return options.size.value_or(FrameSize{640, 480});
    const FrameSize pngSize{png->width, png->height};
    // A PNG has no kMaxSide check of its own, so it gets one here, and it must also match any
    // --size that was given.
    if (pngSize.width > kMaxSide || pngSize.height > kMaxSide) {
        badSetup(options.inPng + " is " + sizeText(pngSize) + ", larger than ffhost takes");
    }
    if (options.size &&
        (options.size->width != pngSize.width || options.size->height != pngSize.height)) {
        badSetup(options.inPng + " is " + sizeText(pngSize) + ", not the --size " +
                 sizeText(*options.size));
    }
    return pngSize;
}

FrameInput openInput(const RunOptions& options) {
    std::optional<Image> png;
    if (!options.inPng.empty()) {
        std::string error;
        // Asks for pixels at the run's bytes per pixel, so that still has the same layout as a
        // frame.
        png = readPng(options.inPng, options.bytesPerPixel(), error);
        if (!png) badSetup(error);
    }
    // Starts with an empty still and no raw stream; exactly one of the three branches below fills
    // in the source.
    FrameInput input{chooseSize(options, png), {}, nullptr, rawName(options.inRaw, false)};
    if (png) {
        input.still = std::move(png->pixels);
    } else if (!options.inRaw.empty()) {
        input.raw = openRaw(options.inRaw, false);
    } else {
        input.still = makeTestPattern(input.size.width, input.size.height, options.bytesPerPixel());
    }
    return input;
}

// Fills frame with the next input; false once raw input has ended between frames.
bool nextInput(FrameInput& input, std::vector<std::uint8_t>& frame, std::uint64_t index) {
    if (!input.raw) {
        // Copied every frame rather than reused, because the in-place road overwrites frame with
        // the plug-in's result.
        frame = input.still;
        return true;
    }
    const std::size_t got = std::fread(frame.data(), 1, frame.size(), input.raw.get());
    if (got == frame.size()) return true;
    // A read error is a setup failure, even though frames may already have run.
    if (std::ferror(input.raw.get())) badSetup("cannot read " + input.rawPath);
    // Zero bytes at a frame boundary is a clean end of input, and the loop in run stops.
    if (got == 0) return false;
    // A partial frame is an error. For example, a 640x480 24-bit frame needs 921600 bytes; if 1000
    // arrive, the message ends "(1000 of 921600 bytes)".
    badSetup(input.rawPath + " ended inside frame " + std::to_string(index) + " (" +
             std::to_string(got) + " of " + std::to_string(frame.size()) + " bytes)");
}

// ---- run: output ----

struct FrameOutput {
    // When empty, no PNG files are written.
    std::string pngPattern;
    bool numbered;  // whether names without %d still need the frame number
    File raw;
    std::string rawPath;
};

// Where the first %d or %0Nd (N one or two digits) stands in a pattern, and its width.
struct NumberField {
    // begin is the index of the '%' and end is one past the 'd'. width is 0 for a plain %d.
    std::size_t begin;
    std::size_t end;
    std::size_t width;
};

// Tries each '%' in turn. For "f%04d.png", the '%' is at 1, the digit 4 gives width 4, and 'd' is
// at 4, so the result is {1, 5, 4}. "%5d" has no leading zero and is skipped.
std::optional<NumberField> numberField(const std::string& pattern) {
    for (std::size_t at = pattern.find('%'); at != std::string::npos;
         at = pattern.find('%', at + 1)) {
        std::size_t end = at + 1;
        std::size_t width = 0;
        if (end < pattern.size() && pattern[end] == '0') {
            std::size_t digits = 0;
            // At most two digits are taken: "%012d" gives width 12, but "%0123d" stops at the '3',
            // finds no 'd' and does not match.
            for (++end; end < pattern.size() && digits < 2 &&
                        std::isdigit(static_cast<unsigned char>(pattern[end]));
                 ++end, ++digits) {
                width = width * 10 + std::size_t(pattern[end] - '0');
            }
            // A "%0" with no digit after it is not a field, so the search moves on to the next
            // '%'.
            if (digits == 0) continue;
        }
        if (end < pattern.size() && pattern[end] == 'd') return NumberField{at, end + 1, width};
    }
    return std::nullopt;
}

// The first %d or %0Nd in pattern becomes the frame number; without one, a run of several
// frames puts -NNNN before the .png ending so that frames do not overwrite each other.
std::string framePath(const std::string& pattern, std::uint64_t index, bool numbered) {
    // Left-pads with zeros and never truncates: index 7 at width 4 gives "0007", and index 12345
    // gives "12345".
    const auto padded = [index](std::size_t width) {
        const std::string digits = std::to_string(index);
        return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
    };
    if (const auto field = numberField(pattern)) {
        return pattern.substr(0, field->begin) + padded(field->width) + pattern.substr(field->end);
    }
    if (!numbered) return pattern;
    const std::string ending = ".png";
    // The ".png" ending is matched case-sensitively. For frame 3, "out.png" becomes "out-0003.png"
    // and "out" becomes "out-0003".
    const bool hasEnding =
        pattern.size() >= ending.size() &&
        pattern.compare(pattern.size() - ending.size(), ending.size(), ending) == 0;
    const std::string stem =
        hasEnding ? pattern.substr(0, pattern.size() - ending.size()) : pattern;
    return stem + "-" + padded(4) + (hasEnding ? ending : "");
}

FrameOutput openOutput(const RunOptions& options, std::uint64_t maxFrames) {
    // numbered is true whenever more than one frame may run, which includes unlimited raw input,
    // even if only one frame actually arrives.
    FrameOutput output{options.outPng, maxFrames > 1, nullptr, rawName(options.outRaw, true)};
    if (!options.outRaw.empty()) output.raw = openRaw(options.outRaw, true);
    return output;
}

void writeOutput(FrameOutput& output, const std::vector<std::uint8_t>& frame, FrameSize size,
                 std::uint32_t bytesPerPixel, std::uint64_t index) {
    // Raw output is checked first; parseRunOptions ensures both outputs are never set. With
    // neither set, the frame is dropped.
    if (output.raw) {
        if (std::fwrite(frame.data(), 1, frame.size(), output.raw.get()) != frame.size()) {
            badSetup("cannot write " + output.rawPath);
        }
    } else if (!output.pngPattern.empty()) {
        std::string error;
        const std::string path = framePath(output.pngPattern, index, output.numbered);
        if (!writePng(path, frame.data(), size.width, size.height, bytesPerPixel, error)) {
            badSetup(error);
        }
    }
}

void finishOutput(FrameOutput& output) {
    // Flushing here surfaces buffered write errors as a setup failure, because the closer does not
    // check fclose.
    if (output.raw && std::fflush(output.raw.get()) != 0) {
        badSetup("cannot write " + output.rawPath);
    }
}

// ---- run: the plug-in ----

struct ParameterSetting {
    std::uint32_t index;
    // The value as a float's bit pattern, passed to setParameter unchanged.
    std::uint32_t bits;
    std::string name;
};

std::uint32_t findParameter(const PluginLibrary& library, const RunOptions& options,
                            const std::string& name) {
    const std::uint32_t count = library.numParameters();
    std::string names;
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::string candidate = library.parameterName(index);
        if (candidate == name) return index;
        names += (index == 0 ? "" : ", ") + candidate;
    }
    badSetup(options.library + " has no parameter named '" + name + "' (it has: " + names + ")");
}

std::uint32_t parseValueBits(const ParameterText& parameter) {
    const std::string_view text = parameter.value;
    // With an 0x prefix, the digits are taken as raw bits, so 0x3F800000 sets 1.0f. Hex that fails
    // to parse falls through to the error instead of being tried as a float.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        if (const auto bits = parseNumber<std::uint32_t>(text.substr(2), 16)) return *bits;
    } else if (const auto value = parseFloat(text)) {
        return std::bit_cast<std::uint32_t>(*value);
    }
    badSetup("bad value for --param " + parameter.name + ": '" + parameter.value +
             "' (want a float or 0xHHHHHHHH)");
}

std::vector<ParameterSetting> resolveParameters(const PluginLibrary& library,
                                                const RunOptions& options) {
    // Kept in command-line order, so when one parameter is given twice, applyParameters sets the
    // later value last.
    std::vector<ParameterSetting> settings;
    for (const ParameterText& parameter : options.parameters) {
        settings.push_back({findParameter(library, options, parameter.name),
                            parseValueBits(parameter), parameter.name});
    }
    return settings;
}

// An initialised library with one instance; both are undone on every way out of a run.
class Session {
  public:
    // Initialises the library, then instantiates. If the instance is not live, the constructor
    // undoes the initialisation itself before throwing, because the destructor does not run for an
    // object whose constructor threw.
    Session(const PluginLibrary& library, const std::string& path, const FrameFormat& format)
        : library_(library) {
        // If initialisation fails, nothing is deinitialised.
        if (library_.call(FF_INITIALISE) != FF_SUCCESS) badSetup(path + " failed to initialise");
        instance_.emplace(library_, format);
        if (!instance_->live()) {
            instance_.reset();
            library_.call(FF_DEINITIALISE);
            badSetup(path + " refused to instantiate " + sizeText({format.width, format.height}) +
                     " at " + std::to_string(format.bytesPerPixel() * 8) + " bits");
        }
    }
    // Undoes the constructor in reverse order: first the instance, then the library's
    // initialisation.
    ~Session() {
        instance_.reset();
        library_.call(FF_DEINITIALISE);
    }
    // Copying is deleted because a copy would deinitialise the library a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Once the constructor has returned, instance_ is always engaged.
    const PluginInstance& instance() const { return *instance_; }

  private:
    // A reference: in run, the library is declared before the session, so it outlives it.
    const PluginLibrary& library_;
    // Held in an optional so it can be built after initialisation and reset before
    // deinitialisation.
    std::optional<PluginInstance> instance_;
};

void applyParameters(const Session& session, const std::vector<ParameterSetting>& settings) {
    // Settings are applied in order, and the first refusal stops the run with status 1.
    for (const ParameterSetting& setting : settings) {
        const FFWord result = session.instance().setParameter(setting.index, setting.bits);
        if (result != FF_SUCCESS) {
            fail(kCallFailed, "setParameter " + setting.name + " returned " + describe(result));
        }
    }
}

// Runs one frame; returns the buffer holding the result (the input itself when in place).
const std::vector<std::uint8_t>& processOne(const Session& session, Road road,
                                            std::vector<std::uint8_t>& input,
                                            std::vector<std::uint8_t>& output,
                                            std::uint64_t index) {
    // Cleared so that pixels a plug-in leaves unwritten show as zero, not as the last frame.
    std::fill(output.begin(), output.end(), 0);
    const FFWord result = session.instance().process(road, input.data(), output.data());
    if (result != FF_SUCCESS) {
        fail(kCallFailed, std::string(roadName(road)) + " returned " + describe(result) +
                              " on frame " + std::to_string(index));
    }
    // For the in-place road, run passes an empty output buffer and the result is read from input.
    return road == Road::inPlace ? input : output;
}

PluginLibrary openLibrary(const std::string& path) {
    std::string error;
    std::optional<PluginLibrary> library = PluginLibrary::open(path, error);
    if (!library) badSetup(error);
    return std::move(*library);
}

// Loads the library and resolves parameters before opening any input or output, and opens both
// before initialising, so bad names, values or paths fail as setup errors before the plug-in is
// touched.
int run(const RunOptions& options) {
    const PluginLibrary library = openLibrary(options.library);
    const std::vector<ParameterSetting> settings = resolveParameters(library, options);
    FrameInput input = openInput(options);
    // An explicit --frames is a cap. Otherwise the default is one frame, or unlimited when reading
    // raw frames.
    const std::uint64_t maxFrames = options.frames.value_or(input.raw ? kUnlimited : 1);
    FrameOutput output = openOutput(options, maxFrames);

    const FrameFormat format{input.size.width, input.size.height, options.depth};
    // Declared after library, so it is destroyed first and deinitialisation runs while the library
    // is still loaded.
    const Session session(library, options.library, format);
    applyParameters(session, settings);
    std::vector<std::uint8_t> frame(format.frameBytes()),
        result(options.road == Road::inPlace ? 0 : format.frameBytes());
    // maxFrames is tested before nextInput, so no raw frame is read past the limit.
    for (std::uint64_t index = 0; index < maxFrames && nextInput(input, frame, index); ++index) {
        writeOutput(output, processOne(session, options.road, frame, result, index), input.size,
                    options.bytesPerPixel(), index);
    }
    finishOutput(output);
    return 0;
}

// Needs exactly one library path. It never initialises the library or makes an instance.
int info(std::span<const std::string> args) {
    if (args.size() != 1) badSetup("info takes one library (see ffhost --help)");
    const PluginLibrary library = openLibrary(args[0]);
    printIdentity(library);
    printCapabilities(library);
    printParameters(library);
    return 0;
}

// The commands a batch line may give.
int command(std::span<const std::string> args) {
    // args is never empty here: main and batchLine both check for at least one command word.
    if (args[0] == "info") return info(args.subspan(1));
    if (args[0] == "run") return run(parseRunOptions(args.subspan(1)));
    badSetup("unknown command '" + args[0] + "' (see ffhost --help)");
}

// Runs body, reporting its failure on standard error after `where`; returns the exit status.
template <typename Body>
int reported(const std::string& where, Body body) {
    // Other exception types are not caught and leave the program uncaught.
    try {
        return body();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "ffhost: %s%s\n", where.c_str(), failure.line.c_str());
        return failure.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ffhost: %s%s\n", where.c_str(), error.what());
        return kSetupFailed;
    }
}

// ---- batch ----

// The list's lines, without their line ends; read whole before any runs, so that a list on
// standard input is not mixed up with a line's --in-raw -.
std::vector<std::string> readLines(const std::string& path) {
    const File file = openRaw(path, false);
    // Starts with one empty line and splits on '\n'. "a\nb\n" gives "a", "b" and "", and the empty
    // last line is dropped below; an empty list gives no lines at all. Blank lines in the middle
    // are kept and fail in batchLine.
    std::vector<std::string> lines(1);
    for (int c; (c = std::getc(file.get())) != EOF;) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(c);
        }
    }
    if (std::ferror(file.get())) badSetup("cannot read " + rawName(path, false));
    if (lines.back().empty()) lines.pop_back();
    for (std::string& line : lines) {
        // Also accepts lists with CRLF line ends.
        if (line.ends_with('\r')) line.pop_back();
    }
    return lines;
}

// Every tab separates words and empty words are kept: "a\t\tb" gives "a", "", "b", and a line with
// no tab gives one word.
std::vector<std::string> splitTabs(std::string_view line) {
    std::vector<std::string> words;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        words.emplace_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) return words;
        start = tab + 1;
    }
}

// Each line's standard output is its own file, reopened in binary mode for raw frames; each
// command loads its library and makes its instance afresh, as a host would.
int batchLine(const std::vector<std::string>& words) {
    // A blank line splits into one empty word and fails here.
    if (words.size() < 2) badSetup("want OUTPUT, a tab, then an info or run command");
    // Binary mode keeps raw frames byte for byte. The file is truncated, and standard output stays
    // redirected to it until the next line reopens it.
    if (std::freopen(words[0].c_str(), "wb", stdout) == nullptr) {
        badSetup("cannot open " + words[0] + ": " + std::strerror(errno));
    }
    const int status = command(std::span(words).subspan(1));
    // A write that failed in the buffer would otherwise be lost when the next line reopens.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) badSetup("cannot write " + words[0]);
    return status;
}

// Every line runs. With statuses 0, 1 and 2, the maximum is the worst, and a failure to read the
// list itself is reported by main with no prefix.
int batch(std::span<const std::string> args) {
    if (args.size() != 1) badSetup("batch takes one list (see ffhost --help)");
    const std::vector<std::string> lines = readLines(args[0]);
    int worst = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // For example, the third line of jobs.txt is reported as "jobs.txt:3: ".
        const std::string where = args[0] + ":" + std::to_string(index + 1) + ": ";
        worst =
            std::max(worst, reported(where, [&] { return batchLine(splitTabs(lines[index])); }));
    }
    return worst;
}

// ---- kernels ----

int kernels(std::span<const std::string> args) {
    if (!args.empty()) badSetup("kernels takes no arguments (see ffhost --help)");
    // Lists the kernels in the order of kVectorKernels, skipping those that cannot run in this
    // build or on this processor.
    for (VectorKernel kernel : kVectorKernels) {
        if (vectorKernelRuns(kernel)) {
            const std::string_view name = vectorKernelName(kernel);
            // A string_view need not end with a zero byte, so its length is passed explicitly.
            std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
        }
    }
    return 0;
}

// The plug-ins take a VYR_KERNEL that names no kernel as no cap, so a typo would silently run
// the widest kernels where narrower ones were meant to be tested.
void checkKernelCap() {
    // An unset variable is accepted. A set one must name a kernel, and the message lists every
    // name in kVectorKernels, whether or not it runs here.
    const char* cap = std::getenv(kVectorKernelCapVariable);
    if (cap == nullptr || vectorKernelNamed(cap)) return;
    std::string names;
    for (VectorKernel kernel : kVectorKernels) {
        names += (names.empty() ? "" : ", ") + std::string(vectorKernelName(kernel));
    }
    badSetup(std::string(kVectorKernelCapVariable) + "='" + cap +
             "' names no kernel (want one of " + names + ")");
}

// The kernel cap is checked before every command, including info and kernels. batch and kernels
// are accepted only here, so a batch line cannot start another batch.
int dispatch(std::span<const std::string> args) {
    checkKernelCap();
    if (args[0] == "batch") return batch(args.subspan(1));
    if (args[0] == "kernels") return kernels(args.subspan(1));
    return command(args);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments, the usage text goes to standard error and the exit status is 2.
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kSetupFailed;
    }
    // Help is recognised only as the first argument.
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Failures outside any batch line are printed with no location prefix.
    return reported("", [&] { return dispatch(args); });
}
