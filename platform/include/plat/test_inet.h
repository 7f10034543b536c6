#pragma once
// Test hooks of the internet session. PlatTestReset clears them.
#include <stddef.h>

#include "../windef.h"

extern "C" {
// Trusts the certificates of a PEM file (a host path) as the machine's root store instead of the
// host's default one, as adding a root to Windows' store would; null goes back to the default.
// Certificate checks stay on either way.
DECLSPEC_EXPORT void PlatTestTrustRootCertificates(const char* pemPath);
// From now on every connection reads these bytes as the server's whole reply, then the end of the
// connection; what a request sends is dropped and no server is reached (the name is still
// resolved and checked). For fuzzing the reply path without a server. Null goes back to real
// connections. FALSE for more than PLAT_TEST_CANNED_REPLY_MAX bytes.
#define PLAT_TEST_CANNED_REPLY_MAX (64u * 1024u)
DECLSPEC_EXPORT BOOL PlatTestInetCannedReply(const void* bytes, size_t size);
}
