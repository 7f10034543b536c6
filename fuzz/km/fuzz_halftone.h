#pragma once
// The graphics module's halftone cells, built once for every input.
#include "stretch.h"

inline const HALFTONESTATE& Halftone() {
    static HALFTONESTATE ht = [] {
        HALFTONESTATE h{};
        BuildHalftone(&h, nullptr, 0, 0);
        return h;
    }();
    return ht;
}
