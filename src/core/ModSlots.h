#pragma once

/** The most modulator slots one processor may hold.

    Every parameter keeps one modulation amount per slot position in fixed storage of this size, so the
    audio thread can read amounts while the editor links new slots without anything being reallocated.
    Scenes, host states and editors that ask for more slots are capped to this count. */
inline constexpr int maxModSlots = 32;
