#pragma once
// How a module's compiled resources reach the layer: the source that tools/rc/plenaro_rc.py
// writes registers the module's resource image when the module is loaded.
#include <stddef.h>

#include "../windef.h"

extern "C" {
// inModule: any address inside the module; image: the compiler's output, kept by the module.
DECLSPEC_EXPORT void PlatRegisterModuleResources(const void* inModule, const void* image, size_t size);
DECLSPEC_EXPORT void PlatUnregisterModuleResources(const void* image);
}
