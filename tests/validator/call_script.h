// Bytes played as a host session against one library: each call (instantiate, destroy,
// parameters, identity, the three processing roads, malformed code-16 records, stale and
// foreign handles, allocation failures) is decoded from the bytes, made, and checked against
// what a conforming plug-in answers. The seeded random sequences and the fuzz targets share it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "failing_alloc.h"
#include "freeframe.h"

namespace validator {

// Plays at most maxCalls calls; stops at the first wrong answer, damaged guard or changed host
// record and describes it. An empty answer means every call was right and, when control is
// given (the library links the failing allocator), that nothing leaked. Null control: no
// allocation failures and no leak count.
std::string playScript(PlugMainFunc plugMain, AllocControl* control,
                       std::span<const std::uint8_t> script, int maxCalls);

}  // namespace validator
