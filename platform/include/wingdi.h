/*
 * Declares the GDI types, constants and entry points that drawing and printing code compiles
 * against. A caller creates a DC, selects pens, brushes, fonts or bitmaps into it, sets its state
 * and then draws. On a printer DC, drawing is bracketed by document and page calls. The DC carries
 * the shared state, so a result depends on what was selected and set before the call. Struct sizes
 * that outside data or drivers rely on are pinned by static_assert.
 */
#pragma once
// GDI subset: device modes and their constants, device capability codes, bitmaps, fonts, the
// screen DC with font enumeration (fonts settable by tests) and the calls a print host makes on a printer DC.
#include "windef.h"

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

#define DM_SPECVERSION 0x0401

// The DM_ values up to DM_DITHERTYPE are single bits of dmFields. Each marks a DEVMODEW member as
// meaningful, so writing a member without setting its bit leaves the setting open to being
// ignored.
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_POSITION 0x00000020L
#define DM_NUP 0x00000040L
#define DM_DISPLAYORIENTATION 0x00000080L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DM_LOGPIXELS 0x00020000L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_ICMMETHOD 0x00800000L
#define DM_ICMINTENT 0x01000000L
#define DM_MEDIATYPE 0x02000000L
#define DM_DITHERTYPE 0x04000000L

// fMode of DocumentProperties and the driver's document property entry.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2

#define DMPAPER_LETTER 1
#define DMPAPER_LETTERSMALL 2
#define DMPAPER_TABLOID 3
#define DMPAPER_LEDGER 4
#define DMPAPER_LEGAL 5
#define DMPAPER_STATEMENT 6
#define DMPAPER_EXECUTIVE 7
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A4SMALL 10
#define DMPAPER_A5 11
#define DMPAPER_B4 12
#define DMPAPER_B5 13
#define DMPAPER_JAPANESE_POSTCARD 43
#define DMPAPER_USER 256

#define DMBIN_UPPER 1
// Shares the value 1 with DMBIN_UPPER, so a switch statement can't have a case for both.
#define DMBIN_ONLYONE 1
#define DMBIN_LOWER 2
#define DMBIN_MIDDLE 3
#define DMBIN_MANUAL 4
#define DMBIN_ENVELOPE 5
#define DMBIN_ENVMANUAL 6
#define DMBIN_AUTO 7
#define DMBIN_TRACTOR 8
#define DMBIN_SMALLFMT 9
#define DMBIN_LARGEFMT 10
#define DMBIN_LARGECAPACITY 11
#define DMBIN_CASSETTE 14
#define DMBIN_FORMSOURCE 15
#define DMBIN_USER 256

// The named qualities are negative so that they can't collide with a positive dmPrintQuality,
// which is a resolution in dots per inch. Test the sign before using the value in arithmetic.
#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)

#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3
#define DMTT_BITMAP 1
#define DMTT_DOWNLOAD 2
#define DMTT_SUBDEV 3
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
#define DMICMMETHOD_NONE 1

// A settings record of variable length: dmDriverExtra bytes of private driver data follow the
// public part at offset dmSize. A full copy takes dmSize + dmDriverExtra bytes, so 220 + 100 means
// 320. Copying only sizeof(DEVMODEW) drops the driver's part while dmDriverExtra still announces
// it.
typedef struct _devicemodeW {
    // Holds 31 characters and a terminator, so a longer printer name doesn't fit and this field
    // can't serve as a unique key.
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    // Byte size of the public part, which also locates the driver data. It must be filled in
    // before the record is handed on.
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    // The printer and display members share these 16 bytes. dmPosition.x lies over dmOrientation
    // and dmPaperSize, so writing one arm destroys the other. The bits in dmFields tell which arm
    // applies.
    union {
        struct {
            short dmOrientation;
            short dmPaperSize;
            // Length and width are in tenths of a millimetre, so A4 is 2970 by 2100. As a short,
            // the field tops out at 32767, a little under 3.28 metres.
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    // When this is in use, dmPrintQuality holds the horizontal resolution and this the vertical
    // one, for example 600 and 1200.
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    // One DWORD with two readings: DM_DISPLAYFLAGS marks the display one and DM_NUP the
    // pages-per-sheet one.
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;
typedef DEVMODEW DEVMODE;
typedef PDEVMODEW PDEVMODE;
typedef LPDEVMODEW LPDEVMODE;
// The fields pack without padding only because WCHAR is 2 bytes: the name fields take 64 bytes
// each, and dmLogPixels at offset 166 brings dmBitsPerPel to 168, a multiple of 4. A wider WCHAR
// or a changed field would break the layout shared with drivers.
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW is 220 bytes");

// DeviceCapabilities codes.
#define DC_FIELDS 1
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
// Names come back as fixed slots of 64 characters, and those of DC_BINNAMES as slots of 24. Step
// by slot size rather than by string length; a name that fills its slot has no terminator.
#define DC_PAPERNAMES 16
// Answers with the rotation in degrees between portrait and landscape, not with a DMORIENT_ value;
// 0 means no landscape.
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_EMF_COMPLIANT 20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE 22
#define DC_MANUFACTURER 23
#define DC_MODEL 24
#define DC_PERSONALITY 25
#define DC_PRINTRATE 26
#define DC_PRINTRATEUNIT 27
#define DC_PRINTERMEM 28
#define DC_MEDIAREADY 29
#define DC_STAPLE 30
#define DC_PRINTRATEPPM 31
#define DC_COLORDEVICE 32
#define DC_NUP 33
#define DC_MEDIATYPENAMES 34
#define DC_MEDIATYPES 35

#define GDI_ERROR (0xFFFFFFFFL)

// Character sets.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255

// Counts the terminator, so a face name has at most 31 characters.
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef struct tagLOGFONTW {
    // The sign matters: a negative value asks for the character height, a positive one for the
    // cell height including internal leading, and 0 for a default. A 12 point font at 96 dpi is
    // -(12 * 96 / 72) = -16.
    LONG lfHeight;
    LONG lfWidth;
    // In tenths of a degree, so 900 is a quarter turn.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

// elfLogFont comes first, so a pointer to this record can also be read as a pointer to a LOGFONTW.
// Moving that member would break such casts.
typedef struct tagENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

typedef struct tagTEXTMETRICW {
    // Equals tmAscent + tmDescent. Internal leading is already inside it and external leading
    // isn't: with 13 + 3 = 16 and an external leading of 1, lines are spaced 17 apart.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;

static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes");
// The members add up to 57 bytes, eleven LONGs, four WCHARs and five BYTEs, and alignment to 4
// rounds this up to 60.
static_assert(sizeof(TEXTMETRICW) == 60, "TEXTMETRICW is 60 bytes");

// tmPitchAndFamily bits; TMPF_FIXED_PITCH set means a variable-pitch font.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_DEVICE 0x08
#define TMPF_TRUETYPE 0x04

// The advance width of a character is A + B + C. A and C may be negative where the glyph overhangs
// its neighbours: -1 + 8 + 1 advances by 8. Summing only abcB gives a wrong text width.
typedef struct _ABC {
    int abcA;
    UINT abcB;
    int abcC;
} ABC, *PABC, *LPABC;

// Bitmaps.
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
// With this value the three DWORD colour masks for red, green and blue follow the header where the
// colour table would start, so the offset to the pixels must count those 12 bytes.
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

#pragma pack(push, 2)
// Needs the 2-byte packing around it. With natural alignment bfSize would move from offset 2 to 4
// and the struct would grow from 14 to 16 bytes, so reading a bitmap file straight into it would
// misplace the fields after bfType.
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    // Distance from the start of the file, not from the end of the headers, to the pixel data.
    DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // A positive height means the bottom row is stored first, a negative one the top row first.
    // Use the absolute value for sizes and the sign for row order.
    LONG biHeight;
    WORD biPlanes;
    // Together with biWidth this gives the row size, which is padded to 4 bytes: ((width * bits +
    // 31) / 32) * 4. Five pixels at 24 bits are 120 bits, (151 / 32) * 4 = 16 bytes, not 15.
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero means the full table for the bit depth when that is 8 or less, so an 8-bit image then
    // has 256 entries. Taking the zero literally would put the pixel pointer too early.
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// Blue comes first in memory, whereas a COLORREF keeps red in its low byte and PALETTEENTRY starts
// with red. Copying raw bytes between these forms swaps red and blue.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry but used as the start of a longer table. A 256-colour image needs 40
    // + 256 * 4 = 1064 bytes, so allocate by colour count; sizeof gives only 44.
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

// Fonts.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
// In lfPitchAndFamily the value 1 asks for a fixed pitch, while the same bit in tmPitchAndFamily
// reports a variable one. The pitch bits must not be copied from one field to the other; the FF_
// family bits sit in the high four bits.
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// Pens and brushes.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
// A pen style packs line style, end cap, join and type into separate bit fields. Mask before
// comparing, because PS_SOLID, PS_ENDCAP_ROUND and PS_JOIN_ROUND are 0 and can't be tested with a
// bitwise AND alone.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN, a
    // pointer to a packed DIB for BS_DIBPATTERNPT. It is pointer-sized for that reason, and
    // narrowing it would cut handles and pointers.
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGPEN {
    UINT lopnStyle;
    // Only x carries the pen width; y isn't used.
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// Binary raster operations (SetROP2) and ternary codes of the blits.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Bits 16 to 23 are a truth table over pattern (F0), source (CC) and destination (AA). SRCAND has
// CC & AA = 88 and PATINVERT has F0 ^ AA = 5A. These codes aren't interchangeable with the R2_
// ones.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// The values of this group repeat because each pair or set belongs to its own setter: fill mode,
// background mode and stretch mode. The compiler can't catch one passed to the wrong call.
#define ALTERNATE 1
#define WINDING 2
#define TRANSPARENT 1
#define OPAQUE 2
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_TOP 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit, as TA_BASELINE contains TA_BOTTOM. Test alignment by masking the
// whole group and comparing: (align & TA_CENTER) == TA_RIGHT, since align & TA_RIGHT is also
// nonzero for centred text.
#define TA_CENTER 6
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define CLR_INVALID 0xFFFFFFFF
// A COLORREF is laid out as 0x00BBGGRR, so 0x00332211 gives red 0x11 here, green 0x22 and blue
// 0x33 from the next two macros.
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
// Going through LONG_PTR sign-extends the -1 to pointer width, so every bit of the handle is set.
// It isn't null, so a plain null test doesn't catch it.
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

// GetDeviceCaps indexes.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
// The SIZE indexes answer in millimetres and the RES indexes in pixels; LOGPIXELSX and LOGPIXELSY
// give pixels per inch.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
// The PHYSICAL indexes describe the whole sheet in device units, HORZRES and VERTRES only its
// printable part. Device origin 0,0 is the printable corner, so to place something 300 units from
// the paper edge with an offset of 100, draw at 200.
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115

#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_RASCAMERA 3
#define DT_CHARSTREAM 4
#define DT_METAFILE 5
#define DT_DISPFILE 6

#define RC_BITBLT 1
#define RC_BANDING 2
#define RC_SCALING 4
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Escapes.
#define QUERYESCSUPPORT 8
#define SETCOPYCOUNT 17
#define GETTECHNOLOGY 20

// Documents.
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)

typedef struct _DOCINFOW {
    // Must be set to the size of the struct before StartDoc is called.
    int cbSize;
    LPCWSTR lpszDocName;
    // Names an output file; null sends the job to the device the DC was created for.
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
} DOCINFOW, *LPDOCINFOW;
typedef DOCINFOW DOCINFO;

// Called once per enumerated font. The DWORD holds the _FONTTYPE bits and the LPARAM is the
// caller's own value passed through. Returning 0 ends the enumeration and any other value
// continues it.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

extern "C" {
// Fonts of the screen DC: each family once per character set it has; lfCharSet DEFAULT_CHARSET
// enumerates every set, an empty lfFaceName every family. The result is the callback's last answer.
DECLSPEC_EXPORT int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam,
                                               DWORD dwFlags);
// Device contexts.
DECLSPEC_EXPORT HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
// Gives a context for queries such as GetDeviceCaps without the means to draw. It's released with
// DeleteDC like an ordinary DC.
DECLSPEC_EXPORT HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
DECLSPEC_EXPORT BOOL WINAPI DeleteDC(HDC hdc);
// Changes the settings of a printer DC between pages, for instance to turn one page to landscape.
// It belongs after EndPage and before the next StartPage.
DECLSPEC_EXPORT HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm);
DECLSPEC_EXPORT int WINAPI GetDeviceCaps(HDC hdc, int index);
DECLSPEC_EXPORT int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);
DECLSPEC_EXPORT int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);

// Documents and pages.
DECLSPEC_EXPORT int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi);
// Pages nest inside a document: StartDoc, then StartPage, drawing and EndPage for each page, then
// EndDoc. AbortDoc ends the job in place of EndDoc.
DECLSPEC_EXPORT int WINAPI StartPage(HDC hdc);
DECLSPEC_EXPORT int WINAPI EndPage(HDC hdc);
DECLSPEC_EXPORT int WINAPI EndDoc(HDC hdc);
DECLSPEC_EXPORT int WINAPI AbortDoc(HDC hdc);

// Objects.
DECLSPEC_EXPORT HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
DECLSPEC_EXPORT HBRUSH WINAPI CreateSolidBrush(COLORREF color);
DECLSPEC_EXPORT HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
DECLSPEC_EXPORT HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
DECLSPEC_EXPORT HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
DECLSPEC_EXPORT HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
DECLSPEC_EXPORT HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                                         DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                                         DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                                         DWORD iPitchAndFamily, LPCWSTR pszFaceName);
DECLSPEC_EXPORT HGDIOBJ WINAPI GetStockObject(int i);
// Returns the object it replaces. Keep that handle and select it back before deleting the new
// object or the DC, because an object shouldn't be deleted while selected. For a region the return
// value is a region code instead.
DECLSPEC_EXPORT HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
DECLSPEC_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ ho);
// The handle's type decides what is written to pv, and c limits it. For a DIB section, passing
// sizeof(BITMAP) yields the BITMAP alone and sizeof(DIBSECTION) the full record.
DECLSPEC_EXPORT int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);

// State.
DECLSPEC_EXPORT int WINAPI SetROP2(HDC hdc, int rop2);
DECLSPEC_EXPORT int WINAPI GetROP2(HDC hdc);
DECLSPEC_EXPORT int WINAPI SetBkMode(HDC hdc, int mode);
DECLSPEC_EXPORT COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
DECLSPEC_EXPORT COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
DECLSPEC_EXPORT UINT WINAPI SetTextAlign(HDC hdc, UINT align);
DECLSPEC_EXPORT int WINAPI SetPolyFillMode(HDC hdc, int mode);
DECLSPEC_EXPORT int WINAPI SetStretchBltMode(HDC hdc, int mode);
DECLSPEC_EXPORT BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
DECLSPEC_EXPORT BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
DECLSPEC_EXPORT BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);

// Drawing.
DECLSPEC_EXPORT BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
DECLSPEC_EXPORT BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
DECLSPEC_EXPORT BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                                       int ySrc, int wSrc, int hSrc, DWORD rop);
DECLSPEC_EXPORT int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                                         int ySrc, int SrcWidth, int SrcHeight, const void* lpBits,
                                         const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop);
DECLSPEC_EXPORT int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                             UINT StartScan, UINT cLines, const void* lpvBits,
                                             const BITMAPINFO* lpbmi, UINT ColorUse);
DECLSPEC_EXPORT BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
DECLSPEC_EXPORT BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
DECLSPEC_EXPORT BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt);
DECLSPEC_EXPORT BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt);
DECLSPEC_EXPORT BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt);
DECLSPEC_EXPORT BOOL WINAPI LineTo(HDC hdc, int x, int y);
DECLSPEC_EXPORT BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
DECLSPEC_EXPORT BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString,
                                        UINT c, const INT* lpDx);

// Text metrics and extents of the DC's selected font (memory, window and screen DCs; the
// printer's own fonts are the driver's).
DECLSPEC_EXPORT BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
DECLSPEC_EXPORT BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
DECLSPEC_EXPORT BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR lpString, int c, LPSIZE lpsz);
// lpnFit receives how many characters fit in nMaxExtent and lpnDx the running widths. With three
// characters of width 7 and a limit of 15, the fit is 2 and the running widths are 7, 14 and 21.
DECLSPEC_EXPORT BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent,
                                                  LPINT lpnFit, LPINT lpnDx, LPSIZE lpSize);
// Both ends of the range are included, so lpBuffer needs iLast - iFirst + 1 entries: 26 for A to
// Z.
DECLSPEC_EXPORT BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);
DECLSPEC_EXPORT BOOL WINAPI GetCharWidthW(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);
DECLSPEC_EXPORT BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT wFirst, UINT wLast, LPABC lpABC);
DECLSPEC_EXPORT int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
DECLSPEC_EXPORT UINT WINAPI GetTextAlign(HDC hdc);
}

// Memory DCs, bitmaps and DIB sections.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION, *PDIBSECTION;
// Holds only with 8-byte pointers: the members before bmBits end at 20, and alignment moves the
// pointer to 24.
static_assert(sizeof(BITMAP) == 32, "BITMAP is 32 bytes");
// With 8-byte handles, 32 + 40 + 12 = 84 is padded to 88 for dshSection, and the end at 100 is
// padded to 104.
static_assert(sizeof(DIBSECTION) == 104, "DIBSECTION is 104 bytes");

// Regions and clipping.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_ANISOTROPIC 8

extern "C" {
DECLSPEC_EXPORT HDC WINAPI CreateCompatibleDC(HDC hdc);
// Pass the screen or window DC here. A new memory DC starts with a one-pixel monochrome bitmap, so
// a bitmap compatible with that DC is monochrome too.
DECLSPEC_EXPORT HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// ppvBits receives direct access to the pixels. That memory belongs to the bitmap, so the pointer
// dies with DeleteObject and must not be freed separately. offset counts only when hSection is
// given.
DECLSPEC_EXPORT HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits,
                                                HANDLE hSection, DWORD offset);
// With a null lpvBits it fills in the header instead of copying pixels, which lets a caller size
// its buffer first. biSize must be set beforehand, and the bitmap shouldn't be selected into a DC
// during the call.
DECLSPEC_EXPORT int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                                     UINT usage);
DECLSPEC_EXPORT int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const VOID* lpBits,
                                     const BITMAPINFO* lpbmi, UINT ColorUse);
DECLSPEC_EXPORT LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
DECLSPEC_EXPORT LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const VOID* pvBits);
// Answers CLR_INVALID for a point outside the clipping area, so test for that before splitting the
// result into channels.
DECLSPEC_EXPORT COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
DECLSPEC_EXPORT COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
DECLSPEC_EXPORT BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color);
DECLSPEC_EXPORT HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
DECLSPEC_EXPORT DWORD WINAPI GetObjectType(HGDIOBJ h);
DECLSPEC_EXPORT HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);
DECLSPEC_EXPORT HBRUSH WINAPI CreateDIBPatternBrushPt(const VOID* lpPackedDIB, UINT iUsage);
DECLSPEC_EXPORT COLORREF WINAPI GetBkColor(HDC hdc);
DECLSPEC_EXPORT COLORREF WINAPI GetTextColor(HDC hdc);
DECLSPEC_EXPORT int WINAPI GetBkMode(HDC hdc);
DECLSPEC_EXPORT int WINAPI GetStretchBltMode(HDC hdc);
DECLSPEC_EXPORT BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt);

// The right and bottom edges are excluded: 0, 0, 10, 10 covers 100 pixels, and the point 10, 10
// lies outside.
DECLSPEC_EXPORT HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
DECLSPEC_EXPORT HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
DECLSPEC_EXPORT BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
// hrgnDst must already be a valid region, whose contents are replaced. RGN_DIFF keeps what is in
// the first source but not in the second, so the order matters there; RGN_COPY uses only the
// first.
DECLSPEC_EXPORT int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
DECLSPEC_EXPORT int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
DECLSPEC_EXPORT int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
DECLSPEC_EXPORT BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
DECLSPEC_EXPORT BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect);
DECLSPEC_EXPORT BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
DECLSPEC_EXPORT BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
DECLSPEC_EXPORT BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn);
// The DC takes a copy, so the caller still owns hrgn and must delete it. A null region removes the
// clipping.
DECLSPEC_EXPORT int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
DECLSPEC_EXPORT int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
// Its results aren't the region codes: 0 means the DC has no clip region, 1 that hrgn was filled
// and -1 failure. hrgn must exist before the call.
DECLSPEC_EXPORT int WINAPI GetClipRgn(HDC hdc, HRGN hrgn);
DECLSPEC_EXPORT int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
DECLSPEC_EXPORT int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
DECLSPEC_EXPORT int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
DECLSPEC_EXPORT int WINAPI OffsetClipRgn(HDC hdc, int x, int y);
DECLSPEC_EXPORT BOOL WINAPI PtVisible(HDC hdc, int x, int y);
DECLSPEC_EXPORT BOOL WINAPI RectVisible(HDC hdc, const RECT* lprect);

DECLSPEC_EXPORT int WINAPI SaveDC(HDC hdc);
// A positive number names a level returned by SaveDC, a negative one counts back from the newest,
// so -1 undoes the last save. Restoring an older level also discards the levels saved after it.
DECLSPEC_EXPORT BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
DECLSPEC_EXPORT int WINAPI SetMapMode(HDC hdc, int iMode);
DECLSPEC_EXPORT int WINAPI GetMapMode(HDC hdc);
DECLSPEC_EXPORT BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
DECLSPEC_EXPORT BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
DECLSPEC_EXPORT BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppoint);
DECLSPEC_EXPORT BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
DECLSPEC_EXPORT BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
DECLSPEC_EXPORT BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppoint);
// Converts the points in place. In MM_TEXT, device = logical - window origin + viewport origin: x
// = 30 with origins 10 and 100 becomes 120. DPtoLP does the reverse.
DECLSPEC_EXPORT BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c);
DECLSPEC_EXPORT BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c);
}

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// These aliases are plain text replacement and apply to any identifier, so a class method called
// GetObject becomes GetObjectW wherever this header is included. Declaration and use must both see
// the header, or the names differ.
#define CreateDC CreateDCW
#define EnumFontFamiliesEx EnumFontFamiliesExW
#define LOGFONT LOGFONTW
#define TEXTMETRIC TEXTMETRICW
#define CreateIC CreateICW
#define ResetDC ResetDCW
#define StartDoc StartDocW
#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW
#define GetObject GetObjectW
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define GetTextMetrics GetTextMetricsW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentPoint GetTextExtentPointW
#define GetTextExtentExPoint GetTextExtentExPointW
#define GetCharWidth32 GetCharWidth32W
#define GetCharWidth GetCharWidthW
#define GetCharABCWidths GetCharABCWidthsW
#define GetTextFace GetTextFaceW
