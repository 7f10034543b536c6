// Windows that paint: window DCs over the top-level window's pixels, PrintWindow of a window with
// its nested and owner-drawn children, and the standard and common controls drawn in the light
// gray scheme, each read back pixel by pixel.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "dialog_template.h"
#include "host.h"
#include "machine.h"
#include "picture.h"
#include "plat/png.h"
#include "plat/test_gdi.h"
#include "plat/test_user.h"

namespace {

using plenaro_test::Picture;
using plenaro_test::PrintPicture;

// Builds a host window with children, has it painted into a picture and compares single pixels or
// pixel counts with the expected colours. The fixture makes a host for each test; Child and Swatch
// put windows on it, and PrintPicture triggers the painting and returns the pixels. Messages that
// children send to the host can be answered by the g_parent hook, which TearDown clears. Since the
// host has no border, a child's position plus an offset inside it gives the pixel to look at in
// the host's picture.
const COLORREF kFace = RGB(240, 240, 240), kWhite = RGB(255, 255, 255), kShadow = RGB(160, 160, 160),
               kDark = RGB(105, 105, 105), kLight = RGB(227, 227, 227), kFrame = RGB(100, 100, 100),
               kBlack = RGB(0, 0, 0), kHighlight = RGB(51, 153, 255);

// What the host window's procedure does with the messages its children send it.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)> g_parent;

LRESULT CALLBACK HostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Tests that set no hook get default handling, and so does a message the hook leaves
    // unhandled; its return value counts only when it sets handled.
    if (g_parent) {
        bool handled = false;
        LRESULT r = g_parent(h, msg, wParam, lParam, handled);
        if (handled) return r;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// A child that fills itself with the colour in its user data.
LRESULT CALLBACK SwatchProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as painted. Without the BeginPaint and EndPaint pair,
        // WM_PAINT would keep coming.
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        // The colour is looked up at paint time, so it may be set after the window has been
        // created.
        HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA)));
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// Gives each test a visible host of 300 x 200 pixels and the two window classes. Children go with
// the host, so tests need to destroy only what would disturb their own later steps.
class UserPaint : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = u"PaintHost";
        // A class brush may be given as a system colour index plus one; the one keeps index 0
        // apart from a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        RegisterClassW(&wc);
        wc.lpfnWndProc = SwatchProc;
        wc.lpszClassName = u"Swatch";
        // No class brush: a swatch covers its whole client area itself, so erasing first is not
        // needed.
        wc.hbrBackground = nullptr;
        RegisterClassW(&wc);
        host_ = CreateWindowExW(0, u"PaintHost", u"host", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    }
    void TearDown() override {
        // A test may already have destroyed the host. The hook is still set while this runs, so it
        // can be called for the messages of the destruction.
        if (IsWindow(host_)) DestroyWindow(host_);
        g_parent = nullptr;
        MachineTest::TearDown();
    }
    // For a child window the menu argument carries the control id. A null parent means the host.
    HWND Child(LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int cx, int cy, int id, HWND parent = nullptr) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent ? parent : host_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    HWND Swatch(COLORREF c, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD style = 0) {
        HWND s = Child(u"Swatch", u"", style, x, y, cx, cy, 0, parent);
        // The window exists before its colour does; this works because creation does not paint it.
        SetWindowLongPtrW(s, GWLP_USERDATA, static_cast<LONG_PTR>(c));
        return s;
    }
    HWND host_ = nullptr;
};

TEST_F(UserPaint, NestedChildrenLandAtTheirPlacesCutToTheirParents) {
    const COLORREF red = RGB(200, 0, 0), green = RGB(0, 150, 0), blue = RGB(0, 0, 220);
    // Covers 20 to 119 across and 30 to 109 down in the host's picture.
    HWND outer = Swatch(red, 20, 30, 100, 80);
    Swatch(green, 10, 10, 30, 20, outer);      // at 30,40 of the host
    Swatch(blue, 80, 60, 60, 60, outer);       // runs past its parent's right and bottom edges
    HWND hidden = Swatch(blue, 200, 20, 20, 20);
    ShowWindow(hidden, SW_HIDE);
    Picture p = PrintPicture(host_);
    ASSERT_EQ(p.width, 300);
    ASSERT_EQ(p.height, 200);
    EXPECT_EQ(p.At(5, 5), kFace);             // the class brush
    EXPECT_EQ(p.At(20, 30), red);
    // Blue starts at 20 + 80 = 100 across and 30 + 60 = 90 down and would reach 159, 149. Its
    // parent ends at 119, 109, so this is its last visible pixel.
    EXPECT_EQ(p.At(119, 109), blue);           // the blue child's part inside the red one
    EXPECT_EQ(p.At(120, 110), kFace);          // and nothing of it outside
    EXPECT_EQ(p.At(30, 40), green);
    // The last pixel of green, which starts at 30, 40 and is 30 x 20; 60, 60 is diagonally next to
    // it and red again.
    EXPECT_EQ(p.At(59, 59), green);
    EXPECT_EQ(p.At(60, 60), red);
    EXPECT_EQ(p.At(100, 90), blue);
    EXPECT_EQ(p.At(99, 89), red);
    EXPECT_EQ(p.At(210, 30), kFace);           // hidden windows are not painted
    // The child's own picture starts at its origin.
    Picture q = PrintPicture(outer, PW_CLIENTONLY);
    // Offsets now count from the child: green is at 10, 10 here, where the host's picture has it
    // at 30, 40.
    ASSERT_EQ(q.width, 100);
    EXPECT_EQ(q.At(10, 10), green);
    EXPECT_EQ(q.At(0, 0), red);
}

// Saves the window as a file, has a separate Python script decode it, and compares that with a
// picture taken directly.
TEST_F(UserPaint, WindowPngIsThePrintedPicture) {
    Swatch(RGB(200, 0, 0), 20, 30, 100, 80);
    Child(u"Button", u"", BS_DEFPUSHBUTTON, 150, 20, 75, 23, 1);
    ASSERT_TRUE(PlatSaveWindowPng(host_, u"C:\\host.png"));
    Picture p = PrintPicture(host_);
    // Builds the text the script is expected to print: the width and height, then one line for
    // each row with six hex digits a pixel.
    std::string want = std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    char hex[8];
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            std::snprintf(hex, sizeof hex, "%06x", p.pixels[static_cast<size_t>(y) * p.width + x]);
            want += hex;
        }
        want += "\n";
    }
    EXPECT_EQ(plenaro_test::CommandOutput("python3 " PLENARO_SOURCE_DIR "/tests/platform/helpers/png_read.py '" +
                                          DriveC("host.png").string() + "'"),
              want);
    // Clears the error first, so the code read below must come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(PlatSaveWindowPng(reinterpret_cast<HWND>(0x1234), u"C:\\none.png"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Draws outside WM_PAINT through a child's DC and reads the result through the host's, which shows
// that both reach the same pixels.
TEST_F(UserPaint, WindowDcsDrawIntoTheTopLevelPixels) {
    HWND child = Swatch(RGB(1, 2, 3), 50, 40, 60, 30);
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    // In the child's coordinates -50, -40 is the host's corner, so an uncut fill would colour the
    // host as well.
    RECT all{-50, -40, 300, 200};  // more than the child: cut to it
    HBRUSH b = CreateSolidBrush(RGB(9, 99, 199));
    FillRect(dc, &all, b);
    DeleteObject(b);
    EXPECT_EQ(ReleaseDC(child, dc), 1);
    HDC top = GetWindowDC(host_);
    // The child covers 50 to 109 across and 40 to 69 down: its first pixel, the one just left of
    // it, and its last.
    COLORREF inside = GetPixel(top, 50, 40), outside = GetPixel(top, 49, 40), corner = GetPixel(top, 109, 69);
    ReleaseDC(host_, top);
    EXPECT_EQ(inside, RGB(9, 99, 199));
    EXPECT_EQ(corner, RGB(9, 99, 199));
    EXPECT_NE(outside, RGB(9, 99, 199));
    // A resized window draws into pixels of its new size.
    MoveWindow(host_, 10, 10, 400, 250, FALSE);
    Picture p = PrintPicture(host_);
    EXPECT_EQ(p.width, 400);
    // The last pixel of the new size, which the old 300 x 200 pixels did not have.
    EXPECT_EQ(p.At(399, 249), kFace);
}

// Four threads fill a child each, over and over, into the shared pixels of the host. No fill may
// get lost or land in a neighbour.
TEST_F(UserPaint, ThreadsDrawThroughWindowDcsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<HWND> kids;
    // The children start at 10, 70, 130 and 190 and are 50 wide, which leaves gaps of 10 pixels to
    // check.
    for (int i = 0; i < kThreads; ++i) kids.push_back(Swatch(0, 10 + 60 * i, 10, 50, 50));
    // Paints the background and the children once before the threads start, so the gaps already
    // have the face colour when they are read.
    PrintPicture(host_);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // The + 1 keeps the first thread's colour, RGB(0, 0, 1), apart from the black its
            // swatch was painted with.
            HBRUSH b = CreateSolidBrush(RGB(10 * i, 20 * i, 30 * i + 1));
            RECT r{0, 0, 50, 50};
            for (int n = 0; n < 50; ++n) {
                // A DC is fetched and released in each round, so that this runs at the same time
                // as the other threads' drawing, not just the fill.
                HDC dc = GetDC(kids[i]);
                FillRect(dc, &r, b);
                ReleaseDC(kids[i], dc);
            }
            DeleteObject(b);
        });
    // The pixels are read only after the threads have finished.
    for (auto& t : threads) t.join();
    HDC top = GetDC(host_);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(GetPixel(top, 10 + 60 * i, 10), RGB(10 * i, 20 * i, 30 * i + 1));
        EXPECT_EQ(GetPixel(top, 59 + 60 * i, 59), RGB(10 * i, 20 * i, 30 * i + 1));
        // Child i ends at 59 + 60 * i and the next begins at 70 + 60 * i, so this column is inside
        // the gap.
        EXPECT_EQ(GetPixel(top, 65 + 60 * i, 30), GetSysColor(COLOR_BTNFACE)) << "between the children";
    }
    ReleaseDC(host_, top);
}

TEST_F(UserPaint, ClipChildrenKeepsAParentsDrawingOffItsChildren) {
    const COLORREF red = RGB(200, 0, 0), green = RGB(0, 150, 0);
    // Runs the same drawing without and with WS_CLIPCHILDREN on the parent; only the pixel under
    // the child may differ.
    for (DWORD style : {DWORD(0), DWORD(WS_CLIPCHILDREN)}) {
        HWND outer = Swatch(red, 20, 30, 100, 80, nullptr, style);
        HWND inner = Swatch(green, 10, 10, 30, 20, outer);
        // Green has to be in the pixels first; otherwise there would be nothing for the parent to
        // spare or overwrite.
        PrintPicture(host_);
        // the parent draws over everything it may draw on
        HDC dc = GetDC(outer);
        RECT all{0, 0, 100, 80};
        HBRUSH b = CreateSolidBrush(RGB(7, 7, 7));
        FillRect(dc, &all, b);
        DeleteObject(b);
        ReleaseDC(outer, dc);
        HDC top = GetDC(host_);
        // 35, 45 is 15, 15 in outer and lies within inner, which covers 10 to 39 across and 10 to
        // 29 down; 25, 35 lies outside it.
        EXPECT_EQ(GetPixel(top, 35, 45), style ? green : RGB(7, 7, 7));
        EXPECT_EQ(GetPixel(top, 25, 35), RGB(7, 7, 7));
        ReleaseDC(host_, top);
        // The next round builds both windows again in the same place.
        DestroyWindow(inner);
        DestroyWindow(outer);
    }
}

// The host answers WM_DRAWITEM through the hook and fills each item but for a 2-pixel rim, so the
// corners of the fill show whether the DC's origin was right.
TEST_F(UserPaint, OwnerDrawnControlsAreDrawnByTheirParentInPlace) {
    const COLORREF mark = RGB(10, 200, 30);
    std::vector<UINT> types;
    g_parent = [&](HWND, UINT msg, WPARAM, LPARAM lParam, bool& handled) -> LRESULT {
        // This must return before it touches a captured variable: the hook is still called while
        // TearDown destroys the host, when the locals of this test are gone.
        if (msg != WM_DRAWITEM) return 0;
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        types.push_back(dis->CtlType);
        HBRUSH b = CreateSolidBrush(mark);
        RECT r = dis->rcItem;
        InflateRect(&r, -2, -2);
        FillRect(dis->hDC, &r, b);
        DeleteObject(b);
        // Keeps HostProc from passing the message on to the default procedure.
        handled = true;
        return TRUE;
    };
    Child(u"Button", u"", BS_OWNERDRAW, 10, 10, 40, 20, 1);
    HWND panel = Child(u"Static", u"", SS_OWNERDRAW, 60, 10, 40, 20, 2);
    Picture p = PrintPicture(host_);
    // One request for each control, in the order they were created; a control drawn twice would
    // fail here.
    EXPECT_EQ(types, (std::vector<UINT>{ODT_BUTTON, ODT_STATIC}));
    EXPECT_EQ(p.At(12, 12), mark);
    // The button covers 10 to 49 and 10 to 29, so the fill inside the rim ends at 47, 27.
    EXPECT_EQ(p.At(47, 27), mark);
    EXPECT_EQ(p.At(62, 12), mark);
    EXPECT_EQ(p.At(97, 27), mark);
    EXPECT_EQ(p.At(60, 10), kFace);   // outside what the parent drew
    EXPECT_EQ(p.At(101, 12), kFace);
    // A static's parent that is a dialog inside the window: still in place.
    (void)panel;
}

// The brushes a dialog procedure returns for the colour messages must become the backgrounds of
// the dialog and of its static.
TEST_F(UserPaint, DialogBackgroundsComeFromCtlColor) {
    plenaro_test::Template t(false, WS_CHILD | WS_VISIBLE, u"", 100, 50);
    t.Item(WS_VISIBLE | SS_LEFT, 10, 10, 40, 10, 100, 0x82, nullptr, u"");
    // Static because the dialog procedure is a lambda without captures; one with captures would
    // not convert to a function pointer.
    static HBRUSH pink, mint;
    pink = CreateSolidBrush(RGB(250, 200, 200));
    mint = CreateSolidBrush(RGB(200, 250, 200));
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), host_, [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        // For the colour messages a dialog procedure returns the brush itself, not just TRUE for
        // handled.
        if (msg == WM_CTLCOLORDLG) return reinterpret_cast<INT_PTR>(pink);
        if (msg == WM_CTLCOLORSTATIC) return reinterpret_cast<INT_PTR>(mint);
        return msg == WM_INITDIALOG;
    }, 0);
    ASSERT_NE(dlg, nullptr);
    Picture p = PrintPicture(host_);
    // 8 x 16 base units without a font: the static is at 20,20 of the dialog
    EXPECT_EQ(p.At(2, 2), RGB(250, 200, 200));
    // 10 units across are 10 * 8 / 4 = 20 pixels and 10 down are 10 * 16 / 8 = 20, so this is one
    // pixel inside the static.
    EXPECT_EQ(p.At(21, 21), RGB(200, 250, 200));
    EXPECT_EQ(p.At(2, 2 + 100), kFace);  // below the dialog: the host's class brush
    DestroyWindow(dlg);
    // The dialog does not take over these brushes. They are deleted after it, since it may use
    // them as long as it exists.
    DeleteObject(pink);
    DeleteObject(mint);
}

const COLORREF kSquare = RGB(12, 34, 56);
constexpr WPARAM kImageBitmap = 0;  // IMAGE_BITMAP

// An 8 x 8 bitmap of one colour (the process keeps it).
HBITMAP Square() {
    // A 32-bit pixel has red in the high byte, so 12, 34, 56 is 0x0C2238, whereas the COLORREF
    // above keeps red in the low byte.
    std::vector<uint32_t> px(64, 0x0C2238);
    return CreateBitmap(8, 8, 1, 32, px.data());
}

// One control at 10,10 of the host, and what its picture must show.
struct ControlCase {
    const char* what;
    LPCWSTR cls;
    LPCWSTR text;
    DWORD style;
    int cx, cy;
    // Puts the control into its state before it is painted; null when the fresh control is already
    // what is wanted.
    std::function<void(HWND)> prepare;
    // Gets only the control's own box, so the coordinates count from its top left corner.
    std::function<void(const Picture&, HWND)> check;
};

// Makes, prepares, prints and checks one control after the other. make is passed in because Child
// is protected and cannot be called from here.
void CheckAll(UserPaint* t, HWND host, const std::vector<ControlCase>& cases,
              const std::function<HWND(const ControlCase&)>& make) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND h = make(c);
        ASSERT_NE(h, nullptr);
        if (c.prepare) c.prepare(h);
        c.check(PrintPicture(host).Part(RECT{10, 10, 10 + c.cx, 10 + c.cy}), h);
        // The controls share one place on the host, so each must be gone before the next is made.
        // This also ends any focus that prepare gave it.
        DestroyWindow(h);
    }
    (void)t;
}

// A table of controls and states, each checked at the few pixels that tell its edge, inside and
// mark apart.
TEST_F(UserPaint, ControlsInTheirStates) {
    std::vector<ControlCase> cases = {
        {"etched line", u"Static", u"", SS_ETCHEDHORZ, 50, 2, nullptr,
         [](const Picture& p, HWND) {
             // An etched line is a shadow line with a white one right below it.
             EXPECT_EQ(p.At(10, 0), kShadow);
             EXPECT_EQ(p.At(10, 1), kWhite);
         }},
        {"etched frame", u"Static", u"", SS_ETCHEDFRAME, 30, 20, nullptr,
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.At(10, 0), kShadow);
             EXPECT_EQ(p.At(10, 1), kWhite);
             EXPECT_EQ(p.At(0, 10), kShadow);
             EXPECT_EQ(p.At(10, 10), kFace);
         }},
        {"bitmap", u"Static", u"", SS_BITMAP, 30, 20, [](HWND h) { SendMessageW(h, STM_SETIMAGE, kImageBitmap, reinterpret_cast<LPARAM>(Square())); },
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.At(0, 0), kSquare);
             EXPECT_EQ(p.At(7, 7), kSquare);
             // The bitmap is 8 x 8 and drawn at its own size, so 8, 8 is the first pixel
             // diagonally past it.
             EXPECT_EQ(p.At(8, 8), kFace);
         }},
        {"centred bitmap", u"Static", u"", SS_BITMAP | SS_CENTERIMAGE, 30, 20,
         [](HWND h) { SendMessageW(h, STM_SETIMAGE, kImageBitmap, reinterpret_cast<LPARAM>(Square())); },
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.At(0, 0), kFace);
             // Centring puts it at (30 - 8) / 2 = 11 across and (20 - 8) / 2 = 6 down, so it ends
             // at 18, 13.
             EXPECT_EQ(p.At(11, 6), kSquare);
             EXPECT_EQ(p.At(18, 13), kSquare);
             EXPECT_EQ(p.At(19, 14), kFace);
         }},
        {"push button", u"Button", u"", BS_PUSHBUTTON, 60, 24, nullptr,
         [](const Picture& p, HWND) {
             // A raised edge is two pixels deep: light then white at the top left, dark then
             // shadow at the bottom right.
             EXPECT_EQ(p.At(0, 0), kLight);
             EXPECT_EQ(p.At(59, 23), kDark);
             EXPECT_EQ(p.At(1, 1), kWhite);
             EXPECT_EQ(p.At(58, 22), kShadow);
             EXPECT_EQ(p.At(30, 12), kFace);
         }},
        {"default push button", u"Button", u"", BS_DEFPUSHBUTTON, 60, 24, nullptr,
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.At(0, 0), kFrame);
             EXPECT_EQ(p.At(59, 23), kFrame);
             // The default button's frame takes the outermost pixel and moves the raised edge in
             // by one.
             EXPECT_EQ(p.At(1, 1), kLight);
         }},
        {"pushed button", u"Button", u"", BS_PUSHBUTTON, 60, 24,
         [](HWND h) { SendMessageW(h, BM_SETSTATE, TRUE, 0); },
         [](const Picture& p, HWND) {
             // While pressed, both corners have the same colour, so the button no longer looks
             // raised.
             EXPECT_EQ(p.At(0, 0), kShadow);
             EXPECT_EQ(p.At(59, 23), kShadow);
         }},
        {"focused button", u"Button", u"", BS_PUSHBUTTON, 60, 24, [](HWND h) { SetFocus(h); },
         [](const Picture& p, HWND) {
             // the dotted focus rectangle 4 pixels in: every other pixel inverted
             EXPECT_EQ(p.At(4, 4), RGB(15, 15, 15));
             // Inverting the face turns 240 into 255 - 240 = 15, while the pixels in between keep
             // the face colour.
             EXPECT_EQ(p.At(5, 4), kFace);
             EXPECT_EQ(p.At(6, 4), RGB(15, 15, 15));
         }},
        {"check box", u"Button", u"", BS_AUTOCHECKBOX, 80, 16, nullptr,
         [](const Picture& p, HWND) {
             // 13 x 13 box centred on the left: sunken edge, white inside, no mark
             EXPECT_EQ(p.At(0, 1), kShadow);
             // The box is 13 high in a control of 16, so it starts at row (16 - 13) / 2 = 1.
             // Inside its 2-pixel edge are 9 x 9 = 81 pixels.
             EXPECT_EQ(p.At(1, 2), kDark);
             EXPECT_EQ(p.Count(RECT{2, 3, 11, 12}, kWhite), 81);
         }},
        {"checked box", u"Button", u"", BS_AUTOCHECKBOX, 80, 16,
         [](HWND h) { SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0); },
         [](const Picture& p, HWND) { EXPECT_EQ(p.Count(RECT{2, 3, 11, 12}, kBlack), 21); }},
        {"indeterminate box", u"Button", u"", BS_AUTO3STATE, 80, 16,
         [](HWND h) { SendMessageW(h, BM_SETCHECK, BST_INDETERMINATE, 0); },
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.Count(RECT{2, 3, 11, 12}, kShadow), 21);
             // The gray mark has the same 21 pixels as the black one and leaves 81 - 21 = 60 for
             // the background, which is the face here and not white.
             EXPECT_EQ(p.Count(RECT{2, 3, 11, 12}, kFace), 60);
         }},
        {"disabled checked box", u"Button", u"", BS_AUTOCHECKBOX | WS_DISABLED, 80, 16,
         [](HWND h) { SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0); },
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.Count(RECT{2, 3, 11, 12}, kShadow), 21);
             EXPECT_EQ(p.Count(RECT{2, 3, 11, 12}, kFace), 60);
         }},
        {"radio button", u"Button", u"", BS_AUTORADIOBUTTON, 80, 16,
         [](HWND h) { SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0); },
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.At(6, 8), kBlack);     // the dot
             EXPECT_EQ(p.At(3, 5), kWhite);     // the inside around it
             EXPECT_EQ(p.At(0, 0), kFace);      // round: the corner is the background
         }},
        {"group box", u"Button", u"", BS_GROUPBOX, 100, 50, nullptr,
         [](const Picture& p, HWND) {
             // Searches for the top line instead of fixing its row. A result of -1, when there is
             // none, fails the check that the line lies at least 4 rows down.
             int top = -1;
             for (int y = 0; y < 20 && top < 0; ++y)
                 if (p.At(50, y) == kShadow && p.At(50, y + 1) == kWhite) top = y;
             EXPECT_GE(top, 4);
             EXPECT_EQ(p.At(0, 30), kShadow);
             EXPECT_EQ(p.At(50, 48), kShadow);
             EXPECT_EQ(p.At(50, 49), kWhite);
         }},
        {"edit", u"Edit", u"", WS_BORDER, 60, 20, nullptr,
         [](const Picture& p, HWND) {
             // A sunken edge is the reverse of the button's: shadow and dark at the top left,
             // light and white at the bottom right.
             EXPECT_EQ(p.At(0, 0), kShadow);
             EXPECT_EQ(p.At(1, 1), kDark);
             EXPECT_EQ(p.At(59, 19), kWhite);
             EXPECT_EQ(p.At(58, 18), kLight);
             EXPECT_EQ(p.At(30, 10), kWhite);
         }},
        {"read-only edit", u"Edit", u"", WS_BORDER | ES_READONLY, 60, 20, nullptr,
         [](const Picture& p, HWND) { EXPECT_EQ(p.At(30, 10), kFace); }},
        {"disabled edit", u"Edit", u"", WS_BORDER | WS_DISABLED, 60, 20, nullptr,
         [](const Picture& p, HWND) { EXPECT_EQ(p.At(30, 10), kFace); }},
        {"progress at half", PROGRESS_CLASSW, u"", PBS_SMOOTH, 102, 12,
         [](HWND h) { SendMessageW(h, PBM_SETPOS, 50, 0); },
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.At(0, 0), kShadow);
             // The frame takes 1 pixel on each side of the 102, so 100 are left for the range 0 to
             // 100, and position 50 fills columns 1 to 50.
             EXPECT_EQ(p.At(10, 6), kHighlight);
             EXPECT_EQ(p.At(50, 6), kHighlight);
             EXPECT_EQ(p.At(52, 6), kFace);
             EXPECT_EQ(p.At(90, 6), kFace);
         }},
        {"up-down", UPDOWN_CLASSW, u"", 0, 16, 24, nullptr,
         [](const Picture& p, HWND) {
             // two raised buttons, each with a black arrow in the middle
             EXPECT_EQ(p.At(0, 0), kLight);
             // The height of 24 is split in two, so the lower button starts at row 12.
             EXPECT_EQ(p.At(0, 12), kLight);
             EXPECT_EQ(p.At(15, 11), kDark);
             EXPECT_GT(p.Count(RECT{2, 2, 14, 10}, kBlack), 3);
             EXPECT_GT(p.Count(RECT{2, 14, 14, 22}, kBlack), 3);
         }},
        {"combo box", u"ComboBox", u"", CBS_DROPDOWNLIST, 120, 100,
         [](HWND h) {
             // The list needs an entry before CB_SETCURSEL can choose one.
             SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
             SendMessageW(h, CB_SETCURSEL, 0, 0);
         },
         [](const Picture& p, HWND) {
             EXPECT_EQ(p.At(0, 0), kShadow);
             EXPECT_EQ(p.At(60, 10), kWhite);
             EXPECT_GT(p.Count(RECT{100, 2, 118, 20}, kBlack), 3);  // the arrow
             // The height of 100 includes the drop-down list; while it is closed only the field at
             // the top is drawn.
             EXPECT_EQ(p.At(60, 60), kFace);  // below the field: the parent's
         }},
        {"focused combo box", u"ComboBox", u"", CBS_DROPDOWNLIST, 120, 100,
         [](HWND h) {
             SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
             SendMessageW(h, CB_SETCURSEL, 0, 0);
             SetFocus(h);
         },
         [](const Picture& p, HWND) { EXPECT_GT(p.Count(RECT{2, 2, 100, 20}, kHighlight), 500); }},
    };
    CheckAll(this, host_, cases, [&](const ControlCase& c) { return Child(c.cls, c.text, c.style, 10, 10, c.cx, c.cy, 50); });
}

// The box around the pixels of a picture that are not the background.
RECT Ink(const Picture& p, COLORREF back) {
    // Starts inside out, so the first pixel found sets all four sides. A picture without ink keeps
    // right below left, which the caller tests for.
    RECT r{p.width, p.height, -1, -1};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) != back) r = RECT{std::min<LONG>(r.left, x), std::min<LONG>(r.top, y),
                                             std::max<LONG>(r.right, x + 1), std::max<LONG>(r.bottom, y + 1)};
    return r;
}

// Checks the placing of texts by the box around their ink, with limits loose enough not to depend
// on exact glyph shapes.
TEST_F(UserPaint, LabelsSitWhereTheirStylesPutThem) {
    struct Case {
        const char* what;
        DWORD style;
        const char16_t* text;
        std::function<void(const RECT& ink, const Picture& p)> check;
    } cases[] = {
        {"left", SS_LEFT, u"用紙", [](const RECT& ink, const Picture&) { EXPECT_LT(ink.left, 3); }},
        {"right", SS_RIGHT, u"用紙", [](const RECT& ink, const Picture&) { EXPECT_GT(ink.right, 196); }},
        {"centre", SS_CENTER, u"用紙", [](const RECT& ink, const Picture&) {
             EXPECT_NEAR((ink.left + ink.right) / 2, 100, 2);
         }},
        {"prefix underlined", SS_LEFT, u"部数(&C)", [](const RECT& ink, const Picture& p) {
             EXPECT_LT(ink.right, 44);
             // a line below the glyphs, under the C only
             int under = 0;
             // The box's bottom is exclusive, so the lowest row with ink is one above it. A count
             // between 4 and 11 there fits a line under one Latin letter.
             for (int x = 0; x < 200; ++x) under += p.At(x, ink.bottom - 1) == kBlack;
             EXPECT_GT(under, 3);
             EXPECT_LT(under, 12);
         }},
        {"no prefix", SS_LEFT | SS_NOPREFIX, u"部数(&C)", [](const RECT& ink, const Picture& p) {
             int under = 0;
             for (int x = 0; x < 200; ++x) under += p.At(x, ink.bottom - 1) == kBlack;
             EXPECT_GT(ink.right, 44);  // the & is drawn: wider than "部数(C)"
             EXPECT_LT(under, 12);
         }},
        {"word break", SS_LEFT, u"ユーザー設定用紙サイズ ユーザー設定用紙サイズ ユーザー設定用紙サイズ",
         [](const RECT& ink, const Picture&) { EXPECT_GT(ink.bottom - ink.top, 18); }},
        {"one line", SS_LEFTNOWORDWRAP, u"ユーザー設定用紙サイズ ユーザー設定用紙サイズ ユーザー設定用紙サイズ",
         [](const RECT& ink, const Picture&) { EXPECT_LT(ink.bottom - ink.top, 16); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HWND h = Child(u"Static", c.text, c.style, 10, 10, 200, 40, 80);
        // Cut to the label, so its ink is measured from its own left edge: 0 to 200 across.
        Picture p = PrintPicture(host_).Part(RECT{10, 10, 210, 50});
        RECT ink = Ink(p, kFace);
        // A label that drew nothing would have no box worth checking.
        ASSERT_GT(ink.right, ink.left);
        c.check(ink, p);
        DestroyWindow(h);
    }
    // disabled text is gray, not black
    HWND h = Child(u"Static", u"用紙", SS_LEFT | WS_DISABLED, 10, 10, 200, 40, 81);
    Picture p = PrintPicture(host_);
    // Uses the host's whole picture, so the box is at 10, 10 here.
    EXPECT_EQ(p.Count(RECT{10, 10, 210, 50}, kBlack), 0);
    EXPECT_GT(p.Count(RECT{10, 10, 210, 50}, RGB(109, 109, 109)), 10);
    DestroyWindow(h);
}

// Checks the recorded drawing calls instead of pixels: which text each control drew, with which
// format, font height and colour.
TEST_F(UserPaint, ControlsDrawTheirTextsInTheDialogsFont) {
    plenaro_test::Template t(false, WS_CHILD | WS_VISIBLE | DS_SETFONT, u"", 150, 80);
    t.Item(WS_VISIBLE | SS_LEFT, 5, 5, 60, 10, 100, 0x82, nullptr, u"部数(&C)");
    t.Item(WS_VISIBLE | BS_GROUPBOX, 5, 20, 100, 40, 101, 0x80, nullptr, u"用紙設定");
    t.Item(WS_VISIBLE | BS_PUSHBUTTON, 70, 5, 50, 14, 102, 0x80, nullptr, u"OK");
    t.Item(WS_VISIBLE | WS_DISABLED | BS_AUTOCHECKBOX, 10, 35, 60, 10, 103, 0x80, nullptr, u"両面");
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), host_, [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        return msg == WM_INITDIALOG;
    }, 0);
    ASSERT_NE(dlg, nullptr);
    // Empties the record first, so it holds just what the print below draws.
    PlatTestClearTexts();
    PrintPicture(host_);
    struct Want {
        int id;
        const char16_t* text;
        UINT format;     // bits that must be set
        COLORREF color;
    } wants[] = {
        {100, u"部数(&C)", DT_WORDBREAK, RGB(0, 0, 0)},
        {101, u"用紙設定", DT_SINGLELINE, RGB(0, 0, 0)},
        {102, u"OK", DT_CENTER | DT_VCENTER | DT_SINGLELINE, RGB(0, 0, 0)},
        {103, u"両面", DT_SINGLELINE | DT_VCENTER, RGB(109, 109, 109)},
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.id);
        HWND item = GetDlgItem(dlg, w.id);
        bool found = false;
        for (int i = 0; i < PlatTestTextCount(); ++i) {
            PlatDrawnText d;
            ASSERT_TRUE(PlatTestTextAt(i, &d));
            // Other windows and other kinds of text output are in the same record and are passed
            // over.
            if (d.hwnd != item || d.kind != PLAT_DRAWN_DRAWTEXT) continue;
            found = true;
            EXPECT_EQ(std::u16string(d.text), w.text);
            // Further format bits may be set; only the listed ones are required.
            EXPECT_EQ(d.format & w.format, w.format);
            EXPECT_EQ(d.height, -12);  // 9 points at 96 dots an inch
            EXPECT_EQ(d.color, w.color);
        }
        // Without this a control that drew no text at all would pass, as the checks above would
        // never run.
        EXPECT_TRUE(found);
    }
    DestroyWindow(dlg);
}

TEST_F(UserPaint, TrackbarThumbFollowsItsPosition) {
    HWND bar = Child(TRACKBAR_CLASSW, u"", TBS_AUTOTICKS, 10, 10, 116, 30, 60);
    auto thumbLeft = [&]() {
        Picture p = PrintPicture(host_);
        // Reads along a row 2 pixels below the bar's top. The first light pixel is the left edge
        // of the raised thumb, returned relative to the bar.
        for (int x = 10; x < 126; ++x)
            if (p.At(x, 12) == kLight) return x - 10;
        return -1;
    };
    SendMessageW(bar, TBM_SETPOS, TRUE, 0);
    EXPECT_EQ(thumbLeft(), 3);
    SendMessageW(bar, TBM_SETPOS, TRUE, 100);
    // With 100 steps over 100 pixels the thumb moves one pixel a step, from 3 at position 0 to 103
    // here.
    EXPECT_EQ(thumbLeft(), 103);
    SendMessageW(bar, TBM_SETPOS, TRUE, 50);
    EXPECT_EQ(thumbLeft(), 53);
    // ticks every 10 below the channel
    SendMessageW(bar, TBM_SETTICFREQ, 10, 0);
    Picture p = PrintPicture(host_);
    int ticks = 0;
    for (int x = 10; x < 126; ++x) ticks += p.At(x, 10 + 12 + 13) == kBlack;
    // 0, 10 and so on to 100 make 11 ticks, each one black pixel wide in this row.
    EXPECT_EQ(ticks, 11);
}

TEST_F(UserPaint, ReportListViewShowsItsHeaderAndSelectedRow) {
    HWND lv = Child(WC_LISTVIEWW, u"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 10, 10, 200, 100, 70);
    // LVS_SHOWSELALWAYS keeps the selected row marked while the list has no focus, which the gray
    // row below depends on.
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 80;
    // The structure wants a writable pointer although inserting only reads the text.
    col.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    for (int i = 0; i < 3; ++i) {
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = const_cast<LPWSTR>(u"row");
        SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    LVITEMW st{};
    // stateMask names the bits to change and state gives their new values; both are the selected
    // bit.
    st.stateMask = st.state = LVIS_SELECTED;
    SendMessageW(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&st));
    Picture p = PrintPicture(host_);
    // header of 24 pixels at the top, rows of 17 below it, the second one chosen (face while unfocused)
    EXPECT_EQ(p.At(10 + 40, 10 + 12), kFace);
    // 10 for the list's place, 24 for the header, 17 for the first row and 8 to reach the middle
    // of the second.
    EXPECT_EQ(p.At(10 + 40, 10 + 24 + 17 + 8), kFace);
    EXPECT_EQ(p.At(10 + 40, 10 + 24 + 8), kWhite);
    // The column is 80 wide, so 150 is past its end.
    EXPECT_EQ(p.At(10 + 150, 10 + 24 + 17 + 8), kWhite);  // only the first column is lit
    SetFocus(lv);
    p = PrintPicture(host_);
    // The same pixel as before: focus alone turns the row from face to highlight.
    EXPECT_EQ(p.At(10 + 40, 10 + 24 + 17 + 8), kHighlight);
}

// A tip is a top-level window of its own, yet its owner's picture has to include it while it is
// shown.
TEST_F(UserPaint, AShownBalloonTipIsInItsWindowsPicture) {
    HWND box = Child(u"Button", u"", BS_AUTOCHECKBOX, 20, 20, 80, 16, 130);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_BALLOON | TTS_ALWAYSTIP, 0, 0, 0,
                               0, host_, nullptr, nullptr, nullptr);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // The tool is named by its window handle in uId, and the tip watches that window's mouse
    // messages by itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = host_;
    ti.uId = reinterpret_cast<UINT_PTR>(box);
    ti.lpszText = const_cast<LPWSTR>(u"tip");
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    const COLORREF infoBack = RGB(255, 255, 225);
    // Before the tip is shown its background colour is nowhere in the picture, so finding it later
    // means the tip was drawn.
    EXPECT_EQ(PrintPicture(host_).Count(RECT{0, 0, 300, 200}, infoBack), 0);
    // The tip appears only after the pointer has rested for a while, so the hover is followed by a
    // step in time.
    PlatTestHover(box);
    PlatTestAdvance(600);
    ASSERT_TRUE(IsWindowVisible(tip));
    RECT host, at;
    GetWindowRect(host_, &host);
    GetWindowRect(tip, &at);
    // Both rectangles are in screen coordinates; taking off the host's corner gives the tip's
    // place in the host's picture.
    OffsetRect(&at, -host.left, -host.top);
    Picture p = PrintPicture(host_);
    EXPECT_EQ(p.At(at.left, at.top), kBlack);  // its frame
    EXPECT_EQ(p.At(at.left + 2, at.top + 2), infoBack);
    // the tip's own picture is the same
    Picture own = PrintPicture(tip);
    EXPECT_EQ(own.At(2, 2), infoBack);
    EXPECT_EQ(own.width, at.right - at.left);
    DestroyWindow(tip);
}

}  // namespace
