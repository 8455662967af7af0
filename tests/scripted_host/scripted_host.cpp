#include "scripted_host.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace scripted {

namespace {

constexpr std::size_t kTableSize = 256;
constexpr ASVersion kDefaultVersion = 0x90000;

const char* const kTableNames[] = {kHostTableCore,      kHostTableAcroSupport,    kHostTableCos,
                                   kHostTablePDModel,   kHostTablePDFEditWrite,   kHostTablePDFEditRead,
                                   kHostTablePDSysFont, kHostTablePagePDEContent, kHostTableAcroView,
                                   kHostTablePDSWrite,  kHostTablePDSRead,        kHostTableWin,
                                   kHostTableASExtra};
constexpr std::size_t kTableCount = sizeof(kTableNames) / sizeof(kTableNames[0]);

ScriptedHost* g_current = nullptr;

struct CosRecord {
  ASInt32 type = kCosNull;
  int integer = 0;
  std::string text;                                  // name, string, or stream data
  std::vector<std::pair<std::string, int>> entries;  // dictionary (or stream dictionary)
  std::vector<int> items;                            // array
  bool unreadable = false;
};

struct AnnotRecord {
  int page = 0;
  std::string subtype;
  int dict = 0;
  bool valid = true;
};

struct PageRecord {
  int index = 0;
  std::vector<int> annots;  // annotation ids
  int acquires = 0;
  int releases = 0;
};

struct StreamState {
  int number = 0;
  int obj = 0;
  std::size_t position = 0;
  bool closed = false;
};

struct ViewRecord {
  int unused = 0;
};
struct DocRecord {
  int unused = 0;
};
struct BarRecord {
  int unused = 0;
};

std::string Quote(const char* text) {
  return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

}  // namespace

struct ScriptedHost::Impl {
  std::array<std::array<HostProc, kTableSize>, kTableCount> tables{};
  std::array<ASVersion, kTableCount> versions{};
  ASExtensionRec* extension = reinterpret_cast<ASExtensionRec*>(&extensionTag);
  int extensionTag = 0;

  std::vector<std::string> atomTexts;
  std::map<std::string, ASAtom> atoms;

  std::vector<CosRecord> objects{CosRecord{}};  // record 0: the null object
  std::vector<AnnotRecord> annots{AnnotRecord{}};
  std::vector<std::unique_ptr<PageRecord>> pages;
  std::vector<std::unique_ptr<StreamState>> streams;

  ViewRecord view;
  DocRecord doc;
  bool viewActive = false;
  bool viewHasDocument = false;

  BarRecord menubar;
  BarRecord toolbar;
  std::vector<std::unique_ptr<Menu>> menus;
  std::vector<std::unique_ptr<MenuItem>> items;
  std::vector<std::unique_ptr<ToolButton>> buttons;
  std::vector<std::pair<Menu*, ASInt32>> menubarMenus;
  std::vector<ToolButton*> toolbarButtons;

  std::vector<HostCall> calls;

  int TableIndex(const std::string& name) const {
    for (std::size_t i = 0; i < kTableCount; ++i)
      if (name == kTableNames[i]) return static_cast<int>(i);
    return -1;
  }
  const CosRecord* Object(CosObj obj) const {
    if (obj.a == 0 || obj.a >= objects.size()) return nullptr;
    return &objects[obj.a];
  }
  CosObj Add(CosRecord record) {
    objects.push_back(std::move(record));
    return CosObj{static_cast<ASUns32>(objects.size() - 1), 0};
  }
  const AnnotRecord* Annot(PDAnnot annot) const {
    if (annot.a == 0 || annot.a >= annots.size()) return nullptr;
    return &annots[annot.a];
  }
  PageRecord* Page(PDPage page) const {
    for (const auto& p : pages)
      if (reinterpret_cast<PDPage>(p.get()) == page) return p.get();
    return nullptr;
  }
  StreamState* Stream(ASStm stream) const {
    for (const auto& s : streams)
      if (reinterpret_cast<ASStm>(s.get()) == stream) return s.get();
    return nullptr;
  }
  Menu* MenuRecord(AVMenu menu) const {
    for (const auto& m : menus)
      if (reinterpret_cast<AVMenu>(m.get()) == menu) return m.get();
    return nullptr;
  }
  MenuItem* ItemRecord(AVMenuItem item) const {
    for (const auto& i : items)
      if (reinterpret_cast<AVMenuItem>(i.get()) == item) return i.get();
    return nullptr;
  }
  ToolButton* ButtonRecord(AVToolButton button) const {
    for (const auto& b : buttons)
      if (reinterpret_cast<AVToolButton>(b.get()) == button) return b.get();
    return nullptr;
  }

  std::string ObjText(CosObj obj) const { return Object(obj) ? "obj " + std::to_string(obj.a) : "null obj"; }
  std::string AnnotText(PDAnnot annot) const {
    return Annot(annot) ? "annot " + std::to_string(annot.a) : "null annot";
  }
  std::string PageText(PDPage page) const {
    PageRecord* p = Page(page);
    return p ? "page " + std::to_string(p->index) : "null page";
  }
  std::string AtomText(ASAtom atom) const {
    return atom < atomTexts.size() ? "\"" + atomTexts[atom] + "\"" : "no atom";
  }
  std::string MenuText(AVMenu menu) const {
    Menu* m = MenuRecord(menu);
    return m ? "menu " + m->name : "null menu";
  }
  std::string ItemText(AVMenuItem item) const {
    MenuItem* i = ItemRecord(item);
    return i ? "item " + i->name : "null item";
  }
  std::string ButtonText(AVToolButton button) const {
    ToolButton* b = ButtonRecord(button);
    return b ? "button " + b->name : "null button";
  }
};

namespace {

ScriptedHost::Impl& H() {
  return ScriptedHost::Current().impl();
}

void Record(const char* table, int selector, std::string args) {
  ScriptedHost& host = ScriptedHost::Current();
  host.impl().calls.push_back(HostCall{table, selector, std::move(args)});
  if (host.onCall) host.onCall(host.impl().calls.back());
}

// ---- Core

ASAtom CoreAtomFromText(const char* text) {
  Record("Core", kSelCoreAtomFromText, Quote(text));
  return text == nullptr ? kASAtomNull : ScriptedHost::Current().Atom(text);
}

ASCallback CoreCallbackForProc(ASExtension extension, HostProc proc) {
  Record("Core", kSelCoreCallbackForProc, extension == H().extension ? "extension" : "other extension");
  ScriptedHost::Current().wrappedProcs.emplace_back(extension, proc);
  return proc;
}

HostFunctionTable CoreGetFunctionTable(ASAtom name, ASVersion version) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", version);
  Record("Core", kSelCoreGetFunctionTable, H().AtomText(name) + ", " + buffer);
  ScriptedHost& host = ScriptedHost::Current();
  std::string text = host.AtomText(name);
  int index = H().TableIndex(text);
  if (index < 0 || H().versions[index] == 0 || version > H().versions[index]) return nullptr;
  return H().tables[index].data();
}

// ---- AcroSupport

ASInt32 AcroSupportReadStream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream) {
  StreamState* s = H().Stream(stream);
  Record("AcroSupport", kSelAcroSupportReadStream,
         (s ? "stream " + std::to_string(s->number) : std::string("null stream")) + ", " + std::to_string(itemSize) +
             ", " + std::to_string(itemCount));
  if (s == nullptr || s->closed || buffer == nullptr || itemSize <= 0 || itemCount <= 0) return 0;
  const std::string& data = H().objects[s->obj].text;
  std::size_t items = std::min<std::size_t>((data.size() - s->position) / itemSize, itemCount);
  std::memcpy(buffer, data.data() + s->position, items * itemSize);
  s->position += items * itemSize;
  return static_cast<ASInt32>(items);
}

void AcroSupportCloseStream(ASStm stream) {
  StreamState* s = H().Stream(stream);
  Record("AcroSupport", kSelAcroSupportCloseStream, s ? "stream " + std::to_string(s->number) : "null stream");
  if (s != nullptr) s->closed = true;
}

ASVersion AcroSupportTableVersion(HostFunctionTable table) {
  for (std::size_t i = 0; i < kTableCount; ++i) {
    if (table == H().tables[i].data()) {
      Record("AcroSupport", kSelAcroSupportTableVersion, kTableNames[i]);
      return H().versions[i];
    }
  }
  Record("AcroSupport", kSelAcroSupportTableVersion, "unknown table");
  return 0;
}

// ---- AcroView

void AcroViewAlertNote(const char* text) {
  Record("AcroView", kSelAcroViewAlertNote, Quote(text));
  ScriptedHost::Current().alerts.push_back(text ? text : "");
}

void AcroViewHostVersion(ASInt16* major, ASInt16* minor) {
  Record("AcroView", kSelAcroViewHostVersion, "");
  if (major) *major = ScriptedHost::Current().versionMajor;
  if (minor) *minor = ScriptedHost::Current().versionMinor;
}

AVDoc AcroViewActiveDocView() {
  Record("AcroView", kSelAcroViewActiveDocView, "");
  return ScriptedHost::Current().ActiveView();
}

AVMenubar AcroViewMenubar() {
  Record("AcroView", kSelAcroViewMenubar, "");
  return ScriptedHost::Current().Menubar();
}

AVToolBar AcroViewToolBar() {
  Record("AcroView", kSelAcroViewToolBar, "");
  return ScriptedHost::Current().ToolBar();
}

PDDoc AcroViewDocOfView(AVDoc view) {
  bool known = view != nullptr && view == ScriptedHost::Current().ActiveView();
  Record("AcroView", kSelAcroViewDocOfView, known ? "view" : view == nullptr ? "null view" : "unknown view");
  if (!known || !H().viewHasDocument) return nullptr;
  return reinterpret_cast<PDDoc>(&H().doc);
}

AVMenu AcroViewFindMenu(AVMenubar menubar, const char* name) {
  Record("AcroView", kSelAcroViewFindMenu, std::string(menubar ? "menubar" : "null menubar") + ", " + Quote(name));
  if (menubar == nullptr || name == nullptr) return nullptr;
  for (auto& [menu, position] : H().menubarMenus)
    if (menu->name == name) return reinterpret_cast<AVMenu>(menu);
  return nullptr;
}

void AcroViewAddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  Record(
      "AcroView", kSelAcroViewAddMenu,
      std::string(menubar ? "menubar" : "null menubar") + ", " + H().MenuText(menu) + ", " + std::to_string(position));
  if (Menu* m = H().MenuRecord(menu); m && menubar) H().menubarMenus.emplace_back(m, position);
}

AVMenu AcroViewNewMenu(const char* title, const char* name, ASExtension owner) {
  Record("AcroView", kSelAcroViewNewMenu,
         Quote(title) + ", " + Quote(name) + ", " + (owner == H().extension ? "extension" : "other extension"));
  if (ScriptedHost::Current().failNewMenu) return nullptr;
  auto menu = std::make_unique<Menu>();
  menu->title = title ? title : "";
  menu->name = name ? name : "";
  menu->owner = owner;
  H().menus.push_back(std::move(menu));
  return reinterpret_cast<AVMenu>(H().menus.back().get());
}

void AcroViewReleaseMenu(AVMenu menu) {
  Record("AcroView", kSelAcroViewReleaseMenu, H().MenuText(menu));
  if (Menu* m = H().MenuRecord(menu)) ++m->releases;
}

void AcroViewAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
  Record("AcroView", kSelAcroViewAddMenuItem,
         H().MenuText(menu) + ", " + H().ItemText(item) + ", " + std::to_string(position));
  if (Menu* m = H().MenuRecord(menu); m && H().ItemRecord(item)) m->items.emplace_back(item, position);
}

AVMenuItem AcroViewNewMenuItem(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                               ASInt16 flags, AVIcon icon, ASExtension owner) {
  Record("AcroView", kSelAcroViewNewMenuItem,
         Quote(title) + ", " + Quote(name) + ", " + (submenu ? H().MenuText(submenu) : "no submenu") + ", " +
             std::to_string(longMenusOnly) + ", " + std::to_string(static_cast<int>(shortcut)) + ", " +
             std::to_string(flags) + ", " + (icon ? "icon" : "no icon") + ", " +
             (owner == H().extension ? "extension" : "other extension"));
  const auto& fails = ScriptedHost::Current().failItemNames;
  if (name && std::find(fails.begin(), fails.end(), name) != fails.end()) return nullptr;
  auto item = std::make_unique<MenuItem>();
  item->title = title ? title : "";
  item->name = name ? name : "";
  item->submenu = submenu;
  item->longMenusOnly = longMenusOnly;
  item->shortcut = shortcut;
  item->flags = flags;
  item->icon = icon;
  item->owner = owner;
  H().items.push_back(std::move(item));
  return reinterpret_cast<AVMenuItem>(H().items.back().get());
}

void AcroViewSetItemExecuteProc(AVMenuItem item, ASCallback proc, void* clientData) {
  Record("AcroView", kSelAcroViewSetItemExecuteProc,
         H().ItemText(item) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (MenuItem* i = H().ItemRecord(item)) {
    i->execute = proc;
    i->executeData = clientData;
  }
}

void AcroViewSetItemComputeEnabledProc(AVMenuItem item, ASCallback proc, void* clientData) {
  Record("AcroView", kSelAcroViewSetItemComputeEnabledProc,
         H().ItemText(item) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (MenuItem* i = H().ItemRecord(item)) {
    i->computeEnabled = proc;
    i->computeEnabledData = clientData;
  }
}

AVToolButton AcroViewFindToolButton(AVToolBar toolbar, ASAtom name) {
  Record("AcroView", kSelAcroViewFindToolButton,
         std::string(toolbar ? "toolbar" : "null toolbar") + ", " + H().AtomText(name));
  if (toolbar == nullptr) return nullptr;
  std::string text = ScriptedHost::Current().AtomText(name);
  for (ToolButton* b : H().toolbarButtons)
    if (b->name == text) return reinterpret_cast<AVToolButton>(b);
  return nullptr;
}

void AcroViewAddToolButton(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  Record("AcroView", kSelAcroViewAddToolButton,
         std::string(toolbar ? "toolbar" : "null toolbar") + ", " + H().ButtonText(button) + ", " +
             std::to_string(before) + ", " + H().ButtonText(neighbour));
  ToolButton* b = H().ButtonRecord(button);
  if (toolbar == nullptr || b == nullptr) return;
  auto& list = H().toolbarButtons;
  auto at = std::find(list.begin(), list.end(), H().ButtonRecord(neighbour));
  if (at == list.end()) {
    list.push_back(b);
  } else {
    list.insert(before ? at : at + 1, b);
  }
}

AVToolButton AcroViewNewToolButton(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  Record("AcroView", kSelAcroViewNewToolButton,
         H().AtomText(name) + ", " + (icon ? "icon" : "no icon") + ", " + std::to_string(longOnly) + ", " +
             std::to_string(separator));
  auto button = std::make_unique<ToolButton>();
  button->name = ScriptedHost::Current().AtomText(name);
  button->icon = icon;
  button->longOnly = longOnly;
  button->separator = separator;
  H().buttons.push_back(std::move(button));
  return reinterpret_cast<AVToolButton>(H().buttons.back().get());
}

void AcroViewSetButtonExecuteProc(AVToolButton button, ASCallback proc, void* clientData) {
  Record("AcroView", kSelAcroViewSetButtonExecuteProc,
         H().ButtonText(button) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (ToolButton* b = H().ButtonRecord(button)) {
    b->execute = proc;
    b->executeData = clientData;
  }
}

void AcroViewSetButtonComputeEnabledProc(AVToolButton button, ASCallback proc, void* clientData) {
  Record("AcroView", kSelAcroViewSetButtonComputeEnabledProc,
         H().ButtonText(button) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (ToolButton* b = H().ButtonRecord(button)) {
    b->computeEnabled = proc;
    b->computeEnabledData = clientData;
  }
}

void AcroViewSetButtonHelpText(AVToolButton button, const char* text) {
  Record("AcroView", kSelAcroViewSetButtonHelpText, H().ButtonText(button) + ", " + Quote(text));
  if (ToolButton* b = H().ButtonRecord(button)) b->helpText = text ? text : "";
}

// ---- PDModel

ASBool PDModelAnnotIsValid(PDAnnot annot) {
  Record("PDModel", kSelPDModelAnnotIsValid, H().AnnotText(annot));
  const AnnotRecord* a = H().Annot(annot);
  return a != nullptr && a->valid ? kASTrue : kASFalse;
}

ASAtom PDModelAnnotSubtype(PDAnnot annot) {
  Record("PDModel", kSelPDModelAnnotSubtype, H().AnnotText(annot));
  const AnnotRecord* a = H().Annot(annot);
  return a != nullptr ? ScriptedHost::Current().Atom(a->subtype) : kASAtomNull;
}

CosObj PDModelAnnotCosObj(PDAnnot annot) {
  Record("PDModel", kSelPDModelAnnotCosObj, H().AnnotText(annot));
  const AnnotRecord* a = H().Annot(annot);
  return CosObj{a != nullptr ? static_cast<ASUns32>(a->dict) : 0u, 0};
}

ASInt32 PDModelPageCount(PDDoc doc) {
  bool known = doc == reinterpret_cast<PDDoc>(&H().doc);
  Record("PDModel", kSelPDModelPageCount, known ? "doc" : "null doc");
  return known ? static_cast<ASInt32>(H().pages.size()) : 0;
}

PDPage PDModelAcquirePage(PDDoc doc, ASInt32 index) {
  bool known = doc == reinterpret_cast<PDDoc>(&H().doc);
  Record("PDModel", kSelPDModelAcquirePage, std::string(known ? "doc" : "null doc") + ", " + std::to_string(index));
  if (!known || index < 0 || static_cast<std::size_t>(index) >= H().pages.size()) return nullptr;
  const auto& unavailable = ScriptedHost::Current().unavailablePages;
  if (std::find(unavailable.begin(), unavailable.end(), index) != unavailable.end()) return nullptr;
  PageRecord* page = H().pages[index].get();
  ++page->acquires;
  return reinterpret_cast<PDPage>(page);
}

void PDModelReleasePage(PDPage page) {
  Record("PDModel", kSelPDModelReleasePage, H().PageText(page));
  if (PageRecord* p = H().Page(page)) ++p->releases;
}

PDAnnot PDModelAnnotByIndex(PDPage page, ASInt32 index) {
  Record("PDModel", kSelPDModelAnnotByIndex, H().PageText(page) + ", " + std::to_string(index));
  PageRecord* p = H().Page(page);
  if (p == nullptr || index < 0 || static_cast<std::size_t>(index) >= p->annots.size()) return PDAnnot{0, 0};
  return PDAnnot{static_cast<ASUns32>(p->annots[index]), 0};
}

ASInt32 PDModelAnnotCount(PDPage page) {
  Record("PDModel", kSelPDModelAnnotCount, H().PageText(page));
  PageRecord* p = H().Page(page);
  return p ? static_cast<ASInt32>(p->annots.size()) : 0;
}

// ---- Cos

ASInt32 CosObjType(CosObj obj) {
  Record("Cos", kSelCosObjType, H().ObjText(obj));
  const CosRecord* o = H().Object(obj);
  return o ? o->type : kCosNull;
}

ASAtom CosNameAtom(CosObj name) {
  Record("Cos", kSelCosNameAtom, H().ObjText(name));
  const CosRecord* o = H().Object(name);
  // A host answers something for any object; this one answers the atom of the
  // object's text, which makes a string "PRC" look like the name /PRC.
  if (o == nullptr || (o->type != kCosName && o->type != kCosString)) return kASAtomNull;
  return ScriptedHost::Current().Atom(o->text);
}

CosObj CosDictGet(CosObj dictOrStream, ASAtom key) {
  Record("Cos", kSelCosDictGet, H().ObjText(dictOrStream) + ", " + H().AtomText(key));
  const CosRecord* o = H().Object(dictOrStream);
  if (o == nullptr || (o->type != kCosDict && o->type != kCosStream)) return CosObj{0, 0};
  std::string text = ScriptedHost::Current().AtomText(key);
  for (const auto& [k, id] : o->entries)
    if (k == text) return CosObj{static_cast<ASUns32>(id), 0};
  return CosObj{0, 0};
}

ASStm CosStreamOpen(CosObj stream, ASInt32 mode) {
  Record("Cos", kSelCosStreamOpen, H().ObjText(stream) + ", " + std::to_string(mode));
  const CosRecord* o = H().Object(stream);
  if (o == nullptr || o->type != kCosStream || o->unreadable || mode != kCosStreamOpenDecoded) return nullptr;
  auto state = std::make_unique<StreamState>();
  state->number = static_cast<int>(H().streams.size()) + 1;
  state->obj = static_cast<int>(stream.a);
  H().streams.push_back(std::move(state));
  return reinterpret_cast<ASStm>(H().streams.back().get());
}

ASInt32 CosArrayLength(CosObj array) {
  Record("Cos", kSelCosArrayLength, H().ObjText(array));
  const CosRecord* o = H().Object(array);
  return o && o->type == kCosArray ? static_cast<ASInt32>(o->items.size()) : 0;
}

CosObj CosArrayGet(CosObj array, ASInt32 index) {
  Record("Cos", kSelCosArrayGet, H().ObjText(array) + ", " + std::to_string(index));
  const CosRecord* o = H().Object(array);
  if (o == nullptr || o->type != kCosArray || index < 0 || static_cast<std::size_t>(index) >= o->items.size())
    return CosObj{0, 0};
  return CosObj{static_cast<ASUns32>(o->items[index]), 0};
}

template <typename Fn>
HostProc P(Fn fn) {
  return reinterpret_cast<HostProc>(fn);
}

}  // namespace

std::string HostCall::Text() const {
  return table + " " + std::to_string(selector) + "(" + args + ")";
}

ScriptedHost::ScriptedHost() : impl_(std::make_unique<Impl>()) {
  if (g_current != nullptr) throw std::logic_error("only one scripted host at a time");
  g_current = this;
  Impl& h = *impl_;
  h.versions.fill(kDefaultVersion);
  auto& core = h.tables[h.TableIndex(kHostTableCore)];
  core[kSelCoreAtomFromText] = P(CoreAtomFromText);
  core[kSelCoreCallbackForProc] = P(CoreCallbackForProc);
  core[kSelCoreGetFunctionTable] = P(CoreGetFunctionTable);
  auto& support = h.tables[h.TableIndex(kHostTableAcroSupport)];
  support[kSelAcroSupportReadStream] = P(AcroSupportReadStream);
  support[kSelAcroSupportCloseStream] = P(AcroSupportCloseStream);
  support[kSelAcroSupportTableVersion] = P(AcroSupportTableVersion);
  auto& view = h.tables[h.TableIndex(kHostTableAcroView)];
  view[kSelAcroViewAlertNote] = P(AcroViewAlertNote);
  view[kSelAcroViewHostVersion] = P(AcroViewHostVersion);
  view[kSelAcroViewActiveDocView] = P(AcroViewActiveDocView);
  view[kSelAcroViewMenubar] = P(AcroViewMenubar);
  view[kSelAcroViewToolBar] = P(AcroViewToolBar);
  view[kSelAcroViewDocOfView] = P(AcroViewDocOfView);
  view[kSelAcroViewFindMenu] = P(AcroViewFindMenu);
  view[kSelAcroViewAddMenu] = P(AcroViewAddMenu);
  view[kSelAcroViewNewMenu] = P(AcroViewNewMenu);
  view[kSelAcroViewReleaseMenu] = P(AcroViewReleaseMenu);
  view[kSelAcroViewAddMenuItem] = P(AcroViewAddMenuItem);
  view[kSelAcroViewNewMenuItem] = P(AcroViewNewMenuItem);
  view[kSelAcroViewSetItemExecuteProc] = P(AcroViewSetItemExecuteProc);
  view[kSelAcroViewSetItemComputeEnabledProc] = P(AcroViewSetItemComputeEnabledProc);
  view[kSelAcroViewFindToolButton] = P(AcroViewFindToolButton);
  view[kSelAcroViewAddToolButton] = P(AcroViewAddToolButton);
  view[kSelAcroViewNewToolButton] = P(AcroViewNewToolButton);
  view[kSelAcroViewSetButtonExecuteProc] = P(AcroViewSetButtonExecuteProc);
  view[kSelAcroViewSetButtonComputeEnabledProc] = P(AcroViewSetButtonComputeEnabledProc);
  view[kSelAcroViewSetButtonHelpText] = P(AcroViewSetButtonHelpText);
  auto& model = h.tables[h.TableIndex(kHostTablePDModel)];
  model[kSelPDModelAnnotIsValid] = P(PDModelAnnotIsValid);
  model[kSelPDModelAnnotSubtype] = P(PDModelAnnotSubtype);
  model[kSelPDModelAnnotCosObj] = P(PDModelAnnotCosObj);
  model[kSelPDModelPageCount] = P(PDModelPageCount);
  model[kSelPDModelAcquirePage] = P(PDModelAcquirePage);
  model[kSelPDModelReleasePage] = P(PDModelReleasePage);
  model[kSelPDModelAnnotByIndex] = P(PDModelAnnotByIndex);
  model[kSelPDModelAnnotCount] = P(PDModelAnnotCount);
  auto& cos = h.tables[h.TableIndex(kHostTableCos)];
  cos[kSelCosObjType] = P(CosObjType);
  cos[kSelCosNameAtom] = P(CosNameAtom);
  cos[kSelCosDictGet] = P(CosDictGet);
  cos[kSelCosStreamOpen] = P(CosStreamOpen);
  cos[kSelCosArrayLength] = P(CosArrayLength);
  cos[kSelCosArrayGet] = P(CosArrayGet);

  // The host's own menus and the toolbar's group end.
  for (const char* name : {"UsingExtensions", "AboutExtensions"}) {
    auto menu = std::make_unique<Menu>();
    menu->title = name;
    menu->name = name;
    menu->hostOwned = true;
    h.menubarMenus.emplace_back(menu.get(), -1);
    h.menus.push_back(std::move(menu));
  }
  auto end = std::make_unique<ToolButton>();
  end->name = "endToolsGroup";
  end->hostOwned = true;
  h.toolbarButtons.push_back(end.get());
  h.buttons.push_back(std::move(end));
}

ScriptedHost::~ScriptedHost() {
  g_current = nullptr;
}

ScriptedHost& ScriptedHost::Current() {
  if (g_current == nullptr) throw std::logic_error("no scripted host");
  return *g_current;
}

// ---- Tables

HostFunctionTable ScriptedHost::Table(const std::string& name) const {
  int index = impl_->TableIndex(name);
  return index < 0 ? nullptr : impl_->tables[index].data();
}

void ScriptedHost::SetTableVersion(const std::string& name, ASVersion version) {
  int index = impl_->TableIndex(name);
  if (index < 0) throw std::invalid_argument("no host table " + name);
  impl_->versions[index] = version;
}

ASVersion ScriptedHost::TableVersion(const std::string& name) const {
  int index = impl_->TableIndex(name);
  return index < 0 ? 0 : impl_->versions[index];
}

void ScriptedHost::InstallInto(HostTableSet& set) const {
  HostTableSlot* slots[] = {&set.core,         &set.acroSupport, &set.cos,       &set.pdModel,
                            &set.pdfEditWrite, &set.pdfEditRead, &set.pdSysFont, &set.pagePDEContent,
                            &set.acroView,     &set.pdsWrite,    &set.pdsRead,   &set.win,
                            &set.asExtra};
  for (std::size_t i = 0; i < kTableCount; ++i) {
    bool offered = impl_->versions[i] != 0;
    *slots[i] = HostTableSlot{offered ? impl_->tables[i].data() : nullptr, offered ? impl_->versions[i] : 0};
  }
}

ASExtension ScriptedHost::Extension() const {
  return impl_->extension;
}

SetupRecord ScriptedHost::NewSetupRecord() const {
  return SetupRecord{kHandshakeVersion, impl_->extension, Table(kHostTableCore), nullptr};
}

// ---- Atoms

ASAtom ScriptedHost::Atom(const std::string& text) {
  auto found = impl_->atoms.find(text);
  if (found != impl_->atoms.end()) return found->second;
  ASAtom atom = static_cast<ASAtom>(impl_->atomTexts.size());
  impl_->atomTexts.push_back(text);
  impl_->atoms.emplace(text, atom);
  return atom;
}

std::string ScriptedHost::AtomText(ASAtom atom) const {
  return atom < impl_->atomTexts.size() ? impl_->atomTexts[atom] : std::string();
}

// ---- Cos objects

CosObj ScriptedHost::Null() const {
  return CosObj{0, 0};
}

CosObj ScriptedHost::Integer(int value) {
  CosRecord r;
  r.type = kCosInteger;
  r.integer = value;
  return impl_->Add(std::move(r));
}

CosObj ScriptedHost::Name(const std::string& text) {
  CosRecord r;
  r.type = kCosName;
  r.text = text;
  return impl_->Add(std::move(r));
}

CosObj ScriptedHost::String(const std::string& text) {
  CosRecord r;
  r.type = kCosString;
  r.text = text;
  return impl_->Add(std::move(r));
}

CosObj ScriptedHost::Dict(const CosEntries& entries) {
  CosRecord r;
  r.type = kCosDict;
  CosObj obj = impl_->Add(std::move(r));
  for (const auto& [key, value] : entries) DictSet(obj, key, value);
  return obj;
}

CosObj ScriptedHost::Array(const std::vector<CosObj>& items) {
  CosRecord r;
  r.type = kCosArray;
  for (CosObj item : items) r.items.push_back(static_cast<int>(item.a));
  return impl_->Add(std::move(r));
}

CosObj ScriptedHost::Stream(const std::string& data, const CosEntries& entries) {
  CosRecord r;
  r.type = kCosStream;
  r.text = data;
  CosObj obj = impl_->Add(std::move(r));
  for (const auto& [key, value] : entries) DictSet(obj, key, value);
  return obj;
}

CosObj ScriptedHost::PrcStream(const std::string& data) {
  return Stream(data, {{"Subtype", Name("PRC")}});
}

void ScriptedHost::DictSet(CosObj dictOrStream, const std::string& key, CosObj value) {
  if (dictOrStream.a == 0 || dictOrStream.a >= impl_->objects.size()) throw std::invalid_argument("no object");
  auto& entries = impl_->objects[dictOrStream.a].entries;
  for (auto& entry : entries) {
    if (entry.first == key) {
      entry.second = static_cast<int>(value.a);
      return;
    }
  }
  entries.emplace_back(key, static_cast<int>(value.a));
}

void ScriptedHost::SetStreamUnreadable(CosObj stream) {
  if (stream.a == 0 || stream.a >= impl_->objects.size()) throw std::invalid_argument("no object");
  impl_->objects[stream.a].unreadable = true;
}

int ScriptedHost::Id(CosObj obj) {
  return static_cast<int>(obj.a);
}

// ---- The document

void ScriptedHost::OpenDocument() {
  impl_->viewActive = true;
  impl_->viewHasDocument = true;
}

void ScriptedHost::CloseDocument() {
  impl_->viewActive = false;
}

void ScriptedHost::SetViewWithoutDocument() {
  impl_->viewActive = true;
  impl_->viewHasDocument = false;
}

AVDoc ScriptedHost::ActiveView() const {
  return impl_->viewActive ? reinterpret_cast<AVDoc>(&impl_->view) : nullptr;
}

int ScriptedHost::AddPage() {
  auto page = std::make_unique<PageRecord>();
  page->index = static_cast<int>(impl_->pages.size());
  impl_->pages.push_back(std::move(page));
  return impl_->pages.back()->index;
}

PDAnnot ScriptedHost::AddAnnotation(int page, const std::string& subtype, CosObj dict, bool valid) {
  if (page < 0 || static_cast<std::size_t>(page) >= impl_->pages.size()) throw std::invalid_argument("no page");
  impl_->annots.push_back(AnnotRecord{page, subtype, static_cast<int>(dict.a), valid});
  int id = static_cast<int>(impl_->annots.size() - 1);
  impl_->pages[page]->annots.push_back(id);
  return PDAnnot{static_cast<ASUns32>(id), 0};
}

PDAnnot ScriptedHost::Add3DAnnotation(int page, CosObj value3DD) {
  CosEntries entries{{"Subtype", Name("3D")}};
  if (value3DD.a != 0) entries.emplace_back("3DD", value3DD);
  return AddAnnotation(page, "3D", Dict(entries));
}

int ScriptedHost::Id(PDAnnot annot) {
  return static_cast<int>(annot.a);
}

// ---- Host user interface

void ScriptedHost::RemoveHostMenu(const std::string& name) {
  auto& list = impl_->menubarMenus;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& entry) { return entry.first->hostOwned && entry.first->name == name; }),
             list.end());
}

void ScriptedHost::RemoveHostButton(const std::string& name) {
  auto& list = impl_->toolbarButtons;
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const ToolButton* b) { return b->hostOwned && b->name == name; }),
      list.end());
}

AVMenubar ScriptedHost::Menubar() const {
  return reinterpret_cast<AVMenubar>(&impl_->menubar);
}

AVToolBar ScriptedHost::ToolBar() const {
  return reinterpret_cast<AVToolBar>(&impl_->toolbar);
}

const std::vector<std::pair<Menu*, ASInt32>>& ScriptedHost::MenubarMenus() const {
  return impl_->menubarMenus;
}

const std::vector<ToolButton*>& ScriptedHost::ToolBarButtons() const {
  return impl_->toolbarButtons;
}

MenuItem* ScriptedHost::FindItem(const std::string& name) const {
  for (const auto& i : impl_->items)
    if (i->name == name) return i.get();
  return nullptr;
}

Menu* ScriptedHost::FindMenu(const std::string& name) const {
  for (const auto& m : impl_->menus)
    if (m->name == name) return m.get();
  return nullptr;
}

ToolButton* ScriptedHost::FindButton(const std::string& name) const {
  for (const auto& b : impl_->buttons)
    if (b->name == name) return b.get();
  return nullptr;
}

Menu* ScriptedHost::MenuOf(AVMenu menu) {
  return Current().impl_->MenuRecord(menu);
}
MenuItem* ScriptedHost::ItemOf(AVMenuItem item) {
  return Current().impl_->ItemRecord(item);
}
ToolButton* ScriptedHost::ButtonOf(AVToolButton button) {
  return Current().impl_->ButtonRecord(button);
}

// ---- Records

const std::vector<HostCall>& ScriptedHost::Calls() const {
  return impl_->calls;
}

std::vector<std::string> ScriptedHost::CallTexts() const {
  std::vector<std::string> texts;
  texts.reserve(impl_->calls.size());
  for (const HostCall& call : impl_->calls) texts.push_back(call.Text());
  return texts;
}

int ScriptedHost::CountCalls(const std::string& table, int selector) const {
  return static_cast<int>(std::count_if(impl_->calls.begin(), impl_->calls.end(), [&](const HostCall& call) {
    return call.table == table && call.selector == selector;
  }));
}

void ScriptedHost::ClearCalls() {
  impl_->calls.clear();
}

int ScriptedHost::OpenStreams() const {
  return static_cast<int>(
      std::count_if(impl_->streams.begin(), impl_->streams.end(), [](const auto& s) { return !s->closed; }));
}

int ScriptedHost::AcquiredPages() const {
  int outstanding = 0;
  for (const auto& page : impl_->pages) outstanding += page->acquires - page->releases;
  return outstanding;
}

}  // namespace scripted
