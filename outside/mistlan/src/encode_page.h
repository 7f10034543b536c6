#pragma once
// One page of MMR data going out through the write callback; shared by both encoders.
#include "mmr_encoder.h"
#include "state_block.h"

namespace mistlan {

int CheckPageArgs(LPVOID state, LONG width, LONG height, SHORT coding, EncoderWriteCallback write);

struct PageCoder {
    Sink sink;
    MmrEncoder coder;
    PageCoder(uint32_t width, uint32_t height, EncoderWriteCallback write, HANDLE file)
        : sink(write, file), coder(width, height, &sink) {}
    int Start();
    int Rows(LPBYTE rows, LONG count);
    // Completes the data (white rows to the height, end of block) and flushes it.
    int End();
};

// The rows call of both encoders: their live state S keeps its PageCoder in `page`.
template <class S>
int LiveRows(LPVOID block, LPBYTE rows, LONG count) {
    if (!block) return ENCODE_ERROR_PARAMETER;
    S* s = LiveState<S>(block);
    if (!s) return ENCODE_ERROR_STATE;
    return s->page.Rows(rows, count);
}

}  // namespace mistlan
