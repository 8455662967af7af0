/*
 * Wraps each host operation the plug-in uses in a typed call through HostTablePointers. entry
 * fetches a procedure pointer from a slot's table by selector, Call returns that procedure's
 * result or the `empty` value the wrapper supplies, and call_void does the same for operations
 * with no result. Every wrapper reads a slot that SetupHostTables fills, so a call made before
 * set-up, or through a table left null, reaches no host code. Only the Core wrappers work right
 * after Core's slot is set, and SetupHostTables relies on them to import the other tables.
 */
#include "host/host_interface.h"

#include "host/host_tables.h"

namespace {

// The procedure at `selector` of the table in `slot`, as the operation's type, or null.
template <typename Fn>
Fn entry(const HostTableSlot& slot, int selector) {
  // A slot that was never imported still holds a null table, so no entry is read from it.
  if (slot.table == nullptr) return nullptr;
  // The raw table entry is reinterpreted as the operation's own procedure type, and a null entry
  // stays null.
  return reinterpret_cast<Fn>(slot.table[selector]);
}

// Calls the operation, or answers `empty` when the host serves none.
template <typename Fn, typename R, typename... Args>
R Call(const HostTableSlot& slot, int selector, R empty, Args... args) {
  // R is deduced from `empty`, not from Fn, so each wrapper spells its empty value in the exact
  // result type (ASInt32{0}, AVMenu{nullptr}) and the host's result is converted to R.
  Fn fn = entry<Fn>(slot, selector);
  return fn != nullptr ? fn(args...) : empty;
}

// The counterpart of Call for operations with no result: a missing table or procedure turns the
// call into nothing.
template <typename Fn, typename... Args>
void call_void(const HostTableSlot& slot, int selector, Args... args) {
  Fn fn = entry<Fn>(slot, selector);
  if (fn != nullptr) fn(args...);
}

// Both fields zero; answered as the Cos object when the Cos or PDModel table is missing.
const CosObj kNullCosObj = {0, 0};
const PDAnnot kNullAnnot = {0, 0};

}  // namespace

// Core

ASAtom host_atom_from_text(const char* text) {
  // SetupHostTables calls this as soon as the Core slot is set, to name every table it imports. It
  // answers kASAtomNull while Core is missing.
  return Call<CoreAtomFromTextFn>(HostTablePointers.core, kSelCoreAtomFromText, kASAtomNull, text);
}

// Answers a null callback while Core is missing. The menus and set-up code pass whatever comes
// back straight to the host.
ASCallback host_callback_for_proc(ASExtension extension, HostProc proc) {
  return Call<CoreCallbackForProcFn>(HostTablePointers.core, kSelCoreCallbackForProc, ASCallback{nullptr}, extension,
                                     proc);
}

// ImportHostTable and SetupHostTables call this with a table's name atom and a wanted version. It
// answers null both when Core is missing and when the host offers no table.
HostFunctionTable host_get_function_table(ASAtom name, ASVersion version) {
  return Call<CoreGetFunctionTableFn>(HostTablePointers.core, kSelCoreGetFunctionTable, HostFunctionTable{nullptr},
                                      name, version);
}

// AcroSupport

ASInt32 host_read_stream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream) {
  // Answers 0 items read while AcroSupport is missing.
  return Call<AcroSupportReadStreamFn>(HostTablePointers.acro_support, kSelAcroSupportReadStream, ASInt32{0}, buffer,
                                       itemSize, itemCount, stream);
}

void host_close_stream(ASStm stream) {
  call_void<AcroSupportCloseStreamFn>(HostTablePointers.acro_support, kSelAcroSupportCloseStream, stream);
}

// Reads through the acro_support slot itself. SetupHostTables therefore stores that slot's table
// before asking for its version, and ImportHostTable only asks once the slot's version is known to
// be high enough.
ASVersion host_table_version(HostFunctionTable table) {
  return Call<AcroSupportTableVersionFn>(HostTablePointers.acro_support, kSelAcroSupportTableVersion, ASVersion{0},
                                         table);
}

// AcroView

void host_alert_note(const char* text) {
  // Silent while AcroView is missing, so error notes raised before the import are lost.
  call_void<AcroViewAlertNoteFn>(HostTablePointers.acro_view, kSelAcroViewAlertNote, text);
}

// Leaves `major` and `minor` untouched while AcroView is missing, so callers set them first;
// GetHostIndex starts them at 0 and so answers 0 then.
void host_get_version(ASInt16* major, ASInt16* minor) {
  call_void<AcroViewHostVersionFn>(HostTablePointers.acro_view, kSelAcroViewHostVersion, major, minor);
}

AVDoc host_active_doc_view() {
  return Call<AcroViewActiveDocViewFn>(HostTablePointers.acro_view, kSelAcroViewActiveDocView, AVDoc{nullptr});
}

AVMenubar host_get_menubar() {
  return Call<AcroViewMenubarFn>(HostTablePointers.acro_view, kSelAcroViewMenubar, AVMenubar{nullptr});
}

AVToolBar host_get_tool_bar() {
  return Call<AcroViewToolBarFn>(HostTablePointers.acro_view, kSelAcroViewToolBar, AVToolBar{nullptr});
}

// A null `view` is passed on to the host as it is; only a missing AcroView table yields a null
// document here.
PDDoc host_doc_of_view(AVDoc view) {
  return Call<AcroViewDocOfViewFn>(HostTablePointers.acro_view, kSelAcroViewDocOfView, PDDoc{nullptr}, view);
}

// A menu found here is released by its caller once items are added, as add_host_menu_item does.
AVMenu host_find_menu(AVMenubar menubar, const char* name) {
  return Call<AcroViewFindMenuFn>(HostTablePointers.acro_view, kSelAcroViewFindMenu, AVMenu{nullptr}, menubar, name);
}

void host_add_menu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  call_void<AcroViewAddMenuFn>(HostTablePointers.acro_view, kSelAcroViewAddMenu, menubar, menu, position);
}

AVMenu host_new_menu(const char* title, const char* name, ASExtension owner) {
  return Call<AcroViewNewMenuFn>(HostTablePointers.acro_view, kSelAcroViewNewMenu, AVMenu{nullptr}, title, name, owner);
}

void host_release_menu(AVMenu menu) {
  call_void<AcroViewReleaseMenuFn>(HostTablePointers.acro_view, kSelAcroViewReleaseMenu, menu);
}

void host_add_menu_item(AVMenu menu, AVMenuItem item, ASInt32 position) {
  call_void<AcroViewAddMenuItemFn>(HostTablePointers.acro_view, kSelAcroViewAddMenuItem, menu, item, position);
}

// `longMenusOnly` and the other flags go to the host untouched. The plug-in passes 0 for its items
// in host menus and 1 for those in its own menu.
AVMenuItem host_new_menu_item(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                              ASInt16 flags, AVIcon icon, ASExtension owner) {
  return Call<AcroViewNewMenuItemFn>(HostTablePointers.acro_view, kSelAcroViewNewMenuItem, AVMenuItem{nullptr}, title,
                                     name, submenu, longMenusOnly, shortcut, flags, icon, owner);
}

// This wrapper and host_set_item_compute_enabled_proc share one procedure type and differ only in
// selector. The same holds for the two button procedure setters below.
void host_set_item_execute_proc(AVMenuItem item, ASCallback proc, void* clientData) {
  call_void<AcroViewSetItemProcFn>(HostTablePointers.acro_view, kSelAcroViewSetItemExecuteProc, item, proc, clientData);
}

void host_set_item_compute_enabled_proc(AVMenuItem item, ASCallback proc, void* clientData) {
  call_void<AcroViewSetItemProcFn>(HostTablePointers.acro_view, kSelAcroViewSetItemComputeEnabledProc, item, proc,
                                   clientData);
}

AVToolButton host_find_tool_button(AVToolBar toolbar, ASAtom name) {
  return Call<AcroViewFindToolButtonFn>(HostTablePointers.acro_view, kSelAcroViewFindToolButton, AVToolButton{nullptr},
                                        toolbar, name);
}

// `before` places the button on the near side of `neighbour`, which may be null when no neighbour
// was found.
void host_add_tool_button(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  call_void<AcroViewAddToolButtonFn>(HostTablePointers.acro_view, kSelAcroViewAddToolButton, toolbar, button, before,
                                     neighbour);
}

// `longOnly` and `separator` go to the host as they are.
AVToolButton host_new_tool_button(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  return Call<AcroViewNewToolButtonFn>(HostTablePointers.acro_view, kSelAcroViewNewToolButton, AVToolButton{nullptr},
                                       name, icon, longOnly, separator);
}

void host_set_button_execute_proc(AVToolButton button, ASCallback proc, void* clientData) {
  call_void<AcroViewSetButtonProcFn>(HostTablePointers.acro_view, kSelAcroViewSetButtonExecuteProc, button, proc,
                                     clientData);
}

void host_set_button_compute_enabled_proc(AVToolButton button, ASCallback proc, void* clientData) {
  call_void<AcroViewSetButtonProcFn>(HostTablePointers.acro_view, kSelAcroViewSetButtonComputeEnabledProc, button, proc,
                                     clientData);
}

void host_set_button_help_text(AVToolButton button, const char* text) {
  call_void<AcroViewSetButtonHelpTextFn>(HostTablePointers.acro_view, kSelAcroViewSetButtonHelpText, button, text);
}

// PDModel

ASBool host_annot_is_valid(PDAnnot annot) {
  // Answers false while PDModel is missing, so every annotation then looks invalid.
  return Call<PDModelAnnotIsValidFn>(HostTablePointers.pd_model, kSelPDModelAnnotIsValid, kASFalse, annot);
}

ASAtom host_annot_subtype(PDAnnot annot) {
  return Call<PDModelAnnotSubtypeFn>(HostTablePointers.pd_model, kSelPDModelAnnotSubtype, kASAtomNull, annot);
}

CosObj host_annot_cos_obj(PDAnnot annot) {
  return Call<PDModelAnnotCosObjFn>(HostTablePointers.pd_model, kSelPDModelAnnotCosObj, kNullCosObj, annot);
}

ASInt32 host_page_count(PDDoc doc) {
  return Call<PDModelPageCountFn>(HostTablePointers.pd_model, kSelPDModelPageCount, ASInt32{0}, doc);
}

// A page acquired here is paired with host_release_page once the caller is done with it.
PDPage host_acquire_page(PDDoc doc, ASInt32 index) {
  return Call<PDModelAcquirePageFn>(HostTablePointers.pd_model, kSelPDModelAcquirePage, PDPage{nullptr}, doc, index);
}

void host_release_page(PDPage page) {
  call_void<PDModelReleasePageFn>(HostTablePointers.pd_model, kSelPDModelReleasePage, page);
}

// Answers kNullAnnot, not a null pointer, because a PDAnnot here is a two-field value.
PDAnnot host_annot_by_index(PDPage page, ASInt32 index) {
  return Call<PDModelAnnotByIndexFn>(HostTablePointers.pd_model, kSelPDModelAnnotByIndex, kNullAnnot, page, index);
}

ASInt32 host_annot_count(PDPage page) {
  return Call<PDModelAnnotCountFn>(HostTablePointers.pd_model, kSelPDModelAnnotCount, ASInt32{0}, page);
}

// Cos

ASInt32 host_cos_type(CosObj obj) {
  // Answers kCosNull while Cos is missing, so every object then reads as the null type.
  return Call<CosObjTypeFn>(HostTablePointers.cos, kSelCosObjType, kCosNull, obj);
}

ASAtom host_cos_name_atom(CosObj name) {
  return Call<CosNameAtomFn>(HostTablePointers.cos, kSelCosNameAtom, kASAtomNull, name);
}

// An absent table and an absent key give the same answer, the null Cos object.
CosObj host_cos_dict_get(CosObj dictOrStream, ASAtom key) {
  return Call<CosDictGetFn>(HostTablePointers.cos, kSelCosDictGet, kNullCosObj, dictOrStream, key);
}

// Answers a null stream while Cos is missing. host_read_stream and host_close_stream then go to
// the host with that null stream, or to nothing if AcroSupport is missing too.
ASStm host_cos_stream_open(CosObj stream, ASInt32 mode) {
  return Call<CosStreamOpenFn>(HostTablePointers.cos, kSelCosStreamOpen, ASStm{nullptr}, stream, mode);
}

ASInt32 host_cos_array_length(CosObj array) {
  return Call<CosArrayLengthFn>(HostTablePointers.cos, kSelCosArrayLength, ASInt32{0}, array);
}

// The index goes to the host unchecked against host_cos_array_length.
CosObj host_cos_array_get(CosObj array, ASInt32 index) {
  return Call<CosArrayGetFn>(HostTablePointers.cos, kSelCosArrayGet, kNullCosObj, array, index);
}
