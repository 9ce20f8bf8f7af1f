// The twirl's vector pass, written once over a lane set of twirl_lanes.h. twirl_effect.cpp
// includes it once per instruction set, inside a namespace that names the lane set `L` and with
// VYR_LANE_TARGET the matching target attribute: a function's target cannot follow a template
// argument, and without it the lane sets' steps could not be inlined into the pass.
// It builds on the scalar spans and the walk's constants that twirl_effect.cpp defines before.

// L::kCount pixels at a time: the angles, products and near wraps in 32-bit lanes, which wrap
// and shift exactly as the scalar int32 code does; the source pixels by gathers. A group with a
// sample farther than one frame outside takes the scalar path.
struct LaneGeometry {
    L::Vector centreX, centreY;
    L::Vector width, widthLess1;
    L::Vector height, heightLess1;
    L::Vector lastPixel;  // which a 3-byte gather must not read: that group takes the scalar path
    std::uint32_t pixels;
};

VYR_LANE_TARGET inline LaneGeometry laneGeometry(const TwirlGeometry& g) {
    const std::int32_t pixels = g.width * g.height;
    return {L::splat(g.width / 2), L::splat(g.height / 2),
            L::splat(g.width),     L::splat(g.width - 1),
            L::splat(g.height),    L::splat(g.height - 1),
            L::splat(pixels - 1),  static_cast<std::uint32_t>(pixels)};
}

VYR_LANE_TARGET inline L::Vector productShift(L::Vector a, L::Vector b) {
    return L::shiftDown<16>(L::mul(a, b));
}

// Fetches the source lines that samples Lane, Lane + 8, ... of a group kPrefetchRows rows below
// will read: one line per 8 samples, from the middle of each 8, measured faster than two per 8
// in 8 lanes and than one per 16 in 16 lanes.
template <int Bpp, int Lane = 4>
[[gnu::always_inline]] VYR_LANE_TARGET inline void prefetchSamples(const LaneGeometry& l,
                                                                   const std::uint8_t* source,
                                                                   L::Vector from,
                                                                   std::int32_t step) {
    const auto ahead = static_cast<std::uint32_t>(L::lane<Lane>(from) + step);
    if (ahead < l.pixels) {
        _mm_prefetch(reinterpret_cast<const char*>(source + std::size_t(ahead) * Bpp), _MM_HINT_T0);
    }
    if constexpr (Lane + 8 < L::kCount) prefetchSamples<Bpp, Lane + 8>(l, source, from, step);
}

// Samples L::kCount pixels whose offsets from the centre are dx (lanes) and dy, as words;
// answers false, having written nothing, when a sample lies beyond the near wrap or, in a
// 3-byte frame, on its last pixel.
template <int Bpp>
VYR_LANE_TARGET inline bool twirlGroup(const LaneGeometry& l, const std::uint8_t* source,
                                       std::uint8_t* to, L::Vector dx, L::Vector dy,
                                       const L::SinCos& turn, std::int32_t prefetchAhead) {
    const L::Vector sourceX =
        L::sub(L::add(l.centreX, productShift(dx, turn.cosine)), productShift(dy, turn.sine));
    const L::Vector sourceY =
        L::add(L::add(l.centreY, productShift(dy, turn.cosine)), productShift(dx, turn.sine));
    L::Mask inside = L::allLanes();
    const L::Vector wrappedX = L::wrapNearInside(sourceX, l.width, l.widthLess1, inside);
    const L::Vector wrappedY = L::wrapNearInside(sourceY, l.height, l.heightLess1, inside);
    const L::Vector from = L::add(L::mul(wrappedY, l.width), wrappedX);
    if constexpr (Bpp == 3) inside = L::unlessEqual(inside, from, l.lastPixel);
    if (!L::all(inside)) return false;
    prefetchSamples<Bpp>(l, source, from, prefetchAhead);
    L::store(to, gatherPixels<Bpp>(source, from));
    return true;
}

// The table entries of a group's angles. Along a row of the left part the distance grows by at
// most one a pixel, so at the amounts the controls make (|amount| <= 16384) the angles step by
// at most one entry: they lie in one run of L::kCount entries from the first lane's angle (the
// last lane's for a falling amount), read whole instead of gathered. A run that would pass the
// table's end, or angles outside one run, are gathered.
VYR_LANE_TARGET inline L::SinCos groupTurns(const TwirlGeometry& g, L::Vector angle,
                                            std::int32_t runStart) {
    const L::Vector at = L::bitAnd(L::sub(angle, L::splat(runStart)), L::splat(0xFFFF));
    if (runStart <= kSinCosEntries - L::kCount && L::allBelow(at, L::kCount)) {
        return L::pickFromRun(g.sinCosTable + runStart, at);
    }
    return gatherSinCos(g.sinCosTable, angle);
}

// Pixels from..to-1 of row y as words, 4 bytes apart from `out` on.
template <int Bpp>
VYR_LANE_TARGET void twirlWords(const TwirlGeometry g, const LaneGeometry& l,
                                const std::uint8_t* source, std::uint8_t* out, std::int32_t y,
                                std::int32_t from, std::int32_t to) {
    constexpr std::int32_t n = L::kCount;
    const std::int32_t centreX = g.width / 2;
    const std::int32_t clampedFrom = g.width - centreX;
    const std::int32_t* distRow = distRowOf(g, y);
    const L::Vector dy = L::splat(y - g.height / 2);
    const L::Vector amount = L::splat(g.twirlAmount);
    const L::Vector rotateOffset = L::splat(g.rotateOffset);
    const auto slot = [&](std::int32_t x) { return out + std::size_t(x - from) * 4; };
    const SinCosEntry edgeTurn = turnOf(g, distRow[g.width - 1]);
    const std::int32_t step = prefetchStep(g, edgeTurn);
    const std::int32_t leftEnd = std::min(to, clampedFrom);
    const std::int32_t runLane = g.twirlAmount >= 0 ? 0 : n - 1;
    std::int32_t x = from;
    for (; x + n <= leftEnd; x += n) {
        const L::Vector distance = L::load(distRow + centreX + x);
        const L::Vector angle = L::bitAnd(
            L::add(L::shiftDown<14>(L::mul(distance, amount)), rotateOffset), L::splat(0xFFFF));
        const std::int32_t runStart =
            twirlAngle(distRow[centreX + x + runLane], g.twirlAmount, g.rotateOffset);
        if (!twirlGroup<Bpp>(l, source, slot(x), L::columns(x - centreX), dy,
                             groupTurns(g, angle, runStart), step)) {
            twirlLeftSpan<Bpp, 4>(g, source, slot(x), y, x, x + n);
        }
    }
    twirlLeftSpan<Bpp, 4>(g, source, slot(x), y, x, leftEnd);
    x = std::max(from, clampedFrom);
    if (x >= to) return;
    const L::SinCos turn{L::splat(edgeTurn.sine), L::splat(edgeTurn.cosine)};
    for (; x + n <= to; x += n) {
        if (!twirlGroup<Bpp>(l, source, slot(x), L::columns(x - centreX), dy, turn, step)) {
            twirlRightSpan<Bpp, 4>(g, source, slot(x), y, x, x + n);
        }
    }
    twirlRightSpan<Bpp, 4>(g, source, slot(x), y, x, to);
}

// Pixels from..to-1 of row y, written into the output row `row`. 4-byte pixels are gathered
// straight into place. 3-byte ones go through a small block of words first: packing right after
// each gather would hold more of the loop waiting on the gathers' loads, and fewer of them
// would be in flight.
template <int Bpp>
VYR_LANE_TARGET void twirlSegment(const TwirlGeometry g, const LaneGeometry& l,
                                  const std::uint8_t* source, std::uint8_t* row, std::int32_t y,
                                  std::int32_t from, std::int32_t to) {
    if constexpr (Bpp == 4) {
        twirlWords<4>(g, l, source, row + std::size_t(from) * 4, y, from, to);
    } else {
        constexpr std::int32_t kBlock = 512;
        alignas(32) std::uint8_t words[kBlock * 4];
        for (std::int32_t start = from; start < to; start += kBlock) {
            const std::int32_t end = std::min(to, start + kBlock);
            twirlWords<3>(g, l, source, words, y, start, end);
            packWords(words, row + std::size_t(start) * 3, end - start);
        }
    }
}

// The whole frame, walked in tiles of kTileRows rows by kTileWidth columns.
template <int Bpp>
VYR_LANE_TARGET void twirlFrame(const TwirlGeometry& g, const std::uint8_t* source,
                                std::uint8_t* processed) {
    const LaneGeometry l = laneGeometry(g);
    for (std::int32_t top = 0; top < g.height; top += kTileRows) {
        const std::int32_t bottom = std::min(g.height, top + kTileRows);
        for (std::int32_t left = 0; left < g.width; left += kTileWidth) {
            const std::int32_t right = std::min(g.width, left + kTileWidth);
            for (std::int32_t y = top; y < bottom; ++y) {
                twirlSegment<Bpp>(g, l, source, processed + std::size_t(y) * g.width * Bpp, y, left,
                                  right);
            }
        }
    }
}
