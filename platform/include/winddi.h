/*
 * Sets out the records and calls through which a graphics engine and a printer driver work
 * together. The driver hands over a DRVFN table in DRVENABLEDATA, and the engine calls those hooks
 * to create a device, attach a surface and run a document page by page. Drawing hooks receive the
 * target surface with clip, brush, path or text objects, and a driver can pass the same objects on
 * to the matching Eng* service. Clip regions, paths and strings are read in batches through a
 * start call followed by repeated enum calls. Both sides read the records directly, so field order
 * and width must not change.
 */
#pragma once
// Graphics driver interface: the engine objects a printer graphics driver is given and the Eng*
// services it calls. User-mode driver: floating-point values are plain floats.
#include "windef.h"
#include "wingdi.h"

typedef ULONG FLONG;
// Fixed point with four fraction bits, so one unit is 1/16 of a pixel. Whole values beyond about
// 134 million in either direction do not fit.
typedef LONG FIX;
typedef FIX* PFIX;
typedef ULONG ROP4;
typedef ULONG MIX;
typedef ULONG HGLYPH;
typedef HGLYPH* PHGLYPH;
typedef FLOAT FLOATL;
// Generic slot type without parameters. Cast it back to the matching PFN_Drv* type before calling,
// or the arguments cannot be passed.
typedef LONG_PTR (*PFN)();
typedef WCHAR* PWSZ;
typedef ULONG IDENT;

// Each of these becomes a pointer to its own struct type, so passing one kind of handle for
// another is a compile error.
DECLARE_HANDLE(HSURF);
DECLARE_HANDLE(DHSURF);
DECLARE_HANDLE(DHPDEV);
DECLARE_HANDLE(HDEV);
DECLARE_HANDLE(HDRVOBJ);

// All 32 bits set. Compare with this value instead of testing for zero, since 0 can be a real
// glyph handle.
#define HGLYPH_INVALID ((HGLYPH)-1)
#define LTOFX(x) ((x) << 4)
#define FXTOL(x) ((x) >> 4)
#define FXTOLFLOOR(x) ((x) >> 4)
// Adding 15 lifts any fraction to the next whole: 33 (2 1/16) gives 48 >> 4 = 3, while 32 (exactly
// 2) gives 47 >> 4 = 2.
#define FXTOLCEILING(x) (((x) + 0x0F) >> 4)
// Keeps one extra bit, adds a half and drops it. 40 (2.5) becomes 5, then 6, then 3; 39 becomes 4,
// then 5, then 2. Halves go upwards, so -40 (-2.5) gives -2.
#define FXTOLROUND(x) ((((x) >> 3) + 1) >> 1)

typedef struct _POINTFIX {
    FIX x;
    FIX y;
} POINTFIX, *PPOINTFIX;

typedef struct _RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
} RECTFX, *PRECTFX;

// Nothing in the union tells which member is live; in LINEATTRS the LA_GEOMETRIC flag decides.
// Reading the wrong one reinterprets the bits: 1.0f read through l is 1065353216.
typedef union _FLOAT_LONG {
    FLOATL e;
    LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

// Coordinates with 36 fraction bits. The upper 32 bits of each therefore hold the same value as a
// FIX, with four fraction bits.
typedef struct _POINTQF {
    LARGE_INTEGER x;
    LARGE_INTEGER y;
} POINTQF, *PPOINTQF;

// Surfaces.
#define BMF_1BPP 1L
// These are format codes, not depths: 8 bits per pixel is 3 and 24 bits per pixel is 5. Convert
// through a switch before computing sizes.
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_4RLE 7L
#define BMF_8RLE 8L
#define BMF_JPEG 9L
#define BMF_PNG 10L

// Bit flags for fjBitmap, a separate number space from the format codes above: 1 means top-down
// here but one bit per pixel there.
#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020

#define STYPE_BITMAP 0L
#define STYPE_DEVICE 1L
#define STYPE_DEVBITMAP 3L

// Row y of a bitmap starts at pvScan0 + y * lDelta, counted in bytes. Rows are padded to four
// bytes, so 101 pixels at 24 bits take 303 and lDelta is 304 in size. In a bottom-up bitmap of
// three rows lDelta is -304 and pvScan0 is pvBits + 608. Keep lDelta signed, and do not take
// pvBits for the top row. This applies to STYPE_BITMAP; a STYPE_DEVICE surface is managed by the
// driver.
typedef struct _SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;

// These bits go into the flHooks argument of EngAssociateSurface. A set bit routes that operation
// on the surface to the driver's hook; a clear one leaves it to the engine.
#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
// Wider than the names above, which together make 0x5FF: the mask also admits the bits 0x0003B000.
#define HOOK_FLAGS 0x0003B5FF

// Clipping.
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2
#define OC_BANK_CLIP 1
#define CT_RECTANGLES 0L
#define CD_RIGHTDOWN 0x00000000
#define CD_LEFTDOWN 0x00000001
#define CD_RIGHTUP 0x00000002
#define CD_LEFTUP 0x00000003
#define CD_ANY 0x00000004
// The directions are built from these two bits: CD_LEFTUP is 1 | 2 = 3. The order matters when
// source and target overlap on one surface.
#define CD_LEFTWARDS 1
#define CD_UPWARDS 2

// iDComplexity selects the work to do. DC_TRIVIAL needs no clipping, DC_RECT is fully described by
// rclBounds, and DC_COMPLEX requires enumerating the rectangles, as rclBounds is then only their
// outer limit.
typedef struct _CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
} CLIPOBJ, *PCLIPOBJ;

// A header for a variable number of rectangles; arcl[1] only marks where they start. Room for 20
// takes 4 + 20 * 16 = 324 bytes, and c tells how many entries a call filled in.
typedef struct _ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
} ENUMRECTS;

// Brushes.
typedef struct _BRUSHOBJ {
    // 0xFFFFFFFF means the brush is not a solid colour; the pattern must then be fetched with
    // BRUSHOBJ_pvGetRbrush.
    ULONG iSolidColor;
    PVOID pvRbrush;
    FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;

#define HS_DDI_MAX 6
#define DCR_SOLID 0
#define DCR_DRIVER 1
#define DCR_HALFTONE 2
#define DM_DEFAULT 0x00000001
#define DM_MONOCHROME 0x00000002

// Colour translation.
#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
#define XO_DEVICE_ICM 0x00000010
#define XO_HOST_ICM 0x00000020
// Consecutive selectors for the iPal argument of XLATEOBJ_cGetPalette, not bits to combine, unlike
// the XO_ flags before them.
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2
#define XO_DESTDCPALETTE 3
#define XO_SRCBITFIELDS 4
#define XO_DESTBITFIELDS 5

// flXlate tells how to map a colour. With XO_TRIVIAL the source value is used as it is; with
// XO_TABLE it indexes the cEntries values of pulXlate. In other cases ask XLATEOBJ_iXlate for each
// colour.
typedef struct _XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
} XLATEOBJ, *PXLATEOBJ;

// Palettes.
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008
#define PAL_CMYK 0x00000010

typedef struct _PALOBJ {
    // A placeholder field: the record says nothing about the palette's contents.
    ULONG ulReserved;
} PALOBJ, *PPALOBJ;

typedef struct _XFORMOBJ {
    ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;

typedef struct _COLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT;

// Paths.
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008
#define FP_ALTERNATEMODE 1L
#define FP_WINDINGMODE 2L

typedef struct _PATHOBJ {
    FLONG fl;
    ULONG cCurves;
} PATHOBJ, *PPATHOBJ;

// One batch of a path. A subpath can span several batches, so start a new figure only on
// PD_BEGINSUBPATH and close it only when PD_CLOSEFIGURE is set. With PD_BEZIERS the points come in
// threes after the current point: a batch that also begins a subpath and has count 7 is one start
// point and two curves.
typedef struct _PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008
#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L
#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L

// With LA_GEOMETRIC the width and style lengths are floats in world units; without it they are
// integers for a cosmetic line.
typedef struct _LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    // Number of entries in pstyle, which alternate dash and gap. Lengths {3, 1} draw 3 and skip 1,
    // unless LA_STARTGAP makes the first entry a gap.
    ULONG cstyle;
    PFLOAT_LONG pstyle;
    // Position within the style pattern where the line starts, so that a dashed line can continue
    // over several calls.
    FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

// Text.
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_CHAR_INC_EQUAL_BEARINGS SO_CHAR_INC_EQUAL_BM_BASE
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080
#define SO_GLYPHINDEX_TEXTOUT 0x00000100

// Followed in memory by the glyph's rows, each padded to a whole byte. A one-bit glyph 10 wide and
// 12 high uses 2 * 12 = 24 bytes from aj on. ptlOrigin places the bitmap's top left corner
// relative to the glyph position.
typedef struct _GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
} GLYPHBITS;

// Holds no tag of its own: the caller must know whether it asked for FO_GLYPHBITS or FO_PATHOBJ.
typedef union _GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
} GLYPHDEF;

typedef struct _GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;

typedef struct _GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;
} GLYPHDATA;

typedef struct _STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    // Nonzero for a fixed advance, where only the first glyph's position in a batch is to be
    // relied on. From x = 100 with an increment of 8 the third glyph stands at 116. Zero means
    // each GLYPHPOS carries its own position.
    ULONG ulCharInc;
    RECTL rclBkGround;
    // Null when the glyphs are not all at hand in one array; they are then read with
    // STROBJ_vEnumStart and STROBJ_bEnum.
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;

#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_TYPE_OPENTYPE 0x00000008
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_GRAY16 0x00010000
// Values for the iMode argument of FONTOBJ_cGetGlyphs, not flFontType flags, although 1 and 2
// occur in both sets.
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

typedef struct _FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    // Reserved for the driver using the font, while pvProducer belongs to whoever supplies it.
    // Keep per-font driver data only in the former.
    PVOID pvConsumer;
    PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;

// A 32-bit byte offset, not a pointer and not native size. Add it to the record's address as
// bytes, then cast to the target type.
typedef LONG PTRDIFF;
typedef struct _PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
} PANOSE;

#define FM_INFO_TECH_BITMAP 0x00000001
#define FM_INFO_TECH_STROKE 0x00000002
#define FM_INFO_TECH_OUTLINE_NOT_TRUETYPE 0x00000004
#define FM_INFO_ARB_XFORMS 0x00000008
#define FM_INFO_1BPP 0x00000010
#define FM_INFO_TECH_TRUETYPE 0x00100000

// The dp fields are offsets from the start of this record to data stored behind it. Copy cjThis
// bytes, not sizeof(IFIMETRICS), or the names are left behind.
typedef struct _IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF dpwszFamilyName;
    PTRDIFF dpwszStyleName;
    PTRDIFF dpwszFaceName;
    PTRDIFF dpwszUniqueName;
    PTRDIFF dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    // Scale for the other fwd measures, which are in design units: an ascender of 1854 with 2048
    // units per em is about 90.5 pixels at an em of 100 pixels.
    SHORT fwdUnitsPerEm;
    SHORT fwdLowestPPEm;
    SHORT fwdWinAscender;
    SHORT fwdWinDescender;
    SHORT fwdMacAscender;
    SHORT fwdMacDescender;
    SHORT fwdMacLineGap;
    SHORT fwdTypoAscender;
    SHORT fwdTypoDescender;
    SHORT fwdTypoLineGap;
    SHORT fwdAveCharWidth;
    SHORT fwdMaxCharInc;
    SHORT fwdCapHeight;
    SHORT fwdXHeight;
    SHORT fwdSubscriptXSize;
    SHORT fwdSubscriptYSize;
    SHORT fwdSubscriptXOffset;
    SHORT fwdSubscriptYOffset;
    SHORT fwdSuperscriptXSize;
    SHORT fwdSuperscriptYSize;
    SHORT fwdSuperscriptXOffset;
    SHORT fwdSuperscriptYOffset;
    SHORT fwdUnderscoreSize;
    SHORT fwdUnderscorePosition;
    SHORT fwdStrikeoutSize;
    SHORT fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
} IFIMETRICS, *PIFIMETRICS;

// Driver enabling.
#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define ENGINE_VERSION 0x00030000

// Pairs a hook with its INDEX_Drv number. Entries are matched by iFunc rather than by position, so
// their order in the table is free.
typedef struct _DRVFN {
    ULONG iFunc;
    PFN pfn;
} DRVFN, *PDRVFN;

typedef struct _DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

// The numbering has gaps, such as 9, 21 and 27 to 31. A lookup array indexed by these values has
// empty slots and must be checked before a call.
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvAssertMode 5L
#define INDEX_DrvOffset 6L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvDisableDriver 8L
#define INDEX_DrvCreateDeviceBitmap 10L
#define INDEX_DrvDeleteDeviceBitmap 11L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvDitherColor 13L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvPaint 17L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvSetPalette 22L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvDrawEscape 25L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvStartBanding 57L
#define INDEX_DrvNextBand 58L
#define INDEX_LAST 89L

#define DRVQUERY_USERMODE 1
#define ED_ABORTDOC 1

// Integers with four implied decimal places: 3127 stands for 0.3127. The gamma fields of COLORINFO
// use the same scale.
typedef struct _CIECHROMA {
    LONG x;
    LONG y;
    LONG Y;
} CIECHROMA;

typedef struct _COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LONG RedGamma;
    LONG GreenGamma;
    LONG BlueGamma;
    LONG MagentaInCyanDye;
    LONG YellowInCyanDye;
    LONG CyanInMagentaDye;
    LONG YellowInMagentaDye;
    LONG CyanInYellowDye;
    LONG MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;

typedef struct _GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    // Diagonal of the two aspect values: 600 by 600 gives about 849.
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    // Offset of the printable area from the paper's corner in device units; szlPhysSize is the
    // whole sheet, so it is larger than the printable resolution when there are margins.
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    LPBYTE pHTPatA;
    LPBYTE pHTPatB;
    LPBYTE pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;
// Holds only with 8-byte pointers: the fields before pHTPatA take 280 bytes, three pointers 24 and
// the last three values 12, which is 316, padded to 320. An inserted or resized field that alters
// this total stops the build.
static_assert(sizeof(GDIINFO) == 320, "GDIINFO is 320 bytes");

// Reported in flGraphicsCaps so that the engine knows which curves, wide lines and fills it may
// pass to the driver without simplifying them first.
#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_COLOR_DITHER 0x00000020
#define GCAPS_HORIZSTRIKE 0x00000040
#define GCAPS_VERTSTRIKE 0x00000080
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_VECTORFONT 0x00000200
#define GCAPS_MONO_DITHER 0x00000400
#define GCAPS_ASYNCCHANGE 0x00000800
#define GCAPS_ASYNCMOVE 0x00001000
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS_DIRECTDRAW 0x00004000
#define GCAPS_ARBRUSHOPAQUE 0x00008000

#define HT_PATSIZE_6x6_M 5
#define HT_PATSIZE_16x16_M 15
#define HT_FORMAT_1BPP 0
#define HT_FLAG_HAS_BLACK_DYE 0x00000002

typedef struct _DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    // Created by the driver with EngCreatePalette; the driver also deletes it when the device is
    // disabled.
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

// The hooks a printer driver exports or hands over in its function table.
typedef BOOL(APIENTRY* PFN_DrvEnableDriver)(ULONG, ULONG, DRVENABLEDATA*);
typedef VOID(APIENTRY* PFN_DrvDisableDriver)(VOID);
// The two counted buffers are easy to confuse. The ULONG before the ULONG* is the byte size of the
// GDIINFO area, passed as plain ULONGs; the one before DEVINFO* is the size of that record. The
// driver must not write beyond either size. A null result means failure.
typedef DHPDEV(APIENTRY* PFN_DrvEnablePDEV)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV,
                                             LPWSTR, HANDLE);
// Delivers the HDEV that EngAssociateSurface needs, so it has to run before DrvEnableSurface.
typedef VOID(APIENTRY* PFN_DrvCompletePDEV)(DHPDEV, HDEV);
typedef VOID(APIENTRY* PFN_DrvDisablePDEV)(DHPDEV);
// The old device comes first and the new one second, so that state such as the page count can be
// carried over.
typedef BOOL(APIENTRY* PFN_DrvResetPDEV)(DHPDEV, DHPDEV);
typedef HSURF(APIENTRY* PFN_DrvEnableSurface)(DHPDEV);
typedef VOID(APIENTRY* PFN_DrvDisableSurface)(DHPDEV);
typedef BOOL(APIENTRY* PFN_DrvStartDoc)(SURFOBJ*, LPWSTR, DWORD);
typedef BOOL(APIENTRY* PFN_DrvEndDoc)(SURFOBJ*, FLONG);
typedef BOOL(APIENTRY* PFN_DrvStartPage)(SURFOBJ*);
typedef BOOL(APIENTRY* PFN_DrvSendPage)(SURFOBJ*);
typedef BOOL(APIENTRY* PFN_DrvStartBanding)(SURFOBJ*, POINTL*);
// Finishes the current band and stores the origin of the next, or -1, -1 when the page has no more
// bands. DrvStartBanding supplies the first origin.
typedef BOOL(APIENTRY* PFN_DrvNextBand)(SURFOBJ*, POINTL*);
typedef ULONG(APIENTRY* PFN_DrvEscape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef ULONG(APIENTRY* PFN_DrvDrawEscape)(SURFOBJ*, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID);
typedef ULONG(APIENTRY* PFN_DrvDitherColor)(DHPDEV, ULONG, ULONG, ULONG*);
typedef BOOL(APIENTRY* PFN_DrvSetPalette)(DHPDEV, PALOBJ*, FLONG, ULONG, ULONG);
// The three surfaces are target, pattern and mask in that order, and the types cannot catch a
// swap.
typedef BOOL(APIENTRY* PFN_DrvRealizeBrush)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
// The low byte of the ROP4 applies where the mask is set and the high byte where it is clear. With
// equal bytes the mask has no effect: 0xCCCC copies the source everywhere.
typedef BOOL(APIENTRY* PFN_DrvBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                                      BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL(APIENTRY* PFN_DrvCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef BOOL(APIENTRY* PFN_DrvStretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                                          POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL(APIENTRY* PFN_DrvPaint)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
typedef BOOL(APIENTRY* PFN_DrvStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*,
                                          MIX);
typedef BOOL(APIENTRY* PFN_DrvFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL(APIENTRY* PFN_DrvStrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                                 BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL(APIENTRY* PFN_DrvTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                       POINTL*, MIX);

extern "C" {
// Surfaces and bitmaps.
DECLSPEC_EXPORT HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// lWidth is the row length in bytes, not pixels. The result is an HBITMAP, so it needs a cast to
// HSURF before it can be associated, locked or deleted.
DECLSPEC_EXPORT HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
DECLSPEC_EXPORT BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
DECLSPEC_EXPORT BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf);
DECLSPEC_EXPORT BOOL APIENTRY EngDeleteSurface(HSURF hsurf);
// Gives access to the record behind a handle. Pair each successful lock with EngUnlockSurface, and
// unlock before deleting the surface.
DECLSPEC_EXPORT SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf);
DECLSPEC_EXPORT VOID APIENTRY EngUnlockSurface(SURFOBJ* pso);
DECLSPEC_EXPORT BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);
DECLSPEC_EXPORT BOOL APIENTRY EngCheckAbort(SURFOBJ* pso);

// Palettes and translation.
DECLSPEC_EXPORT HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                                   FLONG flGreen, FLONG flBlue);
DECLSPEC_EXPORT BOOL APIENTRY EngDeletePalette(HPALETTE hpal);
DECLSPEC_EXPORT ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
DECLSPEC_EXPORT ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

// Clipping.
DECLSPEC_EXPORT CLIPOBJ* APIENTRY EngCreateClip(VOID);
DECLSPEC_EXPORT VOID APIENTRY EngDeleteClip(CLIPOBJ* pco);
DECLSPEC_EXPORT ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                                  ULONG cLimit);
// TRUE means more batches follow, but a batch returned with FALSE can still hold rectangles.
// Handle the c entries first and test the result afterwards, or the last ones are lost. cj is the
// buffer size in bytes.
DECLSPEC_EXPORT BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);

// Brushes.
DECLSPEC_EXPORT PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// Returns the driver's realized brush. If there is none yet, the engine calls DrvRealizeBrush,
// which obtains its memory through BRUSHOBJ_pvAllocRbrush; null means this failed.
DECLSPEC_EXPORT PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
DECLSPEC_EXPORT ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

// Drawing.
DECLSPEC_EXPORT BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                        XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                                        BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
DECLSPEC_EXPORT BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                          RECTL* prclDest, POINTL* pptlSrc);
DECLSPEC_EXPORT BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                            XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                            RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
DECLSPEC_EXPORT BOOL APIENTRY EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
DECLSPEC_EXPORT BOOL APIENTRY EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
DECLSPEC_EXPORT BOOL APIENTRY EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                          POINTL* pptlBrushOrg, MIX mix, FLONG flOptions);

DECLSPEC_EXPORT BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                         RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                         MIX mix);

// Paths.
DECLSPEC_EXPORT VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo);
// Follows the same rule as CLIPOBJ_bEnum: draw the points of the batch before acting on a FALSE
// result. Call PATHOBJ_vEnumStart first to begin at the start of the path.
DECLSPEC_EXPORT BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
// The bounds are in FIX units. To cover every touched pixel, round left and top down and right and
// bottom up.
DECLSPEC_EXPORT VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);

// Text and fonts.
DECLSPEC_EXPORT VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro);
DECLSPEC_EXPORT BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
// Each ppvGlyph entry receives a GLYPHDATA pointer, and iMode decides which member of its gdf is
// valid.
DECLSPEC_EXPORT ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                                  PVOID* ppvGlyph);
DECLSPEC_EXPORT IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo);

// Memory of the driver.
DECLSPEC_EXPORT PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag);
// Takes the pointer exactly as EngAllocMem returned it; memory from another allocator does not
// belong here.
DECLSPEC_EXPORT VOID APIENTRY EngFreeMem(PVOID Mem);
}
#define FL_ZERO_MEMORY 0x00000001
