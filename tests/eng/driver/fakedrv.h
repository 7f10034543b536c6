#pragma once
// What the tests set in the fake printer driver (see fakedrv.cpp).
struct FakeDrvOptions {
    long width, height;       // page in pixels (0: 416 x 300); the printable area is 20 less each way
    int banding;              // mark the surface for banding (two bands a page)
    int endlessBands;         // never end the bands
    int refuseFill;           // DrvFillPath answers FALSE
    int refuseStrokeAndFill;  // DrvStrokeAndFillPath answers FALSE
    int geometricWide;        // the driver draws wide lines itself
    unsigned long unhook;     // HOOK_* flags left out of the surface's hooks (the engine draws those)
};
typedef void (*FakeDrvSetOptionsFn)(const FakeDrvOptions*);
typedef const char* (*FakeDrvTakeLogFn)();
