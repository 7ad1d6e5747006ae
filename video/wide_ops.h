// The renderer's wide paths: loops that take 16 or 32 pixels at once with AVX2. They are built
// for every x86-64 processor and chosen at run time on those that have the instructions.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#define IC_WIDE_OPS 1
#define WIDE_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace wide_ops {

inline bool available() {
    static const bool ready = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                              __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return ready;
}

}  // namespace wide_ops
#endif
