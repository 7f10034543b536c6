#pragma once
// Job exports: page exchange, PJL layer, booklet.
#include <windows.h>
