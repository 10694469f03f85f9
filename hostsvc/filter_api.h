// The host's side of the filter plug-in interface: the binary records, suites and procedure
// tables that a host hands to a filter module, as 32-bit Windows lays them out.
//
// Only the host allocates these records; the module reads and writes fields in place and never
// copies a record whole. Every procedure uses the C calling convention and takes no context
// argument. A bool8 result is defined only in its low 8 bits and an err16 result only in its low
// 16 bits, so both are declared at that width. Member alignment is the platform default (at most
// 4 on 32-bit Windows); the static_asserts below pin the 32-bit offsets.
//
// The same header compiles natively (64-bit Linux) so that code which speaks through these
// records can be tested there against a fake host; the layouts then follow the native pointer
// size and only the 32-bit build checks the offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define PS_CALL __cdecl
#else
#define PS_CALL
#endif

namespace ps {

using Bool8 = std::uint8_t;
using Err16 = std::int16_t;
using Err32 = std::int32_t;
using Fixed = std::int32_t;  // signed 16.16, 1.0 = 0x00010000
using Code = std::uint32_t;  // four characters, the first in the top byte
struct HandleBlock;
using Handle = HandleBlock*;  // host memory handle
using Token = void*;          // opaque descriptor reader or writer

constexpr Code MakeCode(const char (&text)[5]) {
  return (Code(std::uint8_t(text[0])) << 24) | (Code(std::uint8_t(text[1])) << 16) |
         (Code(std::uint8_t(text[2])) << 8) | Code(std::uint8_t(text[3]));
}

constexpr Fixed kFixedOne = 0x00010000;

// Selectors of the entry point.
enum Selector : std::int16_t {
  kSelectorAbout = 0,
  kSelectorParameters = 1,
  kSelectorPrepare = 2,
  kSelectorStart = 3,
  kSelectorContinue = 4,
  kSelectorFinish = 5,
};

// Status values the host understands.
constexpr Err16 kNoErr = 0;
constexpr Err16 kBadParameters = -50;
constexpr Err16 kOutOfMemory = -108;
constexpr Err16 kUserCanceled = -128;
constexpr Err16 kFilterBadParameters = -30100;
constexpr Err16 kFilterBadMode = -30101;
constexpr Err16 kHostLacksService = -30900;
constexpr Err16 kErrorStringReported = -30904;
constexpr Err32 kSuiteNotFound = 0x53214664;  // "S!Fd"

// Image modes.
enum ImageMode : std::int16_t {
  kModeBitmap = 0,
  kModeGrayScale = 1,
  kModeIndexed = 2,
  kModeRGB = 3,
  kModeCMYK = 4,
  kModeHSL = 5,
  kModeHSB = 6,
  kModeMultichannel = 7,
  kModeDuotone = 8,
  kModeLab = 9,
  kModeGray16 = 10,
  kModeRGB48 = 11,
  kModeLab48 = 12,
  kModeCMYK64 = 13,
  kModeDeepMultichannel = 14,
  kModeDuotone16 = 15,
  kModeRGB96 = 16,
  kModeGray32 = 17,
};

struct Point {
  std::int16_t v, h;  // row (height) first
};
struct Rect {
  std::int16_t top, left, bottom, right;  // bottom and right exclusive
};
struct Rect32 {
  std::int32_t top, left, bottom, right;
};
struct RGB16 {
  std::uint16_t red, green, blue;
};

// --- Suites: plain procedure tables, no version or count words ---------------------------

struct BasicSuite {
  Err32(PS_CALL* AcquireSuite)(const char* name, std::int32_t version, const void** suite);
  Err32(PS_CALL* ReleaseSuite)(const char* name, std::int32_t version);
  Bool8(PS_CALL* IsEqual)(const char* token1, const char* token2);
  Err32(PS_CALL* AllocateBlock)(std::uint32_t size, void** block);
  Err32(PS_CALL* FreeBlock)(void* block);
  Err32(PS_CALL* ReallocateBlock)(void* block, std::uint32_t newSize, void** newBlock);
  Err32(PS_CALL* Undefined)();
};

constexpr const char* kBufferSuiteName = "Photoshop Buffer Suite for Plug-ins";
constexpr std::int32_t kBufferSuiteVersion = 1;
constexpr const char* kHandleSuiteName = "Photoshop Handle Suite for Plug-ins";
constexpr std::int32_t kHandleSuiteVersion = 2;

struct BufferSuite {
  // wantedSize may be null and may be overwritten with the size granted.
  void*(PS_CALL* New)(std::uint32_t* wantedSize, std::uint32_t minimumSize);
  // Takes a pointer to the buffer pointer; some hosts clear it, others leave it.
  void(PS_CALL* Dispose)(void** buffer);
  std::uint32_t(PS_CALL* GetSize)(void* buffer);
  std::uint32_t(PS_CALL* GetSpace)();
};

struct HandleSuite {
  Handle(PS_CALL* New)(std::int32_t size);
  void(PS_CALL* Dispose)(Handle handle);
  void(PS_CALL* DisposeRegular)(Handle handle);
  void(PS_CALL* SetLock)(Handle handle, Bool8 lock, void** address, Bool8* oldLock);
  std::int32_t(PS_CALL* GetSize)(Handle handle);
  Err16(PS_CALL* SetSize)(Handle handle, std::int32_t size);
  void(PS_CALL* RecoverSpace)(std::int32_t size);
};

// --- Handle procedures of the filter record (order differs from the handle suite) -----------

struct HandleProcs {
  std::int16_t version;  // 1
  std::int16_t count;    // 8
  Handle(PS_CALL* New)(std::int32_t size);
  void(PS_CALL* Dispose)(Handle handle);
  std::int32_t(PS_CALL* GetSize)(Handle handle);
  Err16(PS_CALL* SetSize)(Handle handle, std::int32_t size);
  void*(PS_CALL* Lock)(Handle handle, Bool8 moveHigh);
  void(PS_CALL* Unlock)(Handle handle);
  void(PS_CALL* RecoverSpace)(std::int32_t size);
  void(PS_CALL* DisposeRegular)(Handle handle);
};
constexpr std::int16_t kHandleProcsVersion = 1;
constexpr std::int16_t kHandleProcsCount = 8;

// --- Scripting descriptors ---------------------------------------------------------------------

// Value types a descriptor carries.
constexpr Code kTypeInteger = MakeCode("long");
constexpr Code kTypeFloat = MakeCode("doub");
constexpr Code kTypeBoolean = MakeCode("bool");
constexpr Code kTypeUnitFloat = MakeCode("UntF");
constexpr Code kTypeText = MakeCode("TEXT");
constexpr Code kTypeEnumerated = MakeCode("enum");
constexpr Code kTypeNull = MakeCode("null");

// Each get procedure reads the value of the key that GetKey delivered last. Doubles travel by
// pointer in both directions; a boolean is one byte.
struct ReadDescriptorProcs {
  std::int16_t version;                                     // 0
  std::int16_t count;                                       // 18
  Token(PS_CALL* Open)(Handle descriptor, Code* keyArray);  // the host writes into keyArray
  Err16(PS_CALL* Close)(Token token);
  Bool8(PS_CALL* GetKey)(Token token, Code* key, Code* type, std::int32_t* flags);
  Err16(PS_CALL* GetInteger)(Token token, std::int32_t* value);
  Err16(PS_CALL* GetFloat)(Token token, double* value);
  Err16(PS_CALL* GetUnitFloat)(Token token, Code* unit, double* value);
  Err16(PS_CALL* GetBoolean)(Token token, Bool8* value);
  Err16(PS_CALL* GetText)(Token token, Handle* value);
  Err16(PS_CALL* GetAlias)(Token token, Handle* value);
  Err16(PS_CALL* GetEnumerated)(Token token, Code* value);
  Err16(PS_CALL* GetClass)(Token token, Code* value);
  Err16(PS_CALL* GetSimpleReference)(Token token, void* reference);
  Err16(PS_CALL* GetObjectValue)(Token token, Code* type, Handle* value);  // "GetObject" is a Windows macro
  Err16(PS_CALL* GetCount)(Token token, std::uint32_t* value);
  Err16(PS_CALL* GetString)(Token token, std::uint8_t* pascal256);
  Err16(PS_CALL* GetPinnedInteger)(Token token, std::int32_t min, std::int32_t max, std::int32_t* value);
  Err16(PS_CALL* GetPinnedFloat)(Token token, const double* min, const double* max, double* value);
  Err16(PS_CALL* GetPinnedUnitFloat)(Token token, const double* min, const double* max, Code* unit,
                                     double* value);
};
constexpr std::int16_t kReadDescriptorProcsVersion = 0;
constexpr std::int16_t kReadDescriptorProcsCount = 18;

struct WriteDescriptorProcs {
  std::int16_t version;  // 0
  std::int16_t count;    // 16
  Token(PS_CALL* Open)();
  Err16(PS_CALL* Close)(Token token, Handle* newDescriptor);
  Err16(PS_CALL* PutInteger)(Token token, Code key, std::int32_t value);
  Err16(PS_CALL* PutFloat)(Token token, Code key, const double* value);
  Err16(PS_CALL* PutUnitFloat)(Token token, Code key, Code unit, const double* value);
  Err16(PS_CALL* PutBoolean)(Token token, Code key, Bool8 value);
  Err16(PS_CALL* PutText)(Token token, Code key, Handle value);
  Err16(PS_CALL* PutAlias)(Token token, Code key, Handle value);
  Err16(PS_CALL* PutEnumerated)(Token token, Code key, Code type, Code value);
  Err16(PS_CALL* PutClass)(Token token, Code key, Code value);
  Err16(PS_CALL* PutSimpleReference)(Token token, Code key, const void* reference);
  Err16(PS_CALL* PutObject)(Token token, Code key, Code type, Handle value);
  Err16(PS_CALL* PutCount)(Token token, Code key, std::uint32_t value);
  Err16(PS_CALL* PutString)(Token token, Code key, const std::uint8_t* pascal);
  Err16(PS_CALL* PutScopedClass)(Token token, Code key, Code value);
  Err16(PS_CALL* PutScopedObject)(Token token, Code key, Code type, Handle value);
};
constexpr std::int16_t kWriteDescriptorProcsVersion = 0;
constexpr std::int16_t kWriteDescriptorProcsCount = 16;

enum PlayInfo : std::int16_t { kPlayDontDisplay = 0, kPlayDisplay = 1, kPlaySilent = 2 };
enum RecordInfo : std::int16_t {
  kRecordDialogOptional = 0,
  kRecordDialogRequired = 1,
  kRecordDialogNone = 2
};

struct DescriptorParameters {
  std::int16_t version;  // 0
  std::int16_t playInfo;
  std::int16_t recordInfo;
  Handle descriptor;  // may be null; contents private to the host
  WriteDescriptorProcs* writeProcs;
  ReadDescriptorProcs* readProcs;
};

// --- Colour services ---------------------------------------------------------------------------

enum ColorSelector : std::int16_t {
  kChooseColor = 0,
  kConvertColor = 1,
  kSamplePoint = 2,
  kGetSpecialColor = 3,
};
enum ColorSpace : std::int16_t {
  kSpaceRGB = 0,
  kSpaceHSB = 1,
  kSpaceCMYK = 2,
  kSpaceLab = 3,
  kSpaceGray = 4,
  kSpaceHSL = 5,
  kSpaceXYZ = 6,
  kSpaceChosen = -1,
};

struct ColorServicesInfo {
  std::int32_t infoSize;  // 36
  std::int16_t selector;
  std::int16_t sourceSpace;
  std::int16_t resultSpace;
  Bool8 resultGamutInfoValid;
  Bool8 resultInGamut;
  void* reservedSourceSpaceInfo;
  void* reservedResultSpaceInfo;
  std::int16_t colorComponents[4];  // RGB 0..255; gray uses the first only
  void* reserved;
  void* selectorParameter;  // prompt pstring, sample point, or special colour id
};

// --- Pixel maps for displayPixels --------------------------------------------------------------

struct PixelMask {
  PixelMask* next;
  void* maskData;
  std::int32_t rowBytes;
  std::int32_t colBytes;
  std::int32_t maskDescription;  // 0 = plain
};

struct PixelMap {
  std::int32_t version;  // 1 for this form
  Rect32 bounds;
  std::int32_t imageMode;
  std::int32_t rowBytes;
  std::int32_t colBytes;
  std::int32_t planeBytes;
  void* baseAddr;  // red first
  PixelMask* mat;
  PixelMask* masks;
  std::int32_t maskPhaseRow;
  std::int32_t maskPhaseCol;
};

// --- Procedures of the filter record -----------------------------------------------------------

using AbortProc = Bool8(PS_CALL*)();
using ProgressProc = void(PS_CALL*)(std::int32_t done, std::int32_t total);
using AdvanceStateProc = Err16(PS_CALL*)();
using ColorServicesProc = Err16(PS_CALL*)(ColorServicesInfo* info);
using DisplayPixelsProc = Err16(PS_CALL*)(const PixelMap* source, const Rect32* srcRect, std::int32_t dstRow,
                                          std::int32_t dstCol, void* deviceContext);
using HostProc = void(PS_CALL*)(std::int16_t selector, void* data);
using ProcessEventProc = void(PS_CALL*)(void* event);

struct PlatformData {
  void* hwnd;  // the host's owner window; may be null
};

struct AboutRecord {
  PlatformData* platformData;
  BasicSuite* sSPBasic;  // may be null
  void* plugInRef;
  std::uint8_t reserved[244];
};

// The filter record as current hosts allocate it (0x1e8 bytes). Older hosts allocate 0x1c4 bytes
// and reserve everything from hasImageScrap on, so the module reads nothing past
// canUseICCProfiles.
struct FilterRecord {
  std::int32_t serialNumber;
  AbortProc abortProc;
  ProgressProc progressProc;
  Handle parameters;
  Point imageSize;
  std::int16_t planes;
  Rect filterRect;
  RGB16 background;
  RGB16 foreground;
  std::int32_t maxSpace;
  std::int32_t bufferSpace;
  Rect inRect;
  std::int16_t inLoPlane;
  std::int16_t inHiPlane;  // inclusive
  Rect outRect;
  std::int16_t outLoPlane;
  std::int16_t outHiPlane;  // inclusive
  void* inData;
  std::int32_t inRowBytes;
  void* outData;
  std::int32_t outRowBytes;
  Bool8 isFloating;
  Bool8 haveMask;
  Bool8 autoMask;
  Rect maskRect;
  void* maskData;
  std::int32_t maskRowBytes;
  std::uint8_t backColor[4];
  std::uint8_t foreColor[4];
  Code hostSig;
  HostProc hostProc;
  std::int16_t imageMode;
  Fixed imageHRes;
  Fixed imageVRes;
  Point floatCoord;
  Point wholeSize;
  Fixed monitor[10];
  PlatformData* platformData;
  void* bufferProcs;  // an older table, not the buffer suite
  void* resourceProcs;
  ProcessEventProc processEvent;
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;
  Bool8 supportsDummyChannels;
  Bool8 supportsAlternateLayouts;
  std::int16_t wantLayout;
  std::int16_t filterCase;
  std::int16_t dummyPlaneValue;
  void* premiereHook;
  AdvanceStateProc advanceState;
  Bool8 supportsAbsolute;
  Bool8 wantsAbsolute;
  void* getPropertyObsolete;
  Bool8 cannotUndo;
  Bool8 supportsPadding;
  std::int16_t inputPadding;  // 0..255 fill, -1 repeat the edge, -2 undefined, -3 error
  std::int16_t outputPadding;
  std::int16_t maskPadding;
  std::uint8_t samplingSupport;  // 0 none, 1 whole-number rates, 2 fractional rates
  std::uint8_t reservedByte;
  Fixed inputRate;
  Fixed maskRate;
  ColorServicesProc colorServices;
  std::int16_t inLayerPlanes;
  std::int16_t inTransparencyMask;
  std::int16_t inLayerMasks;
  std::int16_t inInvertedLayerMasks;
  std::int16_t inNonLayerPlanes;
  std::int16_t outLayerPlanes;
  std::int16_t outTransparencyMask;
  std::int16_t outLayerMasks;
  std::int16_t outInvertedLayerMasks;
  std::int16_t outNonLayerPlanes;
  std::int16_t absLayerPlanes;
  std::int16_t absTransparencyMask;
  std::int16_t absLayerMasks;
  std::int16_t absInvertedLayerMasks;
  std::int16_t absNonLayerPlanes;
  std::int16_t inPreDummyPlanes;
  std::int16_t inPostDummyPlanes;
  std::int16_t outPreDummyPlanes;
  std::int16_t outPostDummyPlanes;
  std::int32_t inColumnBytes;
  std::int32_t inPlaneBytes;
  std::int32_t outColumnBytes;
  std::int32_t outPlaneBytes;
  void* imageServicesProcs;
  void* propertyProcs;
  std::int16_t inTileHeight;
  std::int16_t inTileWidth;
  Point inTileOrigin;
  std::int16_t absTileHeight;
  std::int16_t absTileWidth;
  Point absTileOrigin;
  std::int16_t outTileHeight;
  std::int16_t outTileWidth;
  Point outTileOrigin;
  std::int16_t maskTileHeight;
  std::int16_t maskTileWidth;
  Point maskTileOrigin;
  DescriptorParameters* descriptorParameters;  // may be null
  std::uint8_t* errorString;                   // 256-byte pstring buffer; may be null
  void* channelPortProcs;
  void* documentInfo;
  BasicSuite* sSPBasic;  // may be null
  void* plugInRef;
  std::int32_t depth;  // bits per channel
  Handle iCCprofileData;
  std::int32_t iCCprofileSize;
  std::int32_t canUseICCProfiles;  // the older record's last field
  std::int32_t hasImageScrap;
  void* bigDocumentData;
  void* input3DScene;
  void* output3DScene;
  Bool8 createNewLayer;
  Handle iCCWorkingProfileData;
  std::int32_t iCCWorkingProfileSize;
  std::int64_t bufferSpace64;
  std::int64_t maxSpace64;
  std::uint8_t reserved[48];
};

#if defined(_WIN32) && !defined(_WIN64)
#define PS_OFFSET(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "::" #field)
PS_OFFSET(FilterRecord, abortProc, 0x004);
PS_OFFSET(FilterRecord, parameters, 0x00c);
PS_OFFSET(FilterRecord, imageSize, 0x010);
PS_OFFSET(FilterRecord, planes, 0x014);
PS_OFFSET(FilterRecord, filterRect, 0x016);
PS_OFFSET(FilterRecord, background, 0x01e);
PS_OFFSET(FilterRecord, foreground, 0x024);
PS_OFFSET(FilterRecord, maxSpace, 0x02c);
PS_OFFSET(FilterRecord, bufferSpace, 0x030);
PS_OFFSET(FilterRecord, inRect, 0x034);
PS_OFFSET(FilterRecord, inHiPlane, 0x03e);
PS_OFFSET(FilterRecord, outRect, 0x040);
PS_OFFSET(FilterRecord, outHiPlane, 0x04a);
PS_OFFSET(FilterRecord, inData, 0x04c);
PS_OFFSET(FilterRecord, outRowBytes, 0x058);
PS_OFFSET(FilterRecord, isFloating, 0x05c);
PS_OFFSET(FilterRecord, autoMask, 0x05e);
PS_OFFSET(FilterRecord, maskRect, 0x060);
PS_OFFSET(FilterRecord, maskData, 0x068);
PS_OFFSET(FilterRecord, maskRowBytes, 0x06c);
PS_OFFSET(FilterRecord, backColor, 0x070);
PS_OFFSET(FilterRecord, hostSig, 0x078);
PS_OFFSET(FilterRecord, imageMode, 0x080);
PS_OFFSET(FilterRecord, imageHRes, 0x084);
PS_OFFSET(FilterRecord, floatCoord, 0x08c);
PS_OFFSET(FilterRecord, wholeSize, 0x090);
PS_OFFSET(FilterRecord, monitor, 0x094);
PS_OFFSET(FilterRecord, platformData, 0x0bc);
PS_OFFSET(FilterRecord, displayPixels, 0x0cc);
PS_OFFSET(FilterRecord, handleProcs, 0x0d0);
PS_OFFSET(FilterRecord, wantLayout, 0x0d6);
PS_OFFSET(FilterRecord, filterCase, 0x0d8);
PS_OFFSET(FilterRecord, advanceState, 0x0e0);
PS_OFFSET(FilterRecord, wantsAbsolute, 0x0e5);
PS_OFFSET(FilterRecord, cannotUndo, 0x0ec);
PS_OFFSET(FilterRecord, inputPadding, 0x0ee);
PS_OFFSET(FilterRecord, maskPadding, 0x0f2);
PS_OFFSET(FilterRecord, samplingSupport, 0x0f4);
PS_OFFSET(FilterRecord, inputRate, 0x0f8);
PS_OFFSET(FilterRecord, maskRate, 0x0fc);
PS_OFFSET(FilterRecord, colorServices, 0x100);
PS_OFFSET(FilterRecord, inLayerPlanes, 0x104);
PS_OFFSET(FilterRecord, inNonLayerPlanes, 0x10c);
PS_OFFSET(FilterRecord, outNonLayerPlanes, 0x116);
PS_OFFSET(FilterRecord, outPostDummyPlanes, 0x128);
PS_OFFSET(FilterRecord, inColumnBytes, 0x12c);
PS_OFFSET(FilterRecord, outPlaneBytes, 0x138);
PS_OFFSET(FilterRecord, imageServicesProcs, 0x13c);
PS_OFFSET(FilterRecord, inTileHeight, 0x144);
PS_OFFSET(FilterRecord, maskTileOrigin, 0x160);
PS_OFFSET(FilterRecord, descriptorParameters, 0x164);
PS_OFFSET(FilterRecord, errorString, 0x168);
PS_OFFSET(FilterRecord, sSPBasic, 0x174);
PS_OFFSET(FilterRecord, depth, 0x17c);
PS_OFFSET(FilterRecord, canUseICCProfiles, 0x188);
PS_OFFSET(FilterRecord, hasImageScrap, 0x18c);
PS_OFFSET(FilterRecord, createNewLayer, 0x19c);
PS_OFFSET(FilterRecord, iCCWorkingProfileData, 0x1a0);
PS_OFFSET(FilterRecord, bufferSpace64, 0x1a8);
PS_OFFSET(FilterRecord, maxSpace64, 0x1b0);
PS_OFFSET(FilterRecord, reserved, 0x1b8);
static_assert(sizeof(FilterRecord) == 0x1e8);
static_assert(sizeof(AboutRecord) == 256);
static_assert(sizeof(BasicSuite) == 28);
static_assert(sizeof(BufferSuite) == 16);
static_assert(sizeof(HandleSuite) == 28);
static_assert(sizeof(HandleProcs) == 36);
static_assert(sizeof(DescriptorParameters) == 20);
PS_OFFSET(DescriptorParameters, descriptor, 0x08);
PS_OFFSET(DescriptorParameters, readProcs, 0x10);
static_assert(sizeof(ReadDescriptorProcs) == 76);
PS_OFFSET(ReadDescriptorProcs, GetKey, 0x0c);
PS_OFFSET(ReadDescriptorProcs, GetPinnedUnitFloat, 0x48);
static_assert(sizeof(WriteDescriptorProcs) == 68);
PS_OFFSET(WriteDescriptorProcs, PutBoolean, 0x18);
PS_OFFSET(WriteDescriptorProcs, PutScopedObject, 0x40);
static_assert(sizeof(ColorServicesInfo) == 36);
PS_OFFSET(ColorServicesInfo, colorComponents, 0x14);
PS_OFFSET(ColorServicesInfo, selectorParameter, 0x20);
static_assert(sizeof(PixelMap) == 56);
PS_OFFSET(PixelMap, baseAddr, 0x24);
PS_OFFSET(PixelMap, maskPhaseCol, 0x34);
static_assert(sizeof(PixelMask) == 20);
#undef PS_OFFSET
#endif

}  // namespace ps
