#pragma once
#include "windef.h"
#include "winuser_text.h"
#include "winuser_wnd.h"
#include "winuser_res.h"
#include "winuser_msg.h"
#include "winuser_ctl.h"
#include "winuser_draw.h"
