#include "modulation_ui/CurveModUI.h"

CurveModUI::CurveModUI (CurveMod* mod)
    : modulator (mod)
{
    setSize (400, 400);
}

CurveModUI::~CurveModUI() = default;
