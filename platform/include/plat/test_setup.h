#pragma once
// Test hooks of the setup services: device nodes as Plug and Play leaves them.
#include "windef.h"

extern "C" {
// Makes the node HKLM\SYSTEM\CurrentControlSet\Enum\<instanceId> ("USBPRINT\Model\7&1&0&USB001")
// with HardwareID (REG_MULTI_SZ, the given list of NUL-terminated ids ended by an empty one),
// ConfigFlags (REG_DWORD) and, when classGuid is given ("{4d36e979-e325-11ce-bfc1-08002be10318}"),
// ClassGUID; a node without ClassGUID has no driver installed yet. False for a malformed id.
DECLSPEC_EXPORT BOOL PlatTestAddDeviceNode(LPCWSTR instanceId, LPCWSTR hardwareIds, LPCWSTR classGuid,
                                           DWORD configFlags);
}
