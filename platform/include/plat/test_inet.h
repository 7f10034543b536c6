#pragma once
// Test hooks of the internet session. PlatTestReset clears them.
#include "../windef.h"

extern "C" {
// Trusts the certificates of a PEM file (a host path) as the machine's root store instead of the
// host's default one, as adding a root to Windows' store would; null goes back to the default.
// Certificate checks stay on either way.
DECLSPEC_EXPORT void PlatTestTrustRootCertificates(const char* pemPath);
}
