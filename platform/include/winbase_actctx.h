#pragma once
// Activation contexts: a module's manifest (resource 24) chooses the version of the common
// controls the windows created under it get.
#include "windef.h"

typedef struct tagACTCTXW {
    ULONG cbSize;
    DWORD dwFlags;
    LPCWSTR lpSource;
    USHORT wProcessorArchitecture;
    LANGID wLangId;
    LPCWSTR lpAssemblyDirectory;
    LPCWSTR lpResourceName;
    LPCWSTR lpApplicationName;
    HMODULE hModule;
} ACTCTXW, *PACTCTXW;
typedef const ACTCTXW* PCACTCTXW;
static_assert(sizeof(ACTCTXW) == 56, "ACTCTXW is 56 bytes");

#define ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID 0x00000001
#define ACTCTX_FLAG_LANGID_VALID 0x00000002
#define ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID 0x00000004
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008
#define ACTCTX_FLAG_SET_PROCESS_DEFAULT 0x00000010
#define ACTCTX_FLAG_APPLICATION_NAME_VALID 0x00000020
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080
#define DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION 0x00000001
#define ERROR_SXS_CANT_GEN_ACTCTX 14001L
#define ERROR_SXS_INVALID_DEACTIVATION 14035L

extern "C" {
// INVALID_HANDLE_VALUE on failure: the module or its manifest missing, or a manifest that is not
// well-formed XML (ERROR_SXS_CANT_GEN_ACTCTX).
DECLSPEC_EXPORT HANDLE WINAPI CreateActCtxW(PCACTCTXW pActCtx);
DECLSPEC_EXPORT void WINAPI AddRefActCtx(HANDLE hActCtx);
DECLSPEC_EXPORT void WINAPI ReleaseActCtx(HANDLE hActCtx);
DECLSPEC_EXPORT BOOL WINAPI ActivateActCtx(HANDLE hActCtx, ULONG_PTR* lpCookie);
DECLSPEC_EXPORT BOOL WINAPI DeactivateActCtx(DWORD dwFlags, ULONG_PTR ulCookie);
DECLSPEC_EXPORT BOOL WINAPI GetCurrentActCtx(HANDLE* lphActCtx);
}
#define CreateActCtx CreateActCtxW
