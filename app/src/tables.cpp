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

[[noreturn]] void Trap(std::size_t table, std::size_t selector) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "veloxa: internal error: a plug-in called %s selector %zu, which this host does not serve; stopping\n",
               kNames[table], selector);
  std::fflush(stderr);
  std::_Exit(1);
}

template <std::size_t T, std::size_t S>
void TrapEntry() {
  Trap(T, S);
}

template <std::size_t T, std::size_t... S>
constexpr std::array<HostProc, kTableSize> Traps(std::index_sequence<S...>) {
  return {&TrapEntry<T, S>...};
}

template <std::size_t... T>
constexpr std::array<std::array<HostProc, kTableSize>, kTableCount> AllTraps(std::index_sequence<T...>) {
  return {Traps<T>(std::make_index_sequence<kTableSize>())...};
}

// ---- helpers ----

// The name of an operation in messages, "Cos selector 21 (dictionary entry)":
// its table, its selector and the role the tables below register it with.
const char* OperationName(std::size_t table, int selector);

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
void ServeVoid(const char* operation, F&& body) {
  Serve(operation, 0, [&](Host& host) {
    body(host);
    return 0;
  });
}

CosObj ToCos(ObjectRef ref) {
  return {ref.document, ref.slot};
}
ObjectRef FromCos(CosObj obj) {
  return {obj.a, obj.b};
}
PDAnnot ToAnnot(ObjectRef ref) {
  return {ref.document, ref.slot};
}
ObjectRef FromAnnot(PDAnnot annot) {
  return {annot.a, annot.b};
}

// The document a Cos value belongs to; null for a value of no open document.
Document* DocOf(Host& host, ObjectRef ref) {
  return host.documentBySerial(ref.document);
}

ASAtom AtomOf(Host& host, const std::optional<std::string>& text) {
  if (!text) return kASAtomNull;
  return host.atoms().intern(*text).value_or(kASAtomNull);
}

Menu* MenuOf(Host& host, AVMenu menu) {
  auto* m = reinterpret_cast<Menu*>(menu);
  return host.ui().isMenu(m) ? m : nullptr;
}
MenuItem* ItemOf(Host& host, AVMenuItem item) {
  auto* i = reinterpret_cast<MenuItem*>(item);
  return host.ui().isItem(i) ? i : nullptr;
}
ToolButton* ButtonOf(Host& host, AVToolButton button) {
  auto* b = reinterpret_cast<ToolButton*>(button);
  return host.ui().isButton(b) ? b : nullptr;
}
bool IsMenubar(Host& host, AVMenubar bar) {
  return bar == reinterpret_cast<AVMenubar>(&host.ui());
}
bool IsToolbar(Host& host, AVToolBar bar) {
  return bar == reinterpret_cast<AVToolBar>(const_cast<std::vector<ToolButton*>*>(&host.ui().toolbar()));
}

// ---- Core ----

ASAtom CoreAtomFromText(const char* text) {
  const char* const op = OperationName(kCore, kSelCoreAtomFromText);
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

ASCallback CoreCallbackForProc(ASExtension extension, HostProc proc) {
  const char* const op = OperationName(kCore, kSelCoreCallbackForProc);
  return Serve(op, ASCallback{nullptr}, [&](Host& host) -> ASCallback {
    if (!host.isExtension(extension)) host.misuse(op, "an unknown extension handle");
    // A callback is the procedure itself: the host calls it with the
    // signature of the procedure that was wrapped.
    return proc;
  });
}

ASVersion TableVersionFor(Host& host, HostFunctionTable table) {
  return TableName(table) != nullptr ? host.version().packed() : kASVersionUnknown;
}

HostFunctionTable CoreGetFunctionTable(ASAtom name, ASVersion version) {
  const char* const op = OperationName(kCore, kSelCoreGetFunctionTable);
  return Serve(op, HostFunctionTable{nullptr}, [&](Host& host) -> HostFunctionTable {
    auto text = host.atoms().text(name);
    if (!text) return nullptr;
    HostFunctionTable table = TableByName(*text);
    if (table == nullptr || version > TableVersionFor(host, table)) return nullptr;
    return table;
  });
}

// ---- AcroSupport ----

ASInt32 ReadStream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream) {
  const char* const op = OperationName(kAcroSupport, kSelAcroSupportReadStream);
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
    if (got < wanted) host.streamReadToEnd(stream);
    return static_cast<ASInt32>(got / size);
  });
}

void CloseStream(ASStm stream) {
  const char* const op = OperationName(kAcroSupport, kSelAcroSupportCloseStream);
  ServeVoid(op, [&](Host& host) {
    if (!host.closeStream(stream)) host.misuse(op, "an unknown or closed stream");
  });
}

ASVersion TableVersion(HostFunctionTable table) {
  const char* const op = OperationName(kAcroSupport, kSelAcroSupportTableVersion);
  return Serve(op, kASVersionUnknown, [&](Host& host) { return TableVersionFor(host, table); });
}

// ---- AcroView ----

void AlertNote(const char* text) {
  const char* const op = OperationName(kAcroView, kSelAcroViewAlertNote);
  ServeVoid(op, [&](Host& host) { host.alert(text != nullptr ? text : ""); });
}

void HostVersionOf(ASInt16* major, ASInt16* minor) {
  const char* const op = OperationName(kAcroView, kSelAcroViewHostVersion);
  ServeVoid(op, [&](Host& host) {
    if (major != nullptr) *major = host.version().major;
    if (minor != nullptr) *minor = host.version().minor;
  });
}

AVDoc ActiveDocView() {
  const char* const op = OperationName(kAcroView, kSelAcroViewActiveDocView);
  return Serve(op, AVDoc{nullptr}, [](Host& host) { return host.activeView(); });
}

AVMenubar Menubar() {
  const char* const op = OperationName(kAcroView, kSelAcroViewMenubar);
  return Serve(op, AVMenubar{nullptr}, [](Host& host) { return reinterpret_cast<AVMenubar>(&host.ui()); });
}

AVToolBar ToolBar() {
  const char* const op = OperationName(kAcroView, kSelAcroViewToolBar);
  return Serve(op, AVToolBar{nullptr}, [](Host& host) {
    return reinterpret_cast<AVToolBar>(const_cast<std::vector<ToolButton*>*>(&host.ui().toolbar()));
  });
}

PDDoc DocOfView(AVDoc view) {
  const char* const op = OperationName(kAcroView, kSelAcroViewDocOfView);
  return Serve(op, PDDoc{nullptr}, [&](Host& host) -> PDDoc {
    Document* doc = host.documentOfView(view);
    if (doc == nullptr && view != nullptr) host.misuse(op, "an unknown view");
    return reinterpret_cast<PDDoc>(doc);
  });
}

AVMenu FindMenu(AVMenubar menubar, const char* name) {
  const char* const op = OperationName(kAcroView, kSelAcroViewFindMenu);
  return Serve(op, AVMenu{nullptr}, [&](Host& host) -> AVMenu {
    if (!IsMenubar(host, menubar)) {
      host.misuse(op, "an unknown menu bar");
      return nullptr;
    }
    return name != nullptr ? reinterpret_cast<AVMenu>(host.ui().findMenu(name)) : nullptr;
  });
}

void AddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  const char* const op = OperationName(kAcroView, kSelAcroViewAddMenu);
  ServeVoid(op, [&](Host& host) {
    Menu* m = MenuOf(host, menu);
    if (!IsMenubar(host, menubar) || m == nullptr || !host.ui().addMenu(m, position))
      host.misuse(op, "an unknown or already placed menu");
  });
}

AVMenu NewMenu(const char* title, const char* name, ASExtension owner) {
  const char* const op = OperationName(kAcroView, kSelAcroViewNewMenu);
  return Serve(op, AVMenu{nullptr}, [&](Host& host) -> AVMenu {
    if (title == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<AVMenu>(host.ui().newMenu(title, name, owner));
  });
}

void ReleaseMenu(AVMenu menu) {
  const char* const op = OperationName(kAcroView, kSelAcroViewReleaseMenu);
  ServeVoid(op, [&](Host& host) {
    // Menus live as long as the host; releasing one only checks the handle.
    if (MenuOf(host, menu) == nullptr) host.misuse(op, "an unknown menu");
  });
}

void AddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
  const char* const op = OperationName(kAcroView, kSelAcroViewAddMenuItem);
  ServeVoid(op, [&](Host& host) {
    Menu* m = MenuOf(host, menu);
    MenuItem* i = ItemOf(host, item);
    if (m == nullptr || i == nullptr || !host.ui().addItem(m, i, position))
      host.misuse(op, "an unknown menu or an unknown or already placed item");
  });
}

AVMenuItem NewMenuItem(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                       ASInt16 flags, AVIcon icon, ASExtension owner) {
  const char* const op = OperationName(kAcroView, kSelAcroViewNewMenuItem);
  return Serve(op, AVMenuItem{nullptr}, [&](Host& host) -> AVMenuItem {
    if (title == nullptr || name == nullptr) return nullptr;
    Menu* sub = nullptr;
    if (submenu != nullptr && (sub = MenuOf(host, submenu)) == nullptr) {
      host.misuse(op, "an unknown submenu");
      return nullptr;
    }
    return reinterpret_cast<AVMenuItem>(
        host.ui().newItem(title, name, sub, longMenusOnly != 0, shortcut, flags, icon, owner));
  });
}

template <bool Execute>
void SetItemProc(AVMenuItem item, ASCallback proc, void* clientData) {
  const char* const op =
      OperationName(kAcroView, Execute ? kSelAcroViewSetItemExecuteProc : kSelAcroViewSetItemComputeEnabledProc);
  ServeVoid(op, [&](Host& host) {
    MenuItem* i = ItemOf(host, item);
    if (i == nullptr) return host.misuse(op, "an unknown menu item");
    if constexpr (Execute) {
      i->procedures.execute = reinterpret_cast<ExecuteProc>(proc);
      i->procedures.executeData = clientData;
    } else {
      i->procedures.computeEnabled = reinterpret_cast<ComputeEnabledProc>(proc);
      i->procedures.computeEnabledData = clientData;
    }
  });
}

AVToolButton FindToolButton(AVToolBar toolbar, ASAtom name) {
  const char* const op = OperationName(kAcroView, kSelAcroViewFindToolButton);
  return Serve(op, AVToolButton{nullptr}, [&](Host& host) -> AVToolButton {
    if (!IsToolbar(host, toolbar)) {
      host.misuse(op, "an unknown toolbar");
      return nullptr;
    }
    auto text = host.atoms().text(name);
    return text ? reinterpret_cast<AVToolButton>(host.ui().findButton(*text)) : nullptr;
  });
}

void AddToolButton(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  const char* const op = OperationName(kAcroView, kSelAcroViewAddToolButton);
  ServeVoid(op, [&](Host& host) {
    ToolButton* b = ButtonOf(host, button);
    ToolButton* n = neighbour != nullptr ? ButtonOf(host, neighbour) : nullptr;
    if (!IsToolbar(host, toolbar) || b == nullptr || (neighbour != nullptr && n == nullptr) ||
        !host.ui().addButton(b, before != 0, n))
      host.misuse(op, "an unknown or already placed button");
  });
}

AVToolButton NewToolButton(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  const char* const op = OperationName(kAcroView, kSelAcroViewNewToolButton);
  return Serve(op, AVToolButton{nullptr}, [&](Host& host) -> AVToolButton {
    auto text = host.atoms().text(name);
    if (!text) {
      host.misuse(op, "an unknown atom as its name");
      return nullptr;
    }
    return reinterpret_cast<AVToolButton>(host.ui().newButton(std::string(*text), icon, longOnly != 0, separator != 0));
  });
}

template <bool Execute>
void SetButtonProc(AVToolButton button, ASCallback proc, void* clientData) {
  const char* const op =
      OperationName(kAcroView, Execute ? kSelAcroViewSetButtonExecuteProc : kSelAcroViewSetButtonComputeEnabledProc);
  ServeVoid(op, [&](Host& host) {
    ToolButton* b = ButtonOf(host, button);
    if (b == nullptr) return host.misuse(op, "an unknown tool button");
    if constexpr (Execute) {
      b->procedures.execute = reinterpret_cast<ExecuteProc>(proc);
      b->procedures.executeData = clientData;
    } else {
      b->procedures.computeEnabled = reinterpret_cast<ComputeEnabledProc>(proc);
      b->procedures.computeEnabledData = clientData;
    }
  });
}

void SetButtonHelpText(AVToolButton button, const char* text) {
  const char* const op = OperationName(kAcroView, kSelAcroViewSetButtonHelpText);
  ServeVoid(op, [&](Host& host) {
    ToolButton* b = ButtonOf(host, button);
    if (b == nullptr) return host.misuse(op, "an unknown tool button");
    b->helpText = text != nullptr ? text : "";
  });
}

// ---- PDModel ----

ASBool AnnotIsValid(PDAnnot annot) {
  const char* const op = OperationName(kPDModel, kSelPDModelAnnotIsValid);
  return Serve(op, kASFalse, [&](Host& host) -> ASBool {
    const ObjectRef ref = FromAnnot(annot);
    Document* doc = DocOf(host, ref);
    return doc != nullptr && doc->type(ref) == CosType::Dictionary ? kASTrue : kASFalse;
  });
}

ASAtom AnnotSubtype(PDAnnot annot) {
  const char* const op = OperationName(kPDModel, kSelPDModelAnnotSubtype);
  return Serve(op, kASAtomNull, [&](Host& host) -> ASAtom {
    const ObjectRef ref = FromAnnot(annot);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Dictionary) {
      host.misuse(op, "an annotation that is not valid");
      return kASAtomNull;
    }
    return AtomOf(host, doc->name(doc->lookup(ref, "Subtype")));
  });
}

CosObj AnnotCosObj(PDAnnot annot) {
  const char* const op = OperationName(kPDModel, kSelPDModelAnnotCosObj);
  return Serve(op, CosObj{0, 0}, [&](Host&) { return ToCos(FromAnnot(annot)); });
}

ASInt32 PageCount(PDDoc pdDoc) {
  const char* const op = OperationName(kPDModel, kSelPDModelPageCount);
  return Serve(op, ASInt32{0}, [&](Host& host) -> ASInt32 {
    Document* doc = host.document(pdDoc);
    if (doc == nullptr) {
      host.misuse(op, "an unknown document");
      return 0;
    }
    return static_cast<ASInt32>(std::min<std::size_t>(doc->pageCount(), std::numeric_limits<ASInt32>::max()));
  });
}

PDPage AcquirePage(PDDoc pdDoc, ASInt32 index) {
  const char* const op = OperationName(kPDModel, kSelPDModelAcquirePage);
  return Serve(op, PDPage{nullptr}, [&](Host& host) -> PDPage {
    Document* doc = host.document(pdDoc);
    if (doc == nullptr || index < 0 || static_cast<std::size_t>(index) >= doc->pageCount()) {
      host.misuse(op, "an unknown document or a page index out of range");
      return nullptr;
    }
    return host.acquirePage(doc, static_cast<std::size_t>(index));
  });
}

PDAnnot AnnotByIndex(PDPage pdPage, ASInt32 index) {
  const char* const op = OperationName(kPDModel, kSelPDModelAnnotByIndex);
  return Serve(op, PDAnnot{0, 0}, [&](Host& host) -> PDAnnot {
    Document* doc = nullptr;
    Page* page = host.page(pdPage, &doc);
    if (page == nullptr || index < 0) {
      host.misuse(op, "an unknown page or a negative index");
      return PDAnnot{0, 0};
    }
    return ToAnnot(doc->annotation(*page, static_cast<std::size_t>(index)));
  });
}

ASInt32 AnnotCount(PDPage pdPage) {
  const char* const op = OperationName(kPDModel, kSelPDModelAnnotCount);
  return Serve(op, ASInt32{0}, [&](Host& host) -> ASInt32 {
    Document* doc = nullptr;
    Page* page = host.page(pdPage, &doc);
    if (page == nullptr) {
      host.misuse(op, "an unknown page");
      return 0;
    }
    return static_cast<ASInt32>(
        std::min<std::size_t>(doc->annotationCount(*page), std::numeric_limits<ASInt32>::max()));
  });
}

void ReleasePage(PDPage pdPage) {
  const char* const op = OperationName(kPDModel, kSelPDModelReleasePage);
  ServeVoid(op, [&](Host& host) {
    // Page records live as long as their document; releasing checks the handle.
    if (host.page(pdPage, nullptr) == nullptr) host.misuse(op, "an unknown page");
  });
}

// ---- Cos ----

ASInt32 ObjType(CosObj obj) {
  const char* const op = OperationName(kCos, kSelCosObjType);
  return Serve(op, kCosNull, [&](Host& host) -> ASInt32 {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    return doc != nullptr ? static_cast<ASInt32>(doc->type(ref)) : kCosNull;
  });
}

ASAtom NameAtom(CosObj obj) {
  const char* const op = OperationName(kCos, kSelCosNameAtom);
  return Serve(op, kASAtomNull, [&](Host& host) -> ASAtom {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Name) {
      host.misuse(op, "an object that is not a name");
      return kASAtomNull;
    }
    return AtomOf(host, doc->name(ref));
  });
}

CosObj DictGet(CosObj obj, ASAtom key) {
  const char* const op = OperationName(kCos, kSelCosDictGet);
  return Serve(op, CosObj{0, 0}, [&](Host& host) -> CosObj {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    auto text = host.atoms().text(key);
    const CosType type = doc != nullptr ? doc->type(ref) : CosType::Null;
    if (!text || (type != CosType::Dictionary && type != CosType::Stream)) {
      host.misuse(op, "an object that is neither a dictionary nor a stream");
      return ToCos({ref.document, 0});
    }
    return ToCos(doc->lookup(ref, *text));
  });
}

ASStm StreamOpen(CosObj obj, ASInt32 mode) {
  const char* const op = OperationName(kCos, kSelCosStreamOpen);
  return Serve(op, ASStm{nullptr}, [&](Host& host) -> ASStm {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Stream || mode < 0 || mode > 2) {
      host.misuse(op, "an object that is not a stream, or an unknown mode");
      return nullptr;
    }
    auto data = doc->openStream(ref, static_cast<StreamMode>(mode));
    if (data == nullptr) return nullptr;  // the document recorded why
    return host.openStream(std::move(data), ref, mode == kCosStreamOpenDecoded);
  });
}

ASInt32 ArrayLength(CosObj obj) {
  const char* const op = OperationName(kCos, kSelCosArrayLength);
  return Serve(op, ASInt32{0}, [&](Host& host) -> ASInt32 {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr) return 0;
    return static_cast<ASInt32>(std::min<std::size_t>(doc->arrayLength(ref), std::numeric_limits<ASInt32>::max()));
  });
}

CosObj ArrayGet(CosObj obj, ASInt32 index) {
  const char* const op = OperationName(kCos, kSelCosArrayGet);
  return Serve(op, CosObj{0, 0}, [&](Host& host) -> CosObj {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr || index < 0) return ToCos({ref.document, 0});
    return ToCos(doc->arrayElement(ref, static_cast<std::size_t>(index)));
  });
}

// ---- the tables ----

template <typename F>
HostProc Entry(F* procedure) {
  return reinterpret_cast<HostProc>(procedure);
}

struct Tables {
  std::array<std::array<HostProc, kTableSize>, kTableCount> entries = AllTraps(std::make_index_sequence<kTableCount>());
  std::array<std::array<bool, kTableSize>, kTableCount> served{};
  std::array<std::array<std::string, kTableSize>, kTableCount> names;

  template <typename Fn>
  void serve(std::size_t table, int selector, const char* role, Fn procedure) {
    const auto at = static_cast<std::size_t>(selector);
    entries[table][at] = Entry(procedure);
    served[table][at] = true;
    names[table][at] = std::string(kNames[table]) + " selector " + std::to_string(selector) + " (" + role + ")";
  }

  Tables() {
    serve<CoreAtomFromTextFn>(kCore, kSelCoreAtomFromText, "atom from text", CoreAtomFromText);
    serve<CoreCallbackForProcFn>(kCore, kSelCoreCallbackForProc, "callback", CoreCallbackForProc);
    serve<CoreGetFunctionTableFn>(kCore, kSelCoreGetFunctionTable, "function table", CoreGetFunctionTable);

    serve<AcroSupportReadStreamFn>(kAcroSupport, kSelAcroSupportReadStream, "read stream", ReadStream);
    serve<AcroSupportCloseStreamFn>(kAcroSupport, kSelAcroSupportCloseStream, "close stream", CloseStream);
    serve<AcroSupportTableVersionFn>(kAcroSupport, kSelAcroSupportTableVersion, "table version", TableVersion);

    serve<AcroViewAlertNoteFn>(kAcroView, kSelAcroViewAlertNote, "alert", AlertNote);
    serve<AcroViewHostVersionFn>(kAcroView, kSelAcroViewHostVersion, "host version", HostVersionOf);
    serve<AcroViewActiveDocViewFn>(kAcroView, kSelAcroViewActiveDocView, "active view", ActiveDocView);
    serve<AcroViewMenubarFn>(kAcroView, kSelAcroViewMenubar, "menu bar", Menubar);
    serve<AcroViewToolBarFn>(kAcroView, kSelAcroViewToolBar, "toolbar", ToolBar);
    serve<AcroViewDocOfViewFn>(kAcroView, kSelAcroViewDocOfView, "document of view", DocOfView);
    serve<AcroViewFindMenuFn>(kAcroView, kSelAcroViewFindMenu, "find menu", FindMenu);
    serve<AcroViewAddMenuFn>(kAcroView, kSelAcroViewAddMenu, "add menu", AddMenu);
    serve<AcroViewNewMenuFn>(kAcroView, kSelAcroViewNewMenu, "new menu", NewMenu);
    serve<AcroViewReleaseMenuFn>(kAcroView, kSelAcroViewReleaseMenu, "release menu", ReleaseMenu);
    serve<AcroViewAddMenuItemFn>(kAcroView, kSelAcroViewAddMenuItem, "add menu item", AddMenuItem);
    serve<AcroViewNewMenuItemFn>(kAcroView, kSelAcroViewNewMenuItem, "new menu item", NewMenuItem);
    serve<AcroViewSetItemProcFn>(kAcroView, kSelAcroViewSetItemExecuteProc, "item execute procedure",
                                 SetItemProc<true>);
    serve<AcroViewSetItemProcFn>(kAcroView, kSelAcroViewSetItemComputeEnabledProc, "item compute-enabled procedure",
                                 SetItemProc<false>);
    serve<AcroViewFindToolButtonFn>(kAcroView, kSelAcroViewFindToolButton, "find tool button", FindToolButton);
    serve<AcroViewAddToolButtonFn>(kAcroView, kSelAcroViewAddToolButton, "add tool button", AddToolButton);
    serve<AcroViewNewToolButtonFn>(kAcroView, kSelAcroViewNewToolButton, "new tool button", NewToolButton);
    serve<AcroViewSetButtonProcFn>(kAcroView, kSelAcroViewSetButtonExecuteProc, "button execute procedure",
                                   SetButtonProc<true>);
    serve<AcroViewSetButtonProcFn>(kAcroView, kSelAcroViewSetButtonComputeEnabledProc,
                                   "button compute-enabled procedure", SetButtonProc<false>);
    serve<AcroViewSetButtonHelpTextFn>(kAcroView, kSelAcroViewSetButtonHelpText, "button help text", SetButtonHelpText);

    serve<PDModelAnnotIsValidFn>(kPDModel, kSelPDModelAnnotIsValid, "annotation is valid", AnnotIsValid);
    serve<PDModelAnnotSubtypeFn>(kPDModel, kSelPDModelAnnotSubtype, "annotation subtype", AnnotSubtype);
    serve<PDModelAnnotCosObjFn>(kPDModel, kSelPDModelAnnotCosObj, "annotation object", AnnotCosObj);
    serve<PDModelPageCountFn>(kPDModel, kSelPDModelPageCount, "page count", PageCount);
    serve<PDModelAcquirePageFn>(kPDModel, kSelPDModelAcquirePage, "acquire page", AcquirePage);
    serve<PDModelAnnotByIndexFn>(kPDModel, kSelPDModelAnnotByIndex, "annotation by index", AnnotByIndex);
    serve<PDModelAnnotCountFn>(kPDModel, kSelPDModelAnnotCount, "annotation count", AnnotCount);
    serve<PDModelReleasePageFn>(kPDModel, kSelPDModelReleasePage, "release page", ReleasePage);

    serve<CosObjTypeFn>(kCos, kSelCosObjType, "object type", ObjType);
    serve<CosNameAtomFn>(kCos, kSelCosNameAtom, "name atom", NameAtom);
    serve<CosDictGetFn>(kCos, kSelCosDictGet, "dictionary entry", DictGet);
    serve<CosStreamOpenFn>(kCos, kSelCosStreamOpen, "open stream", StreamOpen);
    serve<CosArrayLengthFn>(kCos, kSelCosArrayLength, "array length", ArrayLength);
    serve<CosArrayGetFn>(kCos, kSelCosArrayGet, "array element", ArrayGet);
  }
};

Tables& AllTables() {
  static Tables tables;
  return tables;
}

const char* OperationName(std::size_t table, int selector) {
  return AllTables().names[table][static_cast<std::size_t>(selector)].c_str();
}

}  // namespace

HostFunctionTable TableByName(std::string_view name) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (name == kNames[i]) return AllTables().entries[i].data();
  return nullptr;
}

const char* TableName(HostFunctionTable table) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (table == AllTables().entries[i].data()) return kNames[i];
  return nullptr;
}

std::span<const char* const> TableNames() {
  return kNames;
}

bool IsServed(HostFunctionTable table, std::size_t selector) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (table == AllTables().entries[i].data()) return selector < kTableSize && AllTables().served[i][selector];
  return false;
}

}  // namespace vxapp
