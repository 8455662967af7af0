// The host's plug-in contract as Veloxa uses it: the value types, the names of
// the thirteen host function tables, the selectors of every operation that is
// called (with its signature), the records of the plug-in protocol and the
// procedure types that cross the boundary. The host application serves exactly
// this; the plug-in calls exactly this.
//
// A host function table is an array of procedure addresses. The operation with
// selector n of a table is entry n of that array, counting from 0; the caller
// casts the entry to the operation's signature below. Each operation's
// signature type is named <Table><Operation>Fn and its selector
// kSel<Table><Operation>.
//
// Calling convention: every procedure is a plain C function of this platform.
// Records keep the documented field order. In a 32-bit build they sit at the
// documented byte offsets (checked below); in a 64-bit build pointers and
// handles take 8 bytes and fields sit at their natural positions.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Value types

typedef std::uint16_t ASAtom;  // atom: a 16-bit number standing for a text
typedef std::uint16_t ASBool;  // boolean: 1 true, 0 false
typedef std::int16_t ASInt16;
typedef std::uint16_t ASUns16;
typedef std::int32_t ASInt32;
typedef std::uint32_t ASUns32;
typedef ASUns32 ASVersion;  // major in the high 16 bits, minor in the low: 0x60000 is 6.0

inline constexpr ASBool kASTrue = 1;
inline constexpr ASBool kASFalse = 0;
inline constexpr ASAtom kASAtomNull = 0xFFFF;  // what the host answers when there is no atom
inline constexpr ASVersion kASVersionUnknown = 0xFFFFFFFFu;

// Annotations and Cos objects: 8-byte values passed and returned by value. Only
// the host looks inside them.
struct PDAnnot {
  ASUns32 a;
  ASUns32 b;
};
struct CosObj {
  ASUns32 a;
  ASUns32 b;
};
static_assert(sizeof(PDAnnot) == 8 && sizeof(CosObj) == 8);

// Opaque host handles.
typedef struct ASExtensionRec* ASExtension;  // the host's handle for one plug-in
typedef struct AVDocRec* AVDoc;              // document view
typedef struct PDDocRec* PDDoc;              // document
typedef struct PDPageRec* PDPage;            // page
typedef struct AVMenubarRec* AVMenubar;
typedef struct AVMenuRec* AVMenu;
typedef struct AVMenuItemRec* AVMenuItem;
typedef struct AVToolBarRec* AVToolBar;
typedef struct AVToolButtonRec* AVToolButton;
typedef struct ASStmRec* ASStm;  // host stream (the data of a Cos stream)
typedef void* AVIcon;            // a button or item icon; the plug-in passes a bitmap handle

// Cos object types, as answered by Cos selector 2.
inline constexpr ASInt32 kCosNull = 0;
inline constexpr ASInt32 kCosInteger = 1;
inline constexpr ASInt32 kCosReal = 2;
inline constexpr ASInt32 kCosBoolean = 3;
inline constexpr ASInt32 kCosName = 4;
inline constexpr ASInt32 kCosString = 5;
inline constexpr ASInt32 kCosDict = 6;
inline constexpr ASInt32 kCosArray = 7;
inline constexpr ASInt32 kCosStream = 8;

// Open mode of Cos selector 32 that gives the data with the stream's filters applied.
inline constexpr ASInt32 kCosStreamOpenDecoded = 2;

// Position of AcroView selector 89 that adds an item after the last one.
inline constexpr ASInt32 kAVMenuPositionLast = 9999;

// ---------------------------------------------------------------------------
// Procedures and callbacks

// An entry of a host function table, and the neutral procedure type that a
// callback carries. Callers cast it to the real signature.
typedef void (*HostProc)(void);
// A host function table: an array of procedure addresses (or null when none).
typedef const HostProc* HostFunctionTable;

// A module procedure wrapped into a host callback by Core selector 8. The host
// calls it with the signature of the procedure that was wrapped.
typedef HostProc ASCallback;

// Procedures the plug-in hands to the host through callbacks.
typedef ASBool (*HandshakeProc)(void);            // export tables, import/register, init, unload
typedef void (*AVExecuteProc)(void* clientData);  // menu item or tool button picked
typedef ASBool (*AVComputeEnabledProc)(void* clientData);

// ---------------------------------------------------------------------------
// The thirteen host function tables

inline constexpr const char* kHostTableCore = "Core";
inline constexpr const char* kHostTableAcroSupport = "AcroSupport";
inline constexpr const char* kHostTableCos = "Cos";
inline constexpr const char* kHostTablePDModel = "PDModel";
inline constexpr const char* kHostTablePDFEditWrite = "PDFEditWrite";
inline constexpr const char* kHostTablePDFEditRead = "PDFEditRead";
inline constexpr const char* kHostTablePDSysFont = "PDSysFont";
inline constexpr const char* kHostTablePagePDEContent = "PagePDEContent";
inline constexpr const char* kHostTableAcroView = "AcroView";
inline constexpr const char* kHostTablePDSWrite = "PDSWrite";
inline constexpr const char* kHostTablePDSRead = "PDSRead";
inline constexpr const char* kHostTableWin = "Win";
inline constexpr const char* kHostTableASExtra = "ASExtra";

// ---------------------------------------------------------------------------
// Core

inline constexpr int kSelCoreAtomFromText = 5;
typedef ASAtom (*CoreAtomFromTextFn)(const char* text);

inline constexpr int kSelCoreCallbackForProc = 8;
typedef ASCallback (*CoreCallbackForProcFn)(ASExtension extension, HostProc proc);

inline constexpr int kSelCoreGetFunctionTable = 10;
typedef HostFunctionTable (*CoreGetFunctionTableFn)(ASAtom name, ASVersion version);  // null: none

// ---------------------------------------------------------------------------
// AcroSupport

inline constexpr int kSelAcroSupportReadStream = 43;
// Reads up to itemCount items of itemSize bytes; fewer than itemCount: end of data.
typedef ASInt32 (*AcroSupportReadStreamFn)(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream);

inline constexpr int kSelAcroSupportCloseStream = 45;
typedef void (*AcroSupportCloseStreamFn)(ASStm stream);

inline constexpr int kSelAcroSupportTableVersion = 103;
typedef ASVersion (*AcroSupportTableVersionFn)(HostFunctionTable table);

// ---------------------------------------------------------------------------
// AcroView

inline constexpr int kSelAcroViewAlertNote = 5;
typedef void (*AcroViewAlertNoteFn)(const char* text);

inline constexpr int kSelAcroViewHostVersion = 7;
typedef void (*AcroViewHostVersionFn)(ASInt16* major, ASInt16* minor);

inline constexpr int kSelAcroViewActiveDocView = 12;
typedef AVDoc (*AcroViewActiveDocViewFn)(void);  // null: no document open

inline constexpr int kSelAcroViewMenubar = 16;
typedef AVMenubar (*AcroViewMenubarFn)(void);

inline constexpr int kSelAcroViewToolBar = 17;
typedef AVToolBar (*AcroViewToolBarFn)(void);

inline constexpr int kSelAcroViewDocOfView = 48;
typedef PDDoc (*AcroViewDocOfViewFn)(AVDoc view);

inline constexpr int kSelAcroViewFindMenu = 71;
typedef AVMenu (*AcroViewFindMenuFn)(AVMenubar menubar, const char* name);  // null: none; release with 80

inline constexpr int kSelAcroViewAddMenu = 77;
typedef void (*AcroViewAddMenuFn)(AVMenubar menubar, AVMenu menu, ASInt32 position);

inline constexpr int kSelAcroViewNewMenu = 78;
typedef AVMenu (*AcroViewNewMenuFn)(const char* title, const char* name, ASExtension owner);  // null: failure

inline constexpr int kSelAcroViewReleaseMenu = 80;
typedef void (*AcroViewReleaseMenuFn)(AVMenu menu);

inline constexpr int kSelAcroViewAddMenuItem = 89;
typedef void (*AcroViewAddMenuItemFn)(AVMenu menu, AVMenuItem item, ASInt32 position);  // 9999: last

inline constexpr int kSelAcroViewNewMenuItem = 90;
typedef AVMenuItem (*AcroViewNewMenuItemFn)(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly,
                                            char shortcut, ASInt16 flags, AVIcon icon,
                                            ASExtension owner);  // null: failure

inline constexpr int kSelAcroViewSetItemExecuteProc = 99;
inline constexpr int kSelAcroViewSetItemComputeEnabledProc = 100;
typedef void (*AcroViewSetItemProcFn)(AVMenuItem item, ASCallback proc, void* clientData);

inline constexpr int kSelAcroViewFindToolButton = 163;
typedef AVToolButton (*AcroViewFindToolButtonFn)(AVToolBar toolbar, ASAtom name);  // null: none

inline constexpr int kSelAcroViewAddToolButton = 165;
typedef void (*AcroViewAddToolButtonFn)(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour);

inline constexpr int kSelAcroViewNewToolButton = 169;
typedef AVToolButton (*AcroViewNewToolButtonFn)(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator);

inline constexpr int kSelAcroViewSetButtonExecuteProc = 175;
inline constexpr int kSelAcroViewSetButtonComputeEnabledProc = 176;
typedef void (*AcroViewSetButtonProcFn)(AVToolButton button, ASCallback proc, void* clientData);

inline constexpr int kSelAcroViewSetButtonHelpText = 214;
typedef void (*AcroViewSetButtonHelpTextFn)(AVToolButton button, const char* text);

// ---------------------------------------------------------------------------
// PDModel

inline constexpr int kSelPDModelAnnotIsValid = 15;
typedef ASBool (*PDModelAnnotIsValidFn)(PDAnnot annot);

inline constexpr int kSelPDModelAnnotSubtype = 16;
typedef ASAtom (*PDModelAnnotSubtypeFn)(PDAnnot annot);

inline constexpr int kSelPDModelAnnotCosObj = 26;
typedef CosObj (*PDModelAnnotCosObjFn)(PDAnnot annot);

inline constexpr int kSelPDModelPageCount = 83;
typedef ASInt32 (*PDModelPageCountFn)(PDDoc doc);

inline constexpr int kSelPDModelAcquirePage = 84;
typedef PDPage (*PDModelAcquirePageFn)(PDDoc doc, ASInt32 index);  // index from 0

inline constexpr int kSelPDModelAnnotByIndex = 152;
typedef PDAnnot (*PDModelAnnotByIndexFn)(PDPage page, ASInt32 index);  // index from 0

inline constexpr int kSelPDModelAnnotCount = 157;
typedef ASInt32 (*PDModelAnnotCountFn)(PDPage page);

// Our own addition (not a documented selector): hands back a page acquired with
// selector 84 once its annotations have been scanned.
inline constexpr int kSelPDModelReleasePage = 200;
typedef void (*PDModelReleasePageFn)(PDPage page);

// ---------------------------------------------------------------------------
// Cos

inline constexpr int kSelCosObjType = 2;
typedef ASInt32 (*CosObjTypeFn)(CosObj obj);  // kCosNull ... kCosStream

inline constexpr int kSelCosNameAtom = 19;
typedef ASAtom (*CosNameAtomFn)(CosObj name);

// Given a stream, answers from the stream's dictionary. A missing key gives an
// object of type kCosNull.
inline constexpr int kSelCosDictGet = 21;
typedef CosObj (*CosDictGetFn)(CosObj dictOrStream, ASAtom key);

inline constexpr int kSelCosStreamOpen = 32;
typedef ASStm (*CosStreamOpenFn)(CosObj stream, ASInt32 mode);  // null: the data cannot be read

// Our own additions (not documented selectors): arrays.
inline constexpr int kSelCosArrayLength = 200;
typedef ASInt32 (*CosArrayLengthFn)(CosObj array);  // 0 for anything that is not an array

inline constexpr int kSelCosArrayGet = 201;
typedef CosObj (*CosArrayGetFn)(CosObj array, ASInt32 index);  // kCosNull object when out of range

// ---------------------------------------------------------------------------
// The plug-in protocol: entry, set-up and handshake

inline constexpr ASUns32 kHandshakeVersion = 0x20000;  // 2.0, the only version the plug-in answers

// Platform data given to the entry: two words; the second is the module's instance handle.
struct HostPlatformData {
  void* reserved;        // 32-bit build: bytes 0-3, not used
  void* moduleInstance;  // 32-bit build: bytes 4-7 (a HINSTANCE)
};

struct HandshakeRecord;
struct SetupRecord;

// Set-up procedure that the entry answers.
typedef ASBool (*SetupProc)(ASUns32 handshakeVersion, SetupRecord* record);
// Handshake procedure that the set-up procedure writes into the set-up record (wrapped by Core 8).
typedef ASBool (*HandshakeAnswerProc)(ASUns32 handshakeVersion, HandshakeRecord* record);

// The exported entry, by name "PlugInMain".
inline constexpr const char* kPlugInEntryName = "PlugInMain";
typedef ASBool (*PlugInMainFn)(ASUns32 hostHandshakeVersion, ASUns32* handshakeVersion, SetupProc* setup,
                               HostPlatformData* platformData);

// Set-up record. 32-bit offsets: 0-3 version, 4-7 extension, 8-11 Core table,
// 12-15 handshake callback. 64-bit: 0-3 version (4 bytes padding), 8-15, 16-23, 24-31.
struct SetupRecord {
  ASUns32 handshakeVersion;      // must be kHandshakeVersion
  ASExtension extension;         // kept as the plug-in's extension handle
  HostFunctionTable coreTable;   // the Core table, version 2.0
  ASCallback handshakeCallback;  // written by the plug-in: HandshakeAnswerProc wrapped by Core 8
};

// Handshake record. 32-bit offsets: 0-3 and 4-5 host's, 6-7 extension name,
// 8-11, 12-15, 16-19, 20-23 the four callbacks. 64-bit: 0-3, 4-5, 6-7 the same,
// callbacks at 8-15, 16-23, 24-31, 32-39.
struct HandshakeRecord {
  ASUns32 hostReserved0;    // the host's own; the plug-in neither reads nor writes it
  ASAtom hostReserved4;     // the host's own
  ASAtom extensionName;     // written: atom of the plug-in's extension name
  ASCallback exportTables;  // written: HandshakeProc callbacks wrapped by Core 8
  ASCallback importReplaceAndRegister;
  ASCallback init;
  ASCallback unload;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(HostPlatformData) == 8 && offsetof(HostPlatformData, moduleInstance) == 4);
static_assert(offsetof(SetupRecord, extension) == 4 && offsetof(SetupRecord, coreTable) == 8 &&
              offsetof(SetupRecord, handshakeCallback) == 12);
static_assert(offsetof(HandshakeRecord, extensionName) == 6 && offsetof(HandshakeRecord, exportTables) == 8 &&
              offsetof(HandshakeRecord, importReplaceAndRegister) == 12 && offsetof(HandshakeRecord, init) == 16 &&
              offsetof(HandshakeRecord, unload) == 20);
#else
static_assert(offsetof(SetupRecord, extension) == 8 && offsetof(SetupRecord, coreTable) == 16 &&
              offsetof(SetupRecord, handshakeCallback) == 24);
static_assert(offsetof(HandshakeRecord, extensionName) == 6 && offsetof(HandshakeRecord, exportTables) == 8 &&
              offsetof(HandshakeRecord, importReplaceAndRegister) == 16 && offsetof(HandshakeRecord, init) == 24 &&
              offsetof(HandshakeRecord, unload) == 32);
#endif
