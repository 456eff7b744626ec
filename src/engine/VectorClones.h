#pragma once

/** Marks a hot loop to be compiled twice, for processors with AVX2 and FMA (instruction-set level
    x86-64-v3) and for the rest, the choice made once when the library loads. The level is what is
    asked for, not a processor family: "arch=haswell" would be chosen only on that one Intel family,
    and every other processor would run the SSE2 code at a few times the cost. Under the address and
    thread sanitizers each loop is compiled once, plainly, for them to check. */
#if defined(__x86_64__) && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define HOLLOWTAP_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
 /** The same with x86-64-v4 too, for a loop whose state fills more than AVX2's 16 vector registers. */
 #define HOLLOWTAP_WIDE_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
 #define HOLLOWTAP_VECTOR_CLONES
 #define HOLLOWTAP_WIDE_VECTOR_CLONES
#endif
