#pragma once

#include "core/MidiParam.h"

/** Where a modulator's parameter starts: a normalised position, or a plain value in its units. */
struct ModParameterStart
{
    float value;
    bool isPlain;

    static constexpr ModParameterStart normalised (float position) { return { position, false }; }
    static constexpr ModParameterStart plain (float v) { return { v, true }; }
};

/** Gives a modulator's parameter, created over 0..1, its units, range, skew, default and start, in the
    order the value object needs them: the skew belongs to the range, the default is a proportion of
    it, and the start is read through both. A skew of 0 or less leaves the range linear. Message thread
    (or the scene thread building a modulator). */
inline void setUpModParameter (MidiParam& p, const char* units, float lo, float hi, double skew,
                               float defaultProportion, ModParameterStart start)
{
    p.setUnits (units);
    p.setMaxRange (lo, hi);
    p.setRange (lo, hi);

    if (skew > 0.0)
        p.setSkewFactor (skew);

    p.setDefaultValue (defaultProportion, true);

    if (start.isPlain)
        p.setParamValue (start.value);
    else
        p.setValue (start.value);
}
