#pragma once
// The system's view of Windows: each header below is one area of the layer.
#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "winuser.h"
#include "wingdi.h"
#include "libloaderapi.h"
#include "processthreadsapi.h"
#include "securitybaseapi.h"
