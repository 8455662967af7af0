// The operations of the host function tables. Each one checks the handles it
// is given against the host's records (a plug-in's mistake must not crash the
// host), does its work, and never lets an exception out into the caller.
#include "tables.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "host.h"

namespace vxapp {
namespace {

constexpr const char* kNames[kTableCount] = {kHostTableCore,      kHostTableAcroSupport,    kHostTableCos,
                                             kHostTablePDModel,   kHostTablePDFEditWrite,   kHostTablePDFEditRead,
                                             kHostTablePDSysFont, kHostTablePagePDEContent, kHostTableAcroView,
                                             kHostTablePDSWrite,  kHostTablePDSRead,        kHostTableWin,
                                             kHostTableASExtra};

enum TableIndex : std::size_t { kCore = 0, kAcroSupport = 1, kCos = 2, kPDModel = 3, kAcroView = 8 };

// ---- traps ----

[[noreturn]] void trap(std::size_t table, std::size_t selector) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "veloxa: internal error: a plug-in called %s selector %zu, which this host does not serve; stopping\n",
               kNames[table], selector);
  std::fflush(stderr);
  std::_Exit(1);
}

template <std::size_t T, std::size_t S>
void trap_entry() {
  trap(T, S);
}

template <std::size_t T, std::size_t... S>
constexpr std::array<HostProc, kTableSize> traps(std::index_sequence<S...>) {
  return {&trap_entry<T, S>...};
}

template <std::size_t... T>
constexpr std::array<std::array<HostProc, kTableSize>, kTableCount> all_traps(std::index_sequence<T...>) {
  return {traps<T>(std::make_index_sequence<kTableSize>())...};
}

// ---- helpers ----

// The name of an operation in messages, "Cos selector 21 (dictionary entry)":
// its table, its selector and the role the tables below register it with.
const char* operation_name(std::size_t table, int selector);

// Runs an operation against the current host; an exception becomes a reported
// problem and the fallback answer.
template <typename R, typename F>
R Serve(const char* operation, R fallback, F&& body) {
  Host* host = Host::current();
  if (host == nullptr) return fallback;
  try {
    return body(*host);
  } catch (const std::exception& e) {
    host->misuse(operation, std::string("a request that failed: ") + e.what());
  } catch (...) {
    host->misuse(operation, "a request that failed");
  }
  return fallback;
}

template <typename F>
void serve_void(const char* operation, F&& body) {
  Serve(operation, 0, [&](Host& host) {
    body(host);
    return 0;
  });
}

CosObj to_cos(ObjectRef ref) {
  return {ref.document, ref.slot};
}
ObjectRef from_cos(CosObj obj) {
  return {obj.a, obj.b};
}
PDAnnot to_annot(ObjectRef ref) {
  return {ref.document, ref.slot};
}
ObjectRef from_annot(PDAnnot annot) {
  return {annot.a, annot.b};
}

// The document a Cos value belongs to; null for a value of no open document.
Document* doc_of(Host& host, ObjectRef ref) {
  return host.document_by_serial(ref.document);
}

ASAtom atom_of(Host& host, const std::optional<std::string>& text) {
  if (!text) return kASAtomNull;
  return host.atoms().intern(*text).value_or(kASAtomNull);
}

Menu* menu_of(Host& host, AVMenu menu) {
  auto* m = reinterpret_cast<Menu*>(menu);
  return host.ui().is_menu(m) ? m : nullptr;
}
MenuItem* item_of(Host& host, AVMenuItem item) {
  auto* i = reinterpret_cast<MenuItem*>(item);
  return host.ui().is_item(i) ? i : nullptr;
}
ToolButton* button_of(Host& host, AVToolButton button) {
  auto* b = reinterpret_cast<ToolButton*>(button);
  return host.ui().is_button(b) ? b : nullptr;
}
bool is_menubar(Host& host, AVMenubar bar) {
  return bar == reinterpret_cast<AVMenubar>(&host.ui());
}
bool is_toolbar(Host& host, AVToolBar bar) {
  return bar == reinterpret_cast<AVToolBar>(const_cast<std::vector<ToolButton*>*>(&host.ui().toolbar()));
}

// ---- Core ----

ASAtom core_atom_from_text(const char* text) {
  const char* const op = operation_name(kCore, kSelCoreAtomFromText);
  return Serve(op, kASAtomNull, [&](Host& host) -> ASAtom {
    if (text == nullptr) {
      host.misuse(op, "no text");
      return kASAtomNull;
    }
    auto atom = host.atoms().intern(text);
    if (!atom) host.misuse(op, "more distinct texts than atoms can number");
    return atom.value_or(kASAtomNull);
  });
}

ASCallback core_callback_for_proc(ASExtension extension, HostProc proc) {
  const char* const op = operation_name(kCore, kSelCoreCallbackForProc);
  return Serve(op, ASCallback{nullptr}, [&](Host& host) -> ASCallback {
    if (!host.is_extension(extension)) host.misuse(op, "an unknown extension handle");
    // A callback is the procedure itself: the host calls it with the
    // signature of the procedure that was wrapped.
    return proc;
  });
}

ASVersion table_version_for(Host& host, HostFunctionTable table) {
  return table_name(table) != nullptr ? host.version().packed() : kASVersionUnknown;
}

HostFunctionTable core_get_function_table(ASAtom name, ASVersion version) {
  const char* const op = operation_name(kCore, kSelCoreGetFunctionTable);
  return Serve(op, HostFunctionTable{nullptr}, [&](Host& host) -> HostFunctionTable {
    auto text = host.atoms().text(name);
    if (!text) return nullptr;
    HostFunctionTable table = table_by_name(*text);
    if (table == nullptr || version > table_version_for(host, table)) return nullptr;
    return table;
  });
}

// ---- AcroSupport ----

ASInt32 read_stream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream) {
  const char* const op = operation_name(kAcroSupport, kSelAcroSupportReadStream);
  return Serve(op, ASInt32{0}, [&](Host& host) -> ASInt32 {
    StreamData* data = host.stream(stream);
    if (data == nullptr) {
      host.misuse(op, "an unknown or closed stream");
      return 0;
    }
    if (buffer == nullptr || itemSize <= 0 || itemCount <= 0) return 0;
    const auto size = static_cast<std::uint64_t>(itemSize);
    const std::uint64_t wanted = size * static_cast<std::uint64_t>(itemCount);
    // Whole items only; a short last item stays unread.
    const std::uint64_t bytes = std::min<std::uint64_t>(wanted, data->size()) / size * size;
    const std::size_t got = data->read(buffer, static_cast<std::size_t>(bytes));
    if (got < wanted) host.stream_read_to_end(stream);
    return static_cast<ASInt32>(got / size);
  });
}

void close_stream(ASStm stream) {
  const char* const op = operation_name(kAcroSupport, kSelAcroSupportCloseStream);
  serve_void(op, [&](Host& host) {
    if (!host.close_stream(stream)) host.misuse(op, "an unknown or closed stream");
  });
}

ASVersion table_version(HostFunctionTable table) {
  const char* const op = operation_name(kAcroSupport, kSelAcroSupportTableVersion);
  return Serve(op, kASVersionUnknown, [&](Host& host) { return table_version_for(host, table); });
}

// ---- AcroView ----

void alert_note(const char* text) {
  const char* const op = operation_name(kAcroView, kSelAcroViewAlertNote);
  serve_void(op, [&](Host& host) { host.alert(text != nullptr ? text : ""); });
}

void host_version_of(ASInt16* major, ASInt16* minor) {
  const char* const op = operation_name(kAcroView, kSelAcroViewHostVersion);
  serve_void(op, [&](Host& host) {
    if (major != nullptr) *major = host.version().major;
    if (minor != nullptr) *minor = host.version().minor;
  });
}

AVDoc active_doc_view() {
  const char* const op = operation_name(kAcroView, kSelAcroViewActiveDocView);
  return Serve(op, AVDoc{nullptr}, [](Host& host) { return host.active_view(); });
}

AVMenubar menubar() {
  const char* const op = operation_name(kAcroView, kSelAcroViewMenubar);
  return Serve(op, AVMenubar{nullptr}, [](Host& host) { return reinterpret_cast<AVMenubar>(&host.ui()); });
}

AVToolBar tool_bar() {
  const char* const op = operation_name(kAcroView, kSelAcroViewToolBar);
  return Serve(op, AVToolBar{nullptr}, [](Host& host) {
    return reinterpret_cast<AVToolBar>(const_cast<std::vector<ToolButton*>*>(&host.ui().toolbar()));
  });
}

PDDoc doc_of_view(AVDoc view) {
  const char* const op = operation_name(kAcroView, kSelAcroViewDocOfView);
  return Serve(op, PDDoc{nullptr}, [&](Host& host) -> PDDoc {
    Document* doc = host.document_of_view(view);
    if (doc == nullptr && view != nullptr) host.misuse(op, "an unknown view");
    return reinterpret_cast<PDDoc>(doc);
  });
}

AVMenu find_menu(AVMenubar menubar, const char* name) {
  const char* const op = operation_name(kAcroView, kSelAcroViewFindMenu);
  return Serve(op, AVMenu{nullptr}, [&](Host& host) -> AVMenu {
    if (!is_menubar(host, menubar)) {
      host.misuse(op, "an unknown menu bar");
      return nullptr;
    }
    return name != nullptr ? reinterpret_cast<AVMenu>(host.ui().find_menu(name)) : nullptr;
  });
}

void add_menu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  const char* const op = operation_name(kAcroView, kSelAcroViewAddMenu);
  serve_void(op, [&](Host& host) {
    Menu* m = menu_of(host, menu);
    if (!is_menubar(host, menubar) || m == nullptr || !host.ui().add_menu(m, position))
      host.misuse(op, "an unknown or already placed menu");
  });
}

AVMenu new_menu(const char* title, const char* name, ASExtension owner) {
  const char* const op = operation_name(kAcroView, kSelAcroViewNewMenu);
  return Serve(op, AVMenu{nullptr}, [&](Host& host) -> AVMenu {
    if (title == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<AVMenu>(host.ui().new_menu(title, name, owner));
  });
}

void release_menu(AVMenu menu) {
  const char* const op = operation_name(kAcroView, kSelAcroViewReleaseMenu);
  serve_void(op, [&](Host& host) {
    // Menus live as long as the host; releasing one only checks the handle.
    if (menu_of(host, menu) == nullptr) host.misuse(op, "an unknown menu");
  });
}

void add_menu_item(AVMenu menu, AVMenuItem item, ASInt32 position) {
  const char* const op = operation_name(kAcroView, kSelAcroViewAddMenuItem);
  serve_void(op, [&](Host& host) {
    Menu* m = menu_of(host, menu);
    MenuItem* i = item_of(host, item);
    if (m == nullptr || i == nullptr || !host.ui().add_item(m, i, position))
      host.misuse(op, "an unknown menu or an unknown or already placed item");
  });
}

AVMenuItem new_menu_item(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                         ASInt16 flags, AVIcon icon, ASExtension owner) {
  const char* const op = operation_name(kAcroView, kSelAcroViewNewMenuItem);
  return Serve(op, AVMenuItem{nullptr}, [&](Host& host) -> AVMenuItem {
    if (title == nullptr || name == nullptr) return nullptr;
    Menu* sub = nullptr;
    if (submenu != nullptr && (sub = menu_of(host, submenu)) == nullptr) {
      host.misuse(op, "an unknown submenu");
      return nullptr;
    }
    return reinterpret_cast<AVMenuItem>(
        host.ui().new_item(title, name, sub, longMenusOnly != 0, shortcut, flags, icon, owner));
  });
}

template <bool Execute>
void set_item_proc(AVMenuItem item, ASCallback proc, void* clientData) {
  const char* const op =
      operation_name(kAcroView, Execute ? kSelAcroViewSetItemExecuteProc : kSelAcroViewSetItemComputeEnabledProc);
  serve_void(op, [&](Host& host) {
    MenuItem* i = item_of(host, item);
    if (i == nullptr) return host.misuse(op, "an unknown menu item");
    if constexpr (Execute) {
      i->procedures.execute = reinterpret_cast<ExecuteProc>(proc);
      i->procedures.execute_data = clientData;
    } else {
      i->procedures.compute_enabled = reinterpret_cast<ComputeEnabledProc>(proc);
      i->procedures.compute_enabled_data = clientData;
    }
  });
}

AVToolButton find_tool_button(AVToolBar toolbar, ASAtom name) {
  const char* const op = operation_name(kAcroView, kSelAcroViewFindToolButton);
  return Serve(op, AVToolButton{nullptr}, [&](Host& host) -> AVToolButton {
    if (!is_toolbar(host, toolbar)) {
      host.misuse(op, "an unknown toolbar");
      return nullptr;
    }
    auto text = host.atoms().text(name);
    return text ? reinterpret_cast<AVToolButton>(host.ui().find_button(*text)) : nullptr;
  });
}

void add_tool_button(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  const char* const op = operation_name(kAcroView, kSelAcroViewAddToolButton);
  serve_void(op, [&](Host& host) {
    ToolButton* b = button_of(host, button);
    ToolButton* n = neighbour != nullptr ? button_of(host, neighbour) : nullptr;
    if (!is_toolbar(host, toolbar) || b == nullptr || (neighbour != nullptr && n == nullptr) ||
        !host.ui().add_button(b, before != 0, n))
      host.misuse(op, "an unknown or already placed button");
  });
}

AVToolButton new_tool_button(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  const char* const op = operation_name(kAcroView, kSelAcroViewNewToolButton);
  return Serve(op, AVToolButton{nullptr}, [&](Host& host) -> AVToolButton {
    auto text = host.atoms().text(name);
    if (!text) {
      host.misuse(op, "an unknown atom as its name");
      return nullptr;
    }
    return reinterpret_cast<AVToolButton>(
        host.ui().new_button(std::string(*text), icon, longOnly != 0, separator != 0));
  });
}

template <bool Execute>
void set_button_proc(AVToolButton button, ASCallback proc, void* clientData) {
  const char* const op =
      operation_name(kAcroView, Execute ? kSelAcroViewSetButtonExecuteProc : kSelAcroViewSetButtonComputeEnabledProc);
  serve_void(op, [&](Host& host) {
    ToolButton* b = button_of(host, button);
    if (b == nullptr) return host.misuse(op, "an unknown tool button");
    if constexpr (Execute) {
      b->procedures.execute = reinterpret_cast<ExecuteProc>(proc);
      b->procedures.execute_data = clientData;
    } else {
      b->procedures.compute_enabled = reinterpret_cast<ComputeEnabledProc>(proc);
      b->procedures.compute_enabled_data = clientData;
    }
  });
}

void set_button_help_text(AVToolButton button, const char* text) {
  const char* const op = operation_name(kAcroView, kSelAcroViewSetButtonHelpText);
  serve_void(op, [&](Host& host) {
    ToolButton* b = button_of(host, button);
    if (b == nullptr) return host.misuse(op, "an unknown tool button");
    b->help_text = text != nullptr ? text : "";
  });
}

// ---- PDModel ----

ASBool annot_is_valid(PDAnnot annot) {
  const char* const op = operation_name(kPDModel, kSelPDModelAnnotIsValid);
  return Serve(op, kASFalse, [&](Host& host) -> ASBool {
    const ObjectRef ref = from_annot(annot);
    Document* doc = doc_of(host, ref);
    return doc != nullptr && doc->type(ref) == CosType::Dictionary ? kASTrue : kASFalse;
  });
}

ASAtom annot_subtype(PDAnnot annot) {
  const char* const op = operation_name(kPDModel, kSelPDModelAnnotSubtype);
  return Serve(op, kASAtomNull, [&](Host& host) -> ASAtom {
    const ObjectRef ref = from_annot(annot);
    Document* doc = doc_of(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Dictionary) {
      host.misuse(op, "an annotation that is not valid");
      return kASAtomNull;
    }
    return atom_of(host, doc->name(doc->lookup(ref, "Subtype")));
  });
}

CosObj annot_cos_obj(PDAnnot annot) {
  const char* const op = operation_name(kPDModel, kSelPDModelAnnotCosObj);
  return Serve(op, CosObj{0, 0}, [&](Host&) { return to_cos(from_annot(annot)); });
}

ASInt32 page_count(PDDoc pd_doc) {
  const char* const op = operation_name(kPDModel, kSelPDModelPageCount);
  return Serve(op, ASInt32{0}, [&](Host& host) -> ASInt32 {
    Document* doc = host.document(pd_doc);
    if (doc == nullptr) {
      host.misuse(op, "an unknown document");
      return 0;
    }
    return static_cast<ASInt32>(std::min<std::size_t>(doc->page_count(), std::numeric_limits<ASInt32>::max()));
  });
}

PDPage acquire_page(PDDoc pd_doc, ASInt32 index) {
  const char* const op = operation_name(kPDModel, kSelPDModelAcquirePage);
  return Serve(op, PDPage{nullptr}, [&](Host& host) -> PDPage {
    Document* doc = host.document(pd_doc);
    if (doc == nullptr || index < 0 || static_cast<std::size_t>(index) >= doc->page_count()) {
      host.misuse(op, "an unknown document or a page index out of range");
      return nullptr;
    }
    return host.acquire_page(doc, static_cast<std::size_t>(index));
  });
}

PDAnnot annot_by_index(PDPage pd_page, ASInt32 index) {
  const char* const op = operation_name(kPDModel, kSelPDModelAnnotByIndex);
  return Serve(op, PDAnnot{0, 0}, [&](Host& host) -> PDAnnot {
    Document* doc = nullptr;
    Page* page = host.page(pd_page, &doc);
    if (page == nullptr || index < 0) {
      host.misuse(op, "an unknown page or a negative index");
      return PDAnnot{0, 0};
    }
    return to_annot(doc->annotation(*page, static_cast<std::size_t>(index)));
  });
}

ASInt32 annot_count(PDPage pd_page) {
  const char* const op = operation_name(kPDModel, kSelPDModelAnnotCount);
  return Serve(op, ASInt32{0}, [&](Host& host) -> ASInt32 {
    Document* doc = nullptr;
    Page* page = host.page(pd_page, &doc);
    if (page == nullptr) {
      host.misuse(op, "an unknown page");
      return 0;
    }
    return static_cast<ASInt32>(
        std::min<std::size_t>(doc->annotation_count(*page), std::numeric_limits<ASInt32>::max()));
  });
}

void release_page(PDPage pd_page) {
  const char* const op = operation_name(kPDModel, kSelPDModelReleasePage);
  serve_void(op, [&](Host& host) {
    // Page records live as long as their document; releasing checks the handle.
    if (host.page(pd_page, nullptr) == nullptr) host.misuse(op, "an unknown page");
  });
}

// ---- Cos ----

ASInt32 obj_type(CosObj obj) {
  const char* const op = operation_name(kCos, kSelCosObjType);
  return Serve(op, kCosNull, [&](Host& host) -> ASInt32 {
    const ObjectRef ref = from_cos(obj);
    Document* doc = doc_of(host, ref);
    return doc != nullptr ? static_cast<ASInt32>(doc->type(ref)) : kCosNull;
  });
}

ASAtom name_atom(CosObj obj) {
  const char* const op = operation_name(kCos, kSelCosNameAtom);
  return Serve(op, kASAtomNull, [&](Host& host) -> ASAtom {
    const ObjectRef ref = from_cos(obj);
    Document* doc = doc_of(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Name) {
      host.misuse(op, "an object that is not a name");
      return kASAtomNull;
    }
    return atom_of(host, doc->name(ref));
  });
}

CosObj dict_get(CosObj obj, ASAtom key) {
  const char* const op = operation_name(kCos, kSelCosDictGet);
  return Serve(op, CosObj{0, 0}, [&](Host& host) -> CosObj {
    const ObjectRef ref = from_cos(obj);
    Document* doc = doc_of(host, ref);
    auto text = host.atoms().text(key);
    const CosType type = doc != nullptr ? doc->type(ref) : CosType::Null;
    if (!text || (type != CosType::Dictionary && type != CosType::Stream)) {
      host.misuse(op, "an object that is neither a dictionary nor a stream");
      return to_cos({ref.document, 0});
    }
    return to_cos(doc->lookup(ref, *text));
  });
}

ASStm stream_open(CosObj obj, ASInt32 mode) {
  const char* const op = operation_name(kCos, kSelCosStreamOpen);
  return Serve(op, ASStm{nullptr}, [&](Host& host) -> ASStm {
    const ObjectRef ref = from_cos(obj);
    Document* doc = doc_of(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Stream || mode < 0 || mode > 2) {
      host.misuse(op, "an object that is not a stream, or an unknown mode");
      return nullptr;
    }
    auto data = doc->open_stream(ref, static_cast<StreamMode>(mode));
    if (data == nullptr) return nullptr;  // the document recorded why
    return host.open_stream(std::move(data), ref, mode == kCosStreamOpenDecoded);
  });
}

ASInt32 array_length(CosObj obj) {
  const char* const op = operation_name(kCos, kSelCosArrayLength);
  return Serve(op, ASInt32{0}, [&](Host& host) -> ASInt32 {
    const ObjectRef ref = from_cos(obj);
    Document* doc = doc_of(host, ref);
    if (doc == nullptr) return 0;
    return static_cast<ASInt32>(std::min<std::size_t>(doc->array_length(ref), std::numeric_limits<ASInt32>::max()));
  });
}

CosObj array_get(CosObj obj, ASInt32 index) {
  const char* const op = operation_name(kCos, kSelCosArrayGet);
  return Serve(op, CosObj{0, 0}, [&](Host& host) -> CosObj {
    const ObjectRef ref = from_cos(obj);
    Document* doc = doc_of(host, ref);
    if (doc == nullptr || index < 0) return to_cos({ref.document, 0});
    return to_cos(doc->array_element(ref, static_cast<std::size_t>(index)));
  });
}

// ---- the tables ----

template <typename F>
HostProc entry(F* procedure) {
  return reinterpret_cast<HostProc>(procedure);
}

struct Tables {
  std::array<std::array<HostProc, kTableSize>, kTableCount> entries =
      all_traps(std::make_index_sequence<kTableCount>());
  std::array<std::array<bool, kTableSize>, kTableCount> served{};
  std::array<std::array<std::string, kTableSize>, kTableCount> names;

  template <typename Fn>
  void serve(std::size_t table, int selector, const char* role, Fn procedure) {
    const auto at = static_cast<std::size_t>(selector);
    entries[table][at] = entry(procedure);
    served[table][at] = true;
    names[table][at] = std::string(kNames[table]) + " selector " + std::to_string(selector) + " (" + role + ")";
  }

  Tables() {
    serve<CoreAtomFromTextFn>(kCore, kSelCoreAtomFromText, "atom from text", core_atom_from_text);
    serve<CoreCallbackForProcFn>(kCore, kSelCoreCallbackForProc, "callback", core_callback_for_proc);
    serve<CoreGetFunctionTableFn>(kCore, kSelCoreGetFunctionTable, "function table", core_get_function_table);

    serve<AcroSupportReadStreamFn>(kAcroSupport, kSelAcroSupportReadStream, "read stream", read_stream);
    serve<AcroSupportCloseStreamFn>(kAcroSupport, kSelAcroSupportCloseStream, "close stream", close_stream);
    serve<AcroSupportTableVersionFn>(kAcroSupport, kSelAcroSupportTableVersion, "table version", table_version);

    serve<AcroViewAlertNoteFn>(kAcroView, kSelAcroViewAlertNote, "alert", alert_note);
    serve<AcroViewHostVersionFn>(kAcroView, kSelAcroViewHostVersion, "host version", host_version_of);
    serve<AcroViewActiveDocViewFn>(kAcroView, kSelAcroViewActiveDocView, "active view", active_doc_view);
    serve<AcroViewMenubarFn>(kAcroView, kSelAcroViewMenubar, "menu bar", menubar);
    serve<AcroViewToolBarFn>(kAcroView, kSelAcroViewToolBar, "toolbar", tool_bar);
    serve<AcroViewDocOfViewFn>(kAcroView, kSelAcroViewDocOfView, "document of view", doc_of_view);
    serve<AcroViewFindMenuFn>(kAcroView, kSelAcroViewFindMenu, "find menu", find_menu);
    serve<AcroViewAddMenuFn>(kAcroView, kSelAcroViewAddMenu, "add menu", add_menu);
    serve<AcroViewNewMenuFn>(kAcroView, kSelAcroViewNewMenu, "new menu", new_menu);
    serve<AcroViewReleaseMenuFn>(kAcroView, kSelAcroViewReleaseMenu, "release menu", release_menu);
    serve<AcroViewAddMenuItemFn>(kAcroView, kSelAcroViewAddMenuItem, "add menu item", add_menu_item);
    serve<AcroViewNewMenuItemFn>(kAcroView, kSelAcroViewNewMenuItem, "new menu item", new_menu_item);
    serve<AcroViewSetItemProcFn>(kAcroView, kSelAcroViewSetItemExecuteProc, "item execute procedure",
                                 set_item_proc<true>);
    serve<AcroViewSetItemProcFn>(kAcroView, kSelAcroViewSetItemComputeEnabledProc, "item compute-enabled procedure",
                                 set_item_proc<false>);
    serve<AcroViewFindToolButtonFn>(kAcroView, kSelAcroViewFindToolButton, "find tool button", find_tool_button);
    serve<AcroViewAddToolButtonFn>(kAcroView, kSelAcroViewAddToolButton, "add tool button", add_tool_button);
    serve<AcroViewNewToolButtonFn>(kAcroView, kSelAcroViewNewToolButton, "new tool button", new_tool_button);
    serve<AcroViewSetButtonProcFn>(kAcroView, kSelAcroViewSetButtonExecuteProc, "button execute procedure",
                                   set_button_proc<true>);
    serve<AcroViewSetButtonProcFn>(kAcroView, kSelAcroViewSetButtonComputeEnabledProc,
                                   "button compute-enabled procedure", set_button_proc<false>);
    serve<AcroViewSetButtonHelpTextFn>(kAcroView, kSelAcroViewSetButtonHelpText, "button help text",
                                       set_button_help_text);

    serve<PDModelAnnotIsValidFn>(kPDModel, kSelPDModelAnnotIsValid, "annotation is valid", annot_is_valid);
    serve<PDModelAnnotSubtypeFn>(kPDModel, kSelPDModelAnnotSubtype, "annotation subtype", annot_subtype);
    serve<PDModelAnnotCosObjFn>(kPDModel, kSelPDModelAnnotCosObj, "annotation object", annot_cos_obj);
    serve<PDModelPageCountFn>(kPDModel, kSelPDModelPageCount, "page count", page_count);
    serve<PDModelAcquirePageFn>(kPDModel, kSelPDModelAcquirePage, "acquire page", acquire_page);
    serve<PDModelAnnotByIndexFn>(kPDModel, kSelPDModelAnnotByIndex, "annotation by index", annot_by_index);
    serve<PDModelAnnotCountFn>(kPDModel, kSelPDModelAnnotCount, "annotation count", annot_count);
    serve<PDModelReleasePageFn>(kPDModel, kSelPDModelReleasePage, "release page", release_page);

    serve<CosObjTypeFn>(kCos, kSelCosObjType, "object type", obj_type);
    serve<CosNameAtomFn>(kCos, kSelCosNameAtom, "name atom", name_atom);
    serve<CosDictGetFn>(kCos, kSelCosDictGet, "dictionary entry", dict_get);
    serve<CosStreamOpenFn>(kCos, kSelCosStreamOpen, "open stream", stream_open);
    serve<CosArrayLengthFn>(kCos, kSelCosArrayLength, "array length", array_length);
    serve<CosArrayGetFn>(kCos, kSelCosArrayGet, "array element", array_get);
  }
};

Tables& all_tables() {
  static Tables tables;
  return tables;
}

const char* operation_name(std::size_t table, int selector) {
  return all_tables().names[table][static_cast<std::size_t>(selector)].c_str();
}

}  // namespace

HostFunctionTable table_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (name == kNames[i]) return all_tables().entries[i].data();
  return nullptr;
}

const char* table_name(HostFunctionTable table) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (table == all_tables().entries[i].data()) return kNames[i];
  return nullptr;
}

std::span<const char* const> table_names() {
  return kNames;
}

bool is_served(HostFunctionTable table, std::size_t selector) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (table == all_tables().entries[i].data()) return selector < kTableSize && all_tables().served[i][selector];
  return false;
}

}  // namespace vxapp
