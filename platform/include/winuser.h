#pragma once
#include "windef.h"
#include "winuser_text.h"
#if __has_include("winuser_wnd.h")
#include "winuser_wnd.h"
#endif
