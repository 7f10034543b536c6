// FaxEncode*: raw MMR data of one page through the write callback.
#include <new>

#include "encode_page.h"
#include "state_block.h"

using namespace mistlan;

namespace mistlan {

int CheckPageArgs(LPVOID state, LONG width, LONG height, SHORT coding, EncoderWriteCallback write) {
    if (!state || !write) return ENCODE_ERROR_PARAMETER;
    if (width <= 0 || height <= 0 || width > ENCODE_MAX_SIDE || height > ENCODE_MAX_SIDE)
        return ENCODE_ERROR_PARAMETER;
    if (coding != ENCODE_CODING_MMR) return ENCODE_ERROR_PARAMETER;
    return ENCODE_OK;
}

int PageCoder::Start() {
    if (!sink.Init() || !coder.Init()) return ENCODE_ERROR_MEMORY;
    return ENCODE_OK;
}

// Zero rows with a null pointer is accepted. With 10 rows left on the page, a call with 20 codes
// the first 10 and returns ENCODE_ERROR_ROWS.
int PageCoder::Rows(LPBYTE rows, LONG count) {
    if (count < 0 || (count > 0 && !rows)) return ENCODE_ERROR_PARAMETER;
    if (sink.Failed()) return ENCODE_ERROR_WRITE;
    const uint32_t taken = coder.EncodeRows(rows, uint32_t(count));
    // Coding flushes the sink whenever its buffer fills, so a write can fail during this very
    // call; that result outranks surplus rows.
    if (sink.Failed()) return ENCODE_ERROR_WRITE;
    return taken < uint32_t(count) ? ENCODE_ERROR_ROWS : ENCODE_OK;
}

int PageCoder::End() {
    // Runs even after a failed write: the sink's failure flag sticks, so Flush still reports it.
    coder.Finish();
    return sink.Flush() ? ENCODE_OK : ENCODE_ERROR_WRITE;
}

}  // namespace mistlan

namespace {

// The coder points at the sink beside it, so this object must stay where it was constructed and
// not be copied.
struct FaxState {
    PageCoder page;
    FaxState(LONG width, LONG height, EncoderWriteCallback write, HANDLE file)
        : page(uint32_t(width), uint32_t(height), write, file) {}
};

}  // namespace

static_assert(FAX_ENCODE_STATE_SIZE >= sizeof(BlockHead));

DLLEXPORT int WINAPI FaxEncodeInit(LPVOID pState, LONG lWidth, LONG lHeight, BYTE fill, SHORT sCoding,
                                   SHORT sResolution, EncoderWriteCallback pfnWrite,
                                   EncoderReadCallback pfnRead, EncoderSeekCallback pfnSeek, HANDLE hFile) {
    if (!pState) return ENCODE_ERROR_PARAMETER;
    delete LiveState<FaxState>(pState);
    // Cleared before the checks below, so an Init that fails leaves no pointer to the deleted
    // page, and Out and Free then return ENCODE_ERROR_STATE.
    SetLiveState(pState, nullptr);
    if (int rc = CheckPageArgs(pState, lWidth, lHeight, sCoding, pfnWrite)) return rc;
    FaxState* s = new (std::nothrow) FaxState(lWidth, lHeight, pfnWrite, hFile);
    if (!s) return ENCODE_ERROR_MEMORY;
    if (int rc = s->page.Start()) {
        delete s;
        return rc;
    }
    // The block gets the page only once its buffers exist.
    SetLiveState(pState, s);
    return ENCODE_OK;
}

DLLEXPORT int WINAPI FaxEncodeOut(LPVOID pState, LPBYTE lpRows, LONG lRows) {
    return LiveRows<FaxState>(pState, lpRows, lRows);
}

DLLEXPORT int WINAPI FaxEncodeFree(LPVOID pState) {
    if (!pState) return ENCODE_ERROR_PARAMETER;
    FaxState* s = LiveState<FaxState>(pState);
    if (!s) return ENCODE_ERROR_STATE;
    // The page is released even when the last write fails, so Free cannot be retried.
    const int rc = s->page.End();
    delete s;
    SetLiveState(pState, nullptr);
    return rc;
}
