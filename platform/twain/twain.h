// The scanner protocol the programs speak to the source manager: its entry point, the
// triplets (data group, data argument type, message), return and condition codes,
// capabilities and the records that travel with them, with the protocol's published values.
// Records are packed on two bytes as the protocol lays them out.
#pragma once

#include <cstdint>

#include <win/global_memory.h>
#include <win/types.h>

using TW_INT8 = std::int8_t;
using TW_INT16 = std::int16_t;
using TW_INT32 = std::int32_t;
using TW_UINT8 = std::uint8_t;
using TW_UINT16 = std::uint16_t;
using TW_UINT32 = std::uint32_t;
using TW_BOOL = std::uint16_t;
using TW_MEMREF = void *;
using TW_HANDLE = HGLOBAL;
using TW_STR32 = char[34];
using TW_STR255 = char[256];

#pragma pack(push, 2)

// A signed 16.16 number worth Whole + Frac / 65536. Frac can only add, so a negative value has its
// Whole rounded down: -0.5 is Whole -1 with Frac 32768.
struct TW_FIX32 {
  TW_INT16 Whole;
  TW_UINT16 Frac;
};

struct TW_VERSION {
  TW_UINT16 MajorNum;
  TW_UINT16 MinorNum;
  TW_UINT16 Language;
  TW_UINT16 Country;
  TW_STR32 Info;
};

// Names one side of a call; DSM_Entry takes one for the origin and one for the destination. The
// names are fixed arrays inside the record, so each must fit in 34 bytes with its terminator.
struct TW_IDENTITY {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor;
  TW_UINT16 ProtocolMinor;
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer;
  TW_STR32 ProductFamily;
  TW_STR32 ProductName;
};

// One value in a container. ItemType, a TWTY_ code, tells how to read the 32 bits of Item; a
// TWTY_FIX32 item goes through Fix32FromItem.
struct TW_ONEVALUE {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
};

// Cap picks the capability and ConType the layout of the memory behind hContainer. That is a
// global memory handle, not a pointer, so it has to be locked before the container can be read or
// filled.
struct TW_CAPABILITY {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
};

struct TW_USERINTERFACE {
  TW_BOOL ShowUI;
  TW_BOOL ModalUI;
  HWND hParent;
};

// A Count of zero after MSG_ENDXFER means that no further image is waiting.
struct TW_PENDINGXFERS {
  TW_UINT16 Count;
  TW_UINT32 EOJ;
};

struct TW_STATUS {
  TW_UINT16 ConditionCode;
  TW_UINT16 Data;
};

// Carries a window message to the source with MSG_PROCESSEVENT. TWMessage comes back with what the
// source has to tell the application, such as MSG_XFERREADY, or with MSG_NULL.
struct TW_EVENT {
  TW_MEMREF pEvent; // the MSG the application received
  TW_UINT16 TWMessage;
};

#pragma pack(pop)

// 4 + 42 for Version + 2 + 2 + 4 + 3 * 34 = 156. SupportedGroups sits at offset 50; natural
// alignment would move it to 52 and break the layout shared with the manager.
static_assert(sizeof(TW_IDENTITY) == 156);
// Two-byte packing puts Item at offset 2; natural alignment would put it at 4 and make the record
// 8 bytes.
static_assert(sizeof(TW_ONEVALUE) == 6);

// The manager's one entry point.
extern "C" TW_UINT16 DSM_Entry(TW_IDENTITY *origin, TW_IDENTITY *destination, TW_UINT32 dataGroup,
                               TW_UINT16 dataArgumentType, TW_UINT16 message, TW_MEMREF data);
using DSMENTRYPROC = TW_UINT16 (*)(TW_IDENTITY *, TW_IDENTITY *, TW_UINT32, TW_UINT16, TW_UINT16,
                                   TW_MEMREF);

// Data groups.
inline constexpr TW_UINT32 DG_CONTROL = 0x0001;
inline constexpr TW_UINT32 DG_IMAGE = 0x0002;

// Data argument types.
inline constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
inline constexpr TW_UINT16 DAT_EVENT = 0x0002;
inline constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
inline constexpr TW_UINT16 DAT_PARENT = 0x0004;
inline constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
inline constexpr TW_UINT16 DAT_STATUS = 0x0008;
inline constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
// The one argument type here that goes with DG_IMAGE; the others go with DG_CONTROL.
inline constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;

// Messages.
inline constexpr TW_UINT16 MSG_NULL = 0x0000;
inline constexpr TW_UINT16 MSG_GET = 0x0001;
inline constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
inline constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
inline constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
inline constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
inline constexpr TW_UINT16 MSG_SET = 0x0006;
inline constexpr TW_UINT16 MSG_RESET = 0x0007;
inline constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
inline constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
inline constexpr TW_UINT16 MSG_CLOSEDSOK = 0x0103;
inline constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
inline constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
inline constexpr TW_UINT16 MSG_OPENDS = 0x0401;
inline constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
inline constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
inline constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
inline constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
inline constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
inline constexpr TW_UINT16 MSG_ENDXFER = 0x0701;

// Return codes.
inline constexpr TW_UINT16 TWRC_SUCCESS = 0;
// Says only that the call failed; the reason is a TWCC_ code fetched with DAT_STATUS.
inline constexpr TW_UINT16 TWRC_FAILURE = 1;
inline constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
inline constexpr TW_UINT16 TWRC_CANCEL = 3;
// The source consumed the event passed with MSG_PROCESSEVENT, so the application must not dispatch
// that message itself. TWRC_NOTDSEVENT leaves it to the application.
inline constexpr TW_UINT16 TWRC_DSEVENT = 4;
inline constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
// The success code of an image transfer, so a check for TWRC_SUCCESS alone would take a finished
// transfer for a failure.
inline constexpr TW_UINT16 TWRC_XFERDONE = 6;
inline constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

// Condition codes.
inline constexpr TW_UINT16 TWCC_SUCCESS = 0;
inline constexpr TW_UINT16 TWCC_BUMMER = 1;
inline constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
inline constexpr TW_UINT16 TWCC_NODS = 3;
inline constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
inline constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
inline constexpr TW_UINT16 TWCC_BADCAP = 6;
inline constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
inline constexpr TW_UINT16 TWCC_BADVALUE = 10;
inline constexpr TW_UINT16 TWCC_SEQERROR = 11;
inline constexpr TW_UINT16 TWCC_BADDEST = 12;
inline constexpr TW_UINT16 TWCC_CAPUNSUPPORTED = 13;
inline constexpr TW_UINT16 TWCC_CAPBADOPERATION = 14;
inline constexpr TW_UINT16 TWCC_DENIED = 16;
inline constexpr TW_UINT16 TWCC_PAPERJAM = 20;
inline constexpr TW_UINT16 TWCC_PAPERDOUBLEFEED = 21;
inline constexpr TW_UINT16 TWCC_CHECKDEVICEONLINE = 23;
inline constexpr TW_UINT16 TWCC_NOMEDIA = 29;

// Container types.
inline constexpr TW_UINT16 TWON_ONEVALUE = 5;

// Item types.
inline constexpr TW_UINT16 TWTY_INT8 = 0;
inline constexpr TW_UINT16 TWTY_INT16 = 1;
inline constexpr TW_UINT16 TWTY_INT32 = 2;
inline constexpr TW_UINT16 TWTY_UINT8 = 3;
inline constexpr TW_UINT16 TWTY_UINT16 = 4;
inline constexpr TW_UINT16 TWTY_UINT32 = 5;
inline constexpr TW_UINT16 TWTY_BOOL = 6;
inline constexpr TW_UINT16 TWTY_FIX32 = 7;
inline constexpr TW_UINT16 TWTY_STR255 = 0x000C;

// Capabilities.
inline constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
inline constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
inline constexpr TW_UINT16 CAP_FEEDERLOADED = 0x1003;
inline constexpr TW_UINT16 CAP_AUTOFEED = 0x1007;
inline constexpr TW_UINT16 CAP_INDICATORS = 0x100B;
inline constexpr TW_UINT16 CAP_DUPLEXENABLED = 0x1013;
inline constexpr TW_UINT16 ICAP_AUTOBRIGHT = 0x1100;
// Brightness, contrast and both resolutions are TW_FIX32 values. A resolution of 300 travels as
// item 300, since Whole is the low word, while 0.5 travels as 0x80000000.
inline constexpr TW_UINT16 ICAP_BRIGHTNESS = 0x1101;
inline constexpr TW_UINT16 ICAP_CONTRAST = 0x1103;
inline constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
inline constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;
inline constexpr TW_UINT16 ICAP_AUTOMATICBORDERDETECTION = 0x1150;
inline constexpr TW_UINT16 ICAP_AUTOMATICDESKEW = 0x1151;
inline constexpr TW_UINT16 ICAP_AUTOMATICROTATE = 0x1152;
inline constexpr TW_UINT16 ICAP_JPEGQUALITY = 0x1153;
inline constexpr TW_UINT16 ICAP_AUTOSIZE = 0x1156;

// Pixel types and automatic sizes.
inline constexpr TW_UINT16 TWPT_BW = 0;
inline constexpr TW_UINT16 TWPT_GRAY = 1;
inline constexpr TW_UINT16 TWPT_RGB = 2;
inline constexpr TW_UINT16 TWAS_AUTO = 1;

// What a TW_FIX32 value means, and the value for a number (the fraction rounded).
double Fix32ToDouble(TW_FIX32 value);
// The number must lie between -32768 and just under 32768 to fit Whole.
TW_FIX32 DoubleToFix32(double value);
// A fixed-point item as it travels in TW_ONEVALUE::Item: Whole in the low word.
TW_FIX32 Fix32FromItem(TW_UINT32 item);
TW_UINT32 ItemFromFix32(TW_FIX32 value);
