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

constexpr const char* kNames[kTableCount] = {
    kHostTableCore,          kHostTableAcroSupport, kHostTableCos,     kHostTablePDModel, kHostTablePDFEditWrite,
    kHostTablePDFEditRead,   kHostTablePDSysFont,   kHostTablePagePDEContent, kHostTableAcroView,
    kHostTablePDSWrite,      kHostTablePDSRead,     kHostTableWin,     kHostTableASExtra};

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

CosObj ToCos(ObjectRef ref) { return {ref.document, ref.slot}; }
ObjectRef FromCos(CosObj obj) { return {obj.a, obj.b}; }
PDAnnot ToAnnot(ObjectRef ref) { return {ref.document, ref.slot}; }
ObjectRef FromAnnot(PDAnnot annot) { return {annot.a, annot.b}; }

// The document a Cos value belongs to; null for a value of no open document.
Document* DocOf(Host& host, ObjectRef ref) { return host.documentBySerial(ref.document); }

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
bool IsMenubar(Host& host, AVMenubar bar) { return bar == reinterpret_cast<AVMenubar>(&host.ui()); }
bool IsToolbar(Host& host, AVToolBar bar) {
  return bar == reinterpret_cast<AVToolBar>(const_cast<std::vector<ToolButton*>*>(&host.ui().toolbar()));
}

// ---- Core ----

ASAtom CoreAtomFromText(const char* text) {
  return Serve("Core selector 5 (atom from text)", kASAtomNull, [&](Host& host) -> ASAtom {
    if (text == nullptr) {
      host.misuse("Core selector 5 (atom from text)", "no text");
      return kASAtomNull;
    }
    auto atom = host.atoms().intern(text);
    if (!atom) host.misuse("Core selector 5 (atom from text)", "more distinct texts than atoms can number");
    return atom.value_or(kASAtomNull);
  });
}

ASCallback CoreCallbackForProc(ASExtension extension, HostProc proc) {
  return Serve("Core selector 8 (callback)", ASCallback{nullptr}, [&](Host& host) -> ASCallback {
    if (!host.isExtension(extension)) host.misuse("Core selector 8 (callback)", "an unknown extension handle");
    // A callback is the procedure itself: the host calls it with the
    // signature of the procedure that was wrapped.
    return proc;
  });
}

ASVersion TableVersionFor(Host& host, HostFunctionTable table) {
  return TableName(table) != nullptr ? host.version().packed() : kASVersionUnknown;
}

HostFunctionTable CoreGetFunctionTable(ASAtom name, ASVersion version) {
  return Serve("Core selector 10 (function table)", HostFunctionTable{nullptr}, [&](Host& host) -> HostFunctionTable {
    auto text = host.atoms().text(name);
    if (!text) return nullptr;
    HostFunctionTable table = TableByName(*text);
    if (table == nullptr || version > TableVersionFor(host, table)) return nullptr;
    return table;
  });
}

// ---- AcroSupport ----

ASInt32 ReadStream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream) {
  return Serve("AcroSupport selector 43 (read stream)", ASInt32{0}, [&](Host& host) -> ASInt32 {
    StreamData* data = host.stream(stream);
    if (data == nullptr) {
      host.misuse("AcroSupport selector 43 (read stream)", "an unknown or closed stream");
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
  ServeVoid("AcroSupport selector 45 (close stream)", [&](Host& host) {
    if (!host.closeStream(stream)) host.misuse("AcroSupport selector 45 (close stream)", "an unknown or closed stream");
  });
}

ASVersion TableVersion(HostFunctionTable table) {
  return Serve("AcroSupport selector 103 (table version)", kASVersionUnknown,
               [&](Host& host) { return TableVersionFor(host, table); });
}

// ---- AcroView ----

void AlertNote(const char* text) {
  ServeVoid("AcroView selector 5 (alert)", [&](Host& host) { host.alert(text != nullptr ? text : ""); });
}

void HostVersionOf(ASInt16* major, ASInt16* minor) {
  ServeVoid("AcroView selector 7 (host version)", [&](Host& host) {
    if (major != nullptr) *major = host.version().major;
    if (minor != nullptr) *minor = host.version().minor;
  });
}

AVDoc ActiveDocView() {
  return Serve("AcroView selector 12 (active view)", AVDoc{nullptr}, [](Host& host) { return host.activeView(); });
}

AVMenubar Menubar() {
  return Serve("AcroView selector 16 (menu bar)", AVMenubar{nullptr},
               [](Host& host) { return reinterpret_cast<AVMenubar>(&host.ui()); });
}

AVToolBar ToolBar() {
  return Serve("AcroView selector 17 (toolbar)", AVToolBar{nullptr}, [](Host& host) {
    return reinterpret_cast<AVToolBar>(const_cast<std::vector<ToolButton*>*>(&host.ui().toolbar()));
  });
}

PDDoc DocOfView(AVDoc view) {
  return Serve("AcroView selector 48 (document of view)", PDDoc{nullptr}, [&](Host& host) -> PDDoc {
    Document* doc = host.documentOfView(view);
    if (doc == nullptr && view != nullptr) host.misuse("AcroView selector 48 (document of view)", "an unknown view");
    return reinterpret_cast<PDDoc>(doc);
  });
}

AVMenu FindMenu(AVMenubar menubar, const char* name) {
  return Serve("AcroView selector 71 (find menu)", AVMenu{nullptr}, [&](Host& host) -> AVMenu {
    if (!IsMenubar(host, menubar)) {
      host.misuse("AcroView selector 71 (find menu)", "an unknown menu bar");
      return nullptr;
    }
    return name != nullptr ? reinterpret_cast<AVMenu>(host.ui().findMenu(name)) : nullptr;
  });
}

void AddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  ServeVoid("AcroView selector 77 (add menu)", [&](Host& host) {
    Menu* m = MenuOf(host, menu);
    if (!IsMenubar(host, menubar) || m == nullptr || !host.ui().addMenu(m, position))
      host.misuse("AcroView selector 77 (add menu)", "an unknown or already placed menu");
  });
}

AVMenu NewMenu(const char* title, const char* name, ASExtension owner) {
  return Serve("AcroView selector 78 (new menu)", AVMenu{nullptr}, [&](Host& host) -> AVMenu {
    if (title == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<AVMenu>(host.ui().newMenu(title, name, owner));
  });
}

void ReleaseMenu(AVMenu menu) {
  ServeVoid("AcroView selector 80 (release menu)", [&](Host& host) {
    // Menus live as long as the host; releasing one only checks the handle.
    if (MenuOf(host, menu) == nullptr) host.misuse("AcroView selector 80 (release menu)", "an unknown menu");
  });
}

void AddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
  ServeVoid("AcroView selector 89 (add menu item)", [&](Host& host) {
    Menu* m = MenuOf(host, menu);
    MenuItem* i = ItemOf(host, item);
    if (m == nullptr || i == nullptr || !host.ui().addItem(m, i, position))
      host.misuse("AcroView selector 89 (add menu item)", "an unknown menu or an unknown or already placed item");
  });
}

AVMenuItem NewMenuItem(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                       ASInt16 flags, AVIcon icon, ASExtension owner) {
  return Serve("AcroView selector 90 (new menu item)", AVMenuItem{nullptr}, [&](Host& host) -> AVMenuItem {
    if (title == nullptr || name == nullptr) return nullptr;
    Menu* sub = nullptr;
    if (submenu != nullptr && (sub = MenuOf(host, submenu)) == nullptr) {
      host.misuse("AcroView selector 90 (new menu item)", "an unknown submenu");
      return nullptr;
    }
    return reinterpret_cast<AVMenuItem>(
        host.ui().newItem(title, name, sub, longMenusOnly != 0, shortcut, flags, icon, owner));
  });
}

template <bool Execute>
void SetItemProc(AVMenuItem item, ASCallback proc, void* clientData) {
  const char* op = Execute ? "AcroView selector 99 (item execute procedure)"
                           : "AcroView selector 100 (item compute-enabled procedure)";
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
  return Serve("AcroView selector 163 (find tool button)", AVToolButton{nullptr}, [&](Host& host) -> AVToolButton {
    if (!IsToolbar(host, toolbar)) {
      host.misuse("AcroView selector 163 (find tool button)", "an unknown toolbar");
      return nullptr;
    }
    auto text = host.atoms().text(name);
    return text ? reinterpret_cast<AVToolButton>(host.ui().findButton(*text)) : nullptr;
  });
}

void AddToolButton(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  ServeVoid("AcroView selector 165 (add tool button)", [&](Host& host) {
    ToolButton* b = ButtonOf(host, button);
    ToolButton* n = neighbour != nullptr ? ButtonOf(host, neighbour) : nullptr;
    if (!IsToolbar(host, toolbar) || b == nullptr || (neighbour != nullptr && n == nullptr) ||
        !host.ui().addButton(b, before != 0, n))
      host.misuse("AcroView selector 165 (add tool button)", "an unknown or already placed button");
  });
}

AVToolButton NewToolButton(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  return Serve("AcroView selector 169 (new tool button)", AVToolButton{nullptr}, [&](Host& host) -> AVToolButton {
    auto text = host.atoms().text(name);
    if (!text) {
      host.misuse("AcroView selector 169 (new tool button)", "an unknown atom as its name");
      return nullptr;
    }
    return reinterpret_cast<AVToolButton>(host.ui().newButton(std::string(*text), icon, longOnly != 0, separator != 0));
  });
}

template <bool Execute>
void SetButtonProc(AVToolButton button, ASCallback proc, void* clientData) {
  const char* op = Execute ? "AcroView selector 175 (button execute procedure)"
                           : "AcroView selector 176 (button compute-enabled procedure)";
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
  ServeVoid("AcroView selector 214 (button help text)", [&](Host& host) {
    ToolButton* b = ButtonOf(host, button);
    if (b == nullptr) return host.misuse("AcroView selector 214 (button help text)", "an unknown tool button");
    b->helpText = text != nullptr ? text : "";
  });
}

// ---- PDModel ----

ASBool AnnotIsValid(PDAnnot annot) {
  return Serve("PDModel selector 15 (annotation is valid)", kASFalse, [&](Host& host) -> ASBool {
    const ObjectRef ref = FromAnnot(annot);
    Document* doc = DocOf(host, ref);
    return doc != nullptr && doc->type(ref) == CosType::Dictionary ? kASTrue : kASFalse;
  });
}

ASAtom AnnotSubtype(PDAnnot annot) {
  return Serve("PDModel selector 16 (annotation subtype)", kASAtomNull, [&](Host& host) -> ASAtom {
    const ObjectRef ref = FromAnnot(annot);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Dictionary) {
      host.misuse("PDModel selector 16 (annotation subtype)", "an annotation that is not valid");
      return kASAtomNull;
    }
    return AtomOf(host, doc->name(doc->lookup(ref, "Subtype")));
  });
}

CosObj AnnotCosObj(PDAnnot annot) {
  return Serve("PDModel selector 26 (annotation object)", CosObj{0, 0},
               [&](Host&) { return ToCos(FromAnnot(annot)); });
}

ASInt32 PageCount(PDDoc pdDoc) {
  return Serve("PDModel selector 83 (page count)", ASInt32{0}, [&](Host& host) -> ASInt32 {
    Document* doc = host.document(pdDoc);
    if (doc == nullptr) {
      host.misuse("PDModel selector 83 (page count)", "an unknown document");
      return 0;
    }
    return static_cast<ASInt32>(std::min<std::size_t>(doc->pageCount(), std::numeric_limits<ASInt32>::max()));
  });
}

PDPage AcquirePage(PDDoc pdDoc, ASInt32 index) {
  return Serve("PDModel selector 84 (acquire page)", PDPage{nullptr}, [&](Host& host) -> PDPage {
    Document* doc = host.document(pdDoc);
    if (doc == nullptr || index < 0 || static_cast<std::size_t>(index) >= doc->pageCount()) {
      host.misuse("PDModel selector 84 (acquire page)", "an unknown document or a page index out of range");
      return nullptr;
    }
    return host.acquirePage(doc, static_cast<std::size_t>(index));
  });
}

PDAnnot AnnotByIndex(PDPage pdPage, ASInt32 index) {
  return Serve("PDModel selector 152 (annotation by index)", PDAnnot{0, 0}, [&](Host& host) -> PDAnnot {
    Document* doc = nullptr;
    Page* page = host.page(pdPage, &doc);
    if (page == nullptr || index < 0) {
      host.misuse("PDModel selector 152 (annotation by index)", "an unknown page or a negative index");
      return PDAnnot{0, 0};
    }
    return ToAnnot(doc->annotation(*page, static_cast<std::size_t>(index)));
  });
}

ASInt32 AnnotCount(PDPage pdPage) {
  return Serve("PDModel selector 157 (annotation count)", ASInt32{0}, [&](Host& host) -> ASInt32 {
    Document* doc = nullptr;
    Page* page = host.page(pdPage, &doc);
    if (page == nullptr) {
      host.misuse("PDModel selector 157 (annotation count)", "an unknown page");
      return 0;
    }
    return static_cast<ASInt32>(std::min<std::size_t>(doc->annotationCount(*page), std::numeric_limits<ASInt32>::max()));
  });
}

void ReleasePage(PDPage pdPage) {
  ServeVoid("PDModel selector 200 (release page)", [&](Host& host) {
    // Page records live as long as their document; releasing checks the handle.
    if (host.page(pdPage, nullptr) == nullptr) host.misuse("PDModel selector 200 (release page)", "an unknown page");
  });
}

// ---- Cos ----

ASInt32 ObjType(CosObj obj) {
  return Serve("Cos selector 2 (object type)", kCosNull, [&](Host& host) -> ASInt32 {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    return doc != nullptr ? static_cast<ASInt32>(doc->type(ref)) : kCosNull;
  });
}

ASAtom NameAtom(CosObj obj) {
  return Serve("Cos selector 19 (name atom)", kASAtomNull, [&](Host& host) -> ASAtom {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Name) {
      host.misuse("Cos selector 19 (name atom)", "an object that is not a name");
      return kASAtomNull;
    }
    return AtomOf(host, doc->name(ref));
  });
}

CosObj DictGet(CosObj obj, ASAtom key) {
  return Serve("Cos selector 21 (dictionary entry)", CosObj{0, 0}, [&](Host& host) -> CosObj {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    auto text = host.atoms().text(key);
    const CosType type = doc != nullptr ? doc->type(ref) : CosType::Null;
    if (!text || (type != CosType::Dictionary && type != CosType::Stream)) {
      host.misuse("Cos selector 21 (dictionary entry)", "an object that is neither a dictionary nor a stream");
      return ToCos({ref.document, 0});
    }
    return ToCos(doc->lookup(ref, *text));
  });
}

ASStm StreamOpen(CosObj obj, ASInt32 mode) {
  return Serve("Cos selector 32 (open stream)", ASStm{nullptr}, [&](Host& host) -> ASStm {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr || doc->type(ref) != CosType::Stream || mode < 0 || mode > 2) {
      host.misuse("Cos selector 32 (open stream)", "an object that is not a stream, or an unknown mode");
      return nullptr;
    }
    auto data = doc->openStream(ref, static_cast<StreamMode>(mode));
    if (data == nullptr) return nullptr;  // the document recorded why
    return host.openStream(std::move(data), ref, mode == kCosStreamOpenDecoded);
  });
}

ASInt32 ArrayLength(CosObj obj) {
  return Serve("Cos selector 200 (array length)", ASInt32{0}, [&](Host& host) -> ASInt32 {
    const ObjectRef ref = FromCos(obj);
    Document* doc = DocOf(host, ref);
    if (doc == nullptr) return 0;
    return static_cast<ASInt32>(std::min<std::size_t>(doc->arrayLength(ref), std::numeric_limits<ASInt32>::max()));
  });
}

CosObj ArrayGet(CosObj obj, ASInt32 index) {
  return Serve("Cos selector 201 (array element)", CosObj{0, 0}, [&](Host& host) -> CosObj {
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

  template <typename Fn>
  void serve(std::size_t table, int selector, Fn procedure) {
    entries[table][static_cast<std::size_t>(selector)] = Entry(procedure);
    served[table][static_cast<std::size_t>(selector)] = true;
  }

  Tables() {
    serve<CoreAtomFromTextFn>(kCore, kSelCoreAtomFromText, CoreAtomFromText);
    serve<CoreCallbackForProcFn>(kCore, kSelCoreCallbackForProc, CoreCallbackForProc);
    serve<CoreGetFunctionTableFn>(kCore, kSelCoreGetFunctionTable, CoreGetFunctionTable);

    serve<AcroSupportReadStreamFn>(kAcroSupport, kSelAcroSupportReadStream, ReadStream);
    serve<AcroSupportCloseStreamFn>(kAcroSupport, kSelAcroSupportCloseStream, CloseStream);
    serve<AcroSupportTableVersionFn>(kAcroSupport, kSelAcroSupportTableVersion, TableVersion);

    serve<AcroViewAlertNoteFn>(kAcroView, kSelAcroViewAlertNote, AlertNote);
    serve<AcroViewHostVersionFn>(kAcroView, kSelAcroViewHostVersion, HostVersionOf);
    serve<AcroViewActiveDocViewFn>(kAcroView, kSelAcroViewActiveDocView, ActiveDocView);
    serve<AcroViewMenubarFn>(kAcroView, kSelAcroViewMenubar, Menubar);
    serve<AcroViewToolBarFn>(kAcroView, kSelAcroViewToolBar, ToolBar);
    serve<AcroViewDocOfViewFn>(kAcroView, kSelAcroViewDocOfView, DocOfView);
    serve<AcroViewFindMenuFn>(kAcroView, kSelAcroViewFindMenu, FindMenu);
    serve<AcroViewAddMenuFn>(kAcroView, kSelAcroViewAddMenu, AddMenu);
    serve<AcroViewNewMenuFn>(kAcroView, kSelAcroViewNewMenu, NewMenu);
    serve<AcroViewReleaseMenuFn>(kAcroView, kSelAcroViewReleaseMenu, ReleaseMenu);
    serve<AcroViewAddMenuItemFn>(kAcroView, kSelAcroViewAddMenuItem, AddMenuItem);
    serve<AcroViewNewMenuItemFn>(kAcroView, kSelAcroViewNewMenuItem, NewMenuItem);
    serve<AcroViewSetItemProcFn>(kAcroView, kSelAcroViewSetItemExecuteProc, SetItemProc<true>);
    serve<AcroViewSetItemProcFn>(kAcroView, kSelAcroViewSetItemComputeEnabledProc, SetItemProc<false>);
    serve<AcroViewFindToolButtonFn>(kAcroView, kSelAcroViewFindToolButton, FindToolButton);
    serve<AcroViewAddToolButtonFn>(kAcroView, kSelAcroViewAddToolButton, AddToolButton);
    serve<AcroViewNewToolButtonFn>(kAcroView, kSelAcroViewNewToolButton, NewToolButton);
    serve<AcroViewSetButtonProcFn>(kAcroView, kSelAcroViewSetButtonExecuteProc, SetButtonProc<true>);
    serve<AcroViewSetButtonProcFn>(kAcroView, kSelAcroViewSetButtonComputeEnabledProc, SetButtonProc<false>);
    serve<AcroViewSetButtonHelpTextFn>(kAcroView, kSelAcroViewSetButtonHelpText, SetButtonHelpText);

    serve<PDModelAnnotIsValidFn>(kPDModel, kSelPDModelAnnotIsValid, AnnotIsValid);
    serve<PDModelAnnotSubtypeFn>(kPDModel, kSelPDModelAnnotSubtype, AnnotSubtype);
    serve<PDModelAnnotCosObjFn>(kPDModel, kSelPDModelAnnotCosObj, AnnotCosObj);
    serve<PDModelPageCountFn>(kPDModel, kSelPDModelPageCount, PageCount);
    serve<PDModelAcquirePageFn>(kPDModel, kSelPDModelAcquirePage, AcquirePage);
    serve<PDModelAnnotByIndexFn>(kPDModel, kSelPDModelAnnotByIndex, AnnotByIndex);
    serve<PDModelAnnotCountFn>(kPDModel, kSelPDModelAnnotCount, AnnotCount);
    serve<PDModelReleasePageFn>(kPDModel, kSelPDModelReleasePage, ReleasePage);

    serve<CosObjTypeFn>(kCos, kSelCosObjType, ObjType);
    serve<CosNameAtomFn>(kCos, kSelCosNameAtom, NameAtom);
    serve<CosDictGetFn>(kCos, kSelCosDictGet, DictGet);
    serve<CosStreamOpenFn>(kCos, kSelCosStreamOpen, StreamOpen);
    serve<CosArrayLengthFn>(kCos, kSelCosArrayLength, ArrayLength);
    serve<CosArrayGetFn>(kCos, kSelCosArrayGet, ArrayGet);
  }
};

Tables& AllTables() {
  static Tables tables;
  return tables;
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

std::span<const char* const> TableNames() { return kNames; }

bool IsServed(HostFunctionTable table, std::size_t selector) {
  for (std::size_t i = 0; i < kTableCount; ++i)
    if (table == AllTables().entries[i].data()) return selector < kTableSize && AllTables().served[i][selector];
  return false;
}

}  // namespace vxapp
