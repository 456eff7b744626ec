#pragma once

#include "core/MidiParam.h"

/** Gives a modulator's parameter, created over 0..1, its units, range, skew and default, in the order
    the value object needs them: the skew belongs to the range, and the default is a proportion of it.
    A skew of 0 or less leaves the range linear. Message thread (or the scene thread building a
    modulator). */
inline void setUpModParameter (MidiParam& p, const char* units, float lo, float hi, double skew,
                               float defaultProportion)
{
    p.setUnits (units);
    p.setMaxRange (lo, hi);
    p.setRange (lo, hi);

    if (skew > 0.0)
        p.setSkewFactor (skew);

    p.setDefaultValue (defaultProportion, true);
}
