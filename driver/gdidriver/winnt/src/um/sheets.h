#pragma once
// The property sheets of the user-interface module: the per-sheet context, the page frame every
// page shares, and the control, environment, layout and help helpers the pages use.
#include <windows.h>
#include <commctrl.h>
#include <compstui.h>
#include <prsht.h>
#include <winddiui.h>

#include "control_rect.h"
#include "settings.h"

enum SheetPageKind { kPaperPage, kLayoutPage, kQualityPage, kOutputPage, kOtherPage, kDevicePage, kAboutPage,
                     kPageKinds };

struct SheetContext {
    HANDLE PrinterHandle;
    LPWSTR PrinterName;
    PFNCOMPROPSHEET pfnComPropSheet;
    HANDLE hComPropSheet;
    DriverSettings Settings;
    DOCUMENTPROPERTYHEADER* Header;
    DriverDevMode DevMode;
    LONG IsAdmin;
    HANDLE ActCtx;
    HMODULE ProfileResource;
    LONG ProfileIndex;
    LONG ShowCassette2, ShowCassette3, ShowCassette4, ShowLargeCapacityCassette, ShowDuplexUnit, ShowTwoBinTray,
        ShowFinisher, ShowPunchUnit;
    // Each page's title, kept until DESTROY, and the PSPINFO compstui placed behind each page.
    LPWSTR Titles[kPageKinds];
    PSPINFO* PageInfo[kPageKinds];
};

// ---- Registration and apply (sheets.cpp) ----

SheetContext* CreateSheetContext(LPCWSTR printerName, HANDLE printer, const DriverDevMode* in);
void FreeSheetContext(SheetContext* ctx);
void ApplySheetSettings(HWND page);
// The page's PSPINFO: CPSFUNC_SET_RESULT with CPSUI_OK, as a page does after its apply.
void SetSheetResultOk(SheetContext* ctx, SheetPageKind kind);
BOOL LocalizedTextsAvailable();
HMODULE LoadProfileResource(LONG n);
void ReadProfileVisibility(SheetContext* ctx);

// ---- Page procedures (frame.cpp) ----

INT_PTR CALLBACK DocumentPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK DevicePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK AboutPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK AboutDialogProc(HWND, UINT, WPARAM, LPARAM);
// A modal dialog of the module's own templates, given the page's DWLP_USER value.
INT_PTR OpenModuleDialog(HWND page, int templateId, DLGPROC proc);

// ---- Helpers (helpers.cpp) ----

SheetContext* GetSheetContext(HWND dialog);
DriverSettings* GetSheetSettings(HWND dialog);
BOOL SetLocalizedItemText(HWND dialog, int item, DWORD textId);
void EnableControl(HWND dialog, int id, BOOL enable);
void SetEditSpinRange(HWND dialog, int editId, int spinId, LONG min, LONG max, LONG* value);
LONG SelectComboValue(HWND combo, LONG value, LONG fallback);
int FindComboItemByValue(HWND combo, LONG value);
LONG GetComboSelectedValue(HWND dialog, int id);
BOOL IsComboSelectionChanged(HWND dialog, WPARAM wParam, LONG current);
void FillComboFromTable(HWND dialog, int id, LONG value);
void GetPaperDisplayName(LONG code, LPWSTR buffer, int capacity);
BOOL ClampValue(LONG* value, LONG a, LONG b);
void SetDecimalEditValue(HWND edit, LONG value, int decimals);
BOOL GetDecimalEditValue(HWND edit, LONG* value, int decimals);
BOOL FilterDecimalEdit(HWND edit);

BOOL IsWindows2000();
BOOL IsWow64();
int GetOsKind();
BOOL IsPortZoomCapable(HANDLE printer);

BOOL ReadControlRect(LPCWSTR key, ControlRect* out);
void OffsetControl(HWND dialog, int id, const ControlRect& r);
void RemoveContextHelpStyle(HWND dialog);

enum HelpKind { kHelpInit = 0, kHelpTopic = 1, kHelpClose = 2, kHelpContextMenu = 10, kHelpWmHelp = 12 };
// kind 1: value = topic id; 10: item = the window of WM_CONTEXTMENU's wParam, value = its lParam;
// 12: value = the HELPINFO.
void HandleHelp(HWND dialog, HWND item, int kind, LPARAM value);
extern const DWORD kHelpMap[];
