// Activation contexts from this program's manifests: the common controls version the windows made
// under one get, the thread's stack of contexts, and manifests that are not well-formed XML.
#include <windows.h>
#include <commctrl.h>

#include "machine.h"
#include "plat/test_user.h"

namespace {

class ActCtxTest : public plenaro_test::MachineTest {};

// Failure comes back as INVALID_HANDLE_VALUE, not null, so callers compare against that. A valid
// handle holds a reference that the caller gives up with ReleaseActCtx.
HANDLE Context(WORD resource) {
    ACTCTXW a{};
    a.cbSize = sizeof a;
    a.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
    a.hModule = GetModuleHandleW(nullptr);
    a.lpResourceName = MAKEINTRESOURCEW(resource);
    return CreateActCtxW(&a);
}

HWND Button() {
    return CreateWindowExW(0, u"Button", u"b", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(ActCtxTest, TheManifestsCommonControlsVersionReachesTheWindowsMadeUnderIt) {
    HANDLE cc6 = Context(2), plain = Context(3);
    ASSERT_NE(cc6, INVALID_HANDLE_VALUE);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    // The four buttons are made at four states of the stack: empty, cc6, plain over cc6, and empty
    // again. They are examined after both contexts are off, so the answers show that a window
    // keeps the version it was created with.
    HWND before = Button();
    ULONG_PTR outer = 0, inner = 0;
    ASSERT_TRUE(ActivateActCtx(cc6, &outer));
    HWND six = Button();
    ASSERT_TRUE(ActivateActCtx(plain, &inner));
    HWND five = Button();
    HANDLE current = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&current));
    EXPECT_EQ(current, plain);
    // GetCurrentActCtx adds a reference to the handle it returns, and this gives it back.
    ReleaseActCtx(current);
    // The refused call has to leave both contexts in place, or the two deactivations below would
    // not succeed.
    EXPECT_FALSE(DeactivateActCtx(0, outer)) << "only the innermost may go";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SXS_INVALID_DEACTIVATION));
    EXPECT_TRUE(DeactivateActCtx(0, inner));
    EXPECT_TRUE(DeactivateActCtx(0, outer));
    HWND after = Button();
    EXPECT_FALSE(PlatTestUsesCommonControls6(before));
    EXPECT_TRUE(PlatTestUsesCommonControls6(six));
    EXPECT_FALSE(PlatTestUsesCommonControls6(five));
    EXPECT_FALSE(PlatTestUsesCommonControls6(after));
    ReleaseActCtx(cc6);
    ReleaseActCtx(plain);
    for (HWND h : {before, six, five, after}) DestroyWindow(h);
}

TEST_F(ActCtxTest, AMissingOrBrokenManifestGivesNoContext) {
    struct Case {
        WORD resource;
        DWORD error;
    } cases[] = {{4, ERROR_SXS_CANT_GEN_ACTCTX}, {9, ERROR_RESOURCE_NAME_NOT_FOUND}};
    for (const auto& c : cases) {
        // Cleared so that an error left by the case before cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(Context(c.resource), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    ACTCTXW a{};
    a.cbSize = sizeof a;
    a.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    // With no module handle flag the path names the file to read, so the failure is about the file
    // and not about resource 2.
    a.lpSource = u"C:\\nowhere\\Missing.dll";
    a.lpResourceName = MAKEINTRESOURCEW(2);
    EXPECT_EQ(CreateActCtxW(&a), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
