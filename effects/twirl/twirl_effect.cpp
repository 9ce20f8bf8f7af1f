#include "twirl_effect.h"

#include "empty_pass.h"

constinit const Effect twirlEffect = empty_pass::kEffect;
