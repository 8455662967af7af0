#include "host/host_interface.h"

#include "host/host_tables.h"

namespace {

// The procedure at `selector` of the table in `slot`, as the operation's type, or null.
template <typename Fn>
Fn Entry(const HostTableSlot& slot, int selector) {
  if (slot.table == nullptr) return nullptr;
  return reinterpret_cast<Fn>(slot.table[selector]);
}

// Calls the operation, or answers `empty` when the host serves none.
template <typename Fn, typename R, typename... Args>
R Call(const HostTableSlot& slot, int selector, R empty, Args... args) {
  Fn fn = Entry<Fn>(slot, selector);
  return fn != nullptr ? fn(args...) : empty;
}

template <typename Fn, typename... Args>
void CallVoid(const HostTableSlot& slot, int selector, Args... args) {
  Fn fn = Entry<Fn>(slot, selector);
  if (fn != nullptr) fn(args...);
}

const CosObj kNullCosObj = {0, 0};
const PDAnnot kNullAnnot = {0, 0};

}  // namespace

// Core

ASAtom HostAtomFromText(const char* text) {
  return Call<CoreAtomFromTextFn>(HostTablePointers.core, kSelCoreAtomFromText, kASAtomNull, text);
}

ASCallback HostCallbackForProc(ASExtension extension, HostProc proc) {
  return Call<CoreCallbackForProcFn>(HostTablePointers.core, kSelCoreCallbackForProc, ASCallback{nullptr}, extension,
                                     proc);
}

HostFunctionTable HostGetFunctionTable(ASAtom name, ASVersion version) {
  return Call<CoreGetFunctionTableFn>(HostTablePointers.core, kSelCoreGetFunctionTable, HostFunctionTable{nullptr},
                                      name, version);
}

// AcroSupport

ASInt32 HostReadStream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream) {
  return Call<AcroSupportReadStreamFn>(HostTablePointers.acroSupport, kSelAcroSupportReadStream, ASInt32{0}, buffer,
                                       itemSize, itemCount, stream);
}

void HostCloseStream(ASStm stream) {
  CallVoid<AcroSupportCloseStreamFn>(HostTablePointers.acroSupport, kSelAcroSupportCloseStream, stream);
}

ASVersion HostTableVersion(HostFunctionTable table) {
  return Call<AcroSupportTableVersionFn>(HostTablePointers.acroSupport, kSelAcroSupportTableVersion, ASVersion{0},
                                         table);
}

// AcroView

void HostAlertNote(const char* text) {
  CallVoid<AcroViewAlertNoteFn>(HostTablePointers.acroView, kSelAcroViewAlertNote, text);
}

void HostGetVersion(ASInt16* major, ASInt16* minor) {
  CallVoid<AcroViewHostVersionFn>(HostTablePointers.acroView, kSelAcroViewHostVersion, major, minor);
}

AVDoc HostActiveDocView() {
  return Call<AcroViewActiveDocViewFn>(HostTablePointers.acroView, kSelAcroViewActiveDocView, AVDoc{nullptr});
}

AVMenubar HostGetMenubar() {
  return Call<AcroViewMenubarFn>(HostTablePointers.acroView, kSelAcroViewMenubar, AVMenubar{nullptr});
}

AVToolBar HostGetToolBar() {
  return Call<AcroViewToolBarFn>(HostTablePointers.acroView, kSelAcroViewToolBar, AVToolBar{nullptr});
}

PDDoc HostDocOfView(AVDoc view) {
  return Call<AcroViewDocOfViewFn>(HostTablePointers.acroView, kSelAcroViewDocOfView, PDDoc{nullptr}, view);
}

AVMenu HostFindMenu(AVMenubar menubar, const char* name) {
  return Call<AcroViewFindMenuFn>(HostTablePointers.acroView, kSelAcroViewFindMenu, AVMenu{nullptr}, menubar, name);
}

void HostAddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  CallVoid<AcroViewAddMenuFn>(HostTablePointers.acroView, kSelAcroViewAddMenu, menubar, menu, position);
}

AVMenu HostNewMenu(const char* title, const char* name, ASExtension owner) {
  return Call<AcroViewNewMenuFn>(HostTablePointers.acroView, kSelAcroViewNewMenu, AVMenu{nullptr}, title, name, owner);
}

void HostReleaseMenu(AVMenu menu) {
  CallVoid<AcroViewReleaseMenuFn>(HostTablePointers.acroView, kSelAcroViewReleaseMenu, menu);
}

void HostAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
  CallVoid<AcroViewAddMenuItemFn>(HostTablePointers.acroView, kSelAcroViewAddMenuItem, menu, item, position);
}

AVMenuItem HostNewMenuItem(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                           ASInt16 flags, AVIcon icon, ASExtension owner) {
  return Call<AcroViewNewMenuItemFn>(HostTablePointers.acroView, kSelAcroViewNewMenuItem, AVMenuItem{nullptr}, title,
                                     name, submenu, longMenusOnly, shortcut, flags, icon, owner);
}

void HostSetItemExecuteProc(AVMenuItem item, ASCallback proc, void* clientData) {
  CallVoid<AcroViewSetItemProcFn>(HostTablePointers.acroView, kSelAcroViewSetItemExecuteProc, item, proc, clientData);
}

void HostSetItemComputeEnabledProc(AVMenuItem item, ASCallback proc, void* clientData) {
  CallVoid<AcroViewSetItemProcFn>(HostTablePointers.acroView, kSelAcroViewSetItemComputeEnabledProc, item, proc,
                                  clientData);
}

AVToolButton HostFindToolButton(AVToolBar toolbar, ASAtom name) {
  return Call<AcroViewFindToolButtonFn>(HostTablePointers.acroView, kSelAcroViewFindToolButton, AVToolButton{nullptr},
                                        toolbar, name);
}

void HostAddToolButton(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  CallVoid<AcroViewAddToolButtonFn>(HostTablePointers.acroView, kSelAcroViewAddToolButton, toolbar, button, before,
                                    neighbour);
}

AVToolButton HostNewToolButton(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  return Call<AcroViewNewToolButtonFn>(HostTablePointers.acroView, kSelAcroViewNewToolButton, AVToolButton{nullptr},
                                       name, icon, longOnly, separator);
}

void HostSetButtonExecuteProc(AVToolButton button, ASCallback proc, void* clientData) {
  CallVoid<AcroViewSetButtonProcFn>(HostTablePointers.acroView, kSelAcroViewSetButtonExecuteProc, button, proc,
                                    clientData);
}

void HostSetButtonComputeEnabledProc(AVToolButton button, ASCallback proc, void* clientData) {
  CallVoid<AcroViewSetButtonProcFn>(HostTablePointers.acroView, kSelAcroViewSetButtonComputeEnabledProc, button, proc,
                                    clientData);
}

void HostSetButtonHelpText(AVToolButton button, const char* text) {
  CallVoid<AcroViewSetButtonHelpTextFn>(HostTablePointers.acroView, kSelAcroViewSetButtonHelpText, button, text);
}

// PDModel

ASBool HostAnnotIsValid(PDAnnot annot) {
  return Call<PDModelAnnotIsValidFn>(HostTablePointers.pdModel, kSelPDModelAnnotIsValid, kASFalse, annot);
}

ASAtom HostAnnotSubtype(PDAnnot annot) {
  return Call<PDModelAnnotSubtypeFn>(HostTablePointers.pdModel, kSelPDModelAnnotSubtype, kASAtomNull, annot);
}

CosObj HostAnnotCosObj(PDAnnot annot) {
  return Call<PDModelAnnotCosObjFn>(HostTablePointers.pdModel, kSelPDModelAnnotCosObj, kNullCosObj, annot);
}

ASInt32 HostPageCount(PDDoc doc) {
  return Call<PDModelPageCountFn>(HostTablePointers.pdModel, kSelPDModelPageCount, ASInt32{0}, doc);
}

PDPage HostAcquirePage(PDDoc doc, ASInt32 index) {
  return Call<PDModelAcquirePageFn>(HostTablePointers.pdModel, kSelPDModelAcquirePage, PDPage{nullptr}, doc, index);
}

void HostReleasePage(PDPage page) {
  CallVoid<PDModelReleasePageFn>(HostTablePointers.pdModel, kSelPDModelReleasePage, page);
}

PDAnnot HostAnnotByIndex(PDPage page, ASInt32 index) {
  return Call<PDModelAnnotByIndexFn>(HostTablePointers.pdModel, kSelPDModelAnnotByIndex, kNullAnnot, page, index);
}

ASInt32 HostAnnotCount(PDPage page) {
  return Call<PDModelAnnotCountFn>(HostTablePointers.pdModel, kSelPDModelAnnotCount, ASInt32{0}, page);
}

// Cos

ASInt32 HostCosType(CosObj obj) {
  return Call<CosObjTypeFn>(HostTablePointers.cos, kSelCosObjType, kCosNull, obj);
}

ASAtom HostCosNameAtom(CosObj name) {
  return Call<CosNameAtomFn>(HostTablePointers.cos, kSelCosNameAtom, kASAtomNull, name);
}

CosObj HostCosDictGet(CosObj dictOrStream, ASAtom key) {
  return Call<CosDictGetFn>(HostTablePointers.cos, kSelCosDictGet, kNullCosObj, dictOrStream, key);
}

ASStm HostCosStreamOpen(CosObj stream, ASInt32 mode) {
  return Call<CosStreamOpenFn>(HostTablePointers.cos, kSelCosStreamOpen, ASStm{nullptr}, stream, mode);
}

ASInt32 HostCosArrayLength(CosObj array) {
  return Call<CosArrayLengthFn>(HostTablePointers.cos, kSelCosArrayLength, ASInt32{0}, array);
}

CosObj HostCosArrayGet(CosObj array, ASInt32 index) {
  return Call<CosArrayGetFn>(HostTablePointers.cos, kSelCosArrayGet, kNullCosObj, array, index);
}
