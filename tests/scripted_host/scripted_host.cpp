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

std::string quote(const char* text) {
  return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

}  // namespace

struct ScriptedHost::Impl {
  std::array<std::array<HostProc, kTableSize>, kTableCount> tables{};
  std::array<ASVersion, kTableCount> versions{};
  ASExtensionRec* extension = reinterpret_cast<ASExtensionRec*>(&extension_tag);
  int extension_tag = 0;

  std::vector<std::string> atom_texts;
  std::map<std::string, ASAtom> atoms;

  std::vector<CosRecord> objects{CosRecord{}};  // record 0: the null object
  std::vector<AnnotRecord> annots{AnnotRecord{}};
  std::vector<std::unique_ptr<PageRecord>> pages;
  std::vector<std::unique_ptr<StreamState>> streams;

  ViewRecord view;
  DocRecord doc;
  bool view_active = false;
  bool view_has_document = false;

  BarRecord menubar;
  BarRecord toolbar;
  std::vector<std::unique_ptr<Menu>> menus;
  std::vector<std::unique_ptr<MenuItem>> items;
  std::vector<std::unique_ptr<ToolButton>> buttons;
  std::vector<std::pair<Menu*, ASInt32>> menubar_menus;
  std::vector<ToolButton*> toolbar_buttons;

  std::vector<HostCall> calls;

  int table_index(const std::string& name) const {
    for (std::size_t i = 0; i < kTableCount; ++i)
      if (name == kTableNames[i]) return static_cast<int>(i);
    return -1;
  }
  const CosRecord* object(CosObj obj) const {
    if (obj.a == 0 || obj.a >= objects.size()) return nullptr;
    return &objects[obj.a];
  }
  CosObj add(CosRecord record) {
    objects.push_back(std::move(record));
    return CosObj{static_cast<ASUns32>(objects.size() - 1), 0};
  }
  const AnnotRecord* annot_record(PDAnnot annot) const {
    if (annot.a == 0 || annot.a >= annots.size()) return nullptr;
    return &annots[annot.a];
  }
  PageRecord* page_record(PDPage page) const {
    for (const auto& p : pages)
      if (reinterpret_cast<PDPage>(p.get()) == page) return p.get();
    return nullptr;
  }
  StreamState* stream(ASStm stream) const {
    for (const auto& s : streams)
      if (reinterpret_cast<ASStm>(s.get()) == stream) return s.get();
    return nullptr;
  }
  Menu* menu_record(AVMenu menu) const {
    for (const auto& m : menus)
      if (reinterpret_cast<AVMenu>(m.get()) == menu) return m.get();
    return nullptr;
  }
  MenuItem* item_record(AVMenuItem item) const {
    for (const auto& i : items)
      if (reinterpret_cast<AVMenuItem>(i.get()) == item) return i.get();
    return nullptr;
  }
  ToolButton* button_record(AVToolButton button) const {
    for (const auto& b : buttons)
      if (reinterpret_cast<AVToolButton>(b.get()) == button) return b.get();
    return nullptr;
  }

  std::string obj_text(CosObj obj) const { return object(obj) ? "obj " + std::to_string(obj.a) : "null obj"; }
  std::string annot_text(PDAnnot annot) const {
    return annot_record(annot) ? "annot " + std::to_string(annot.a) : "null annot";
  }
  std::string page_text(PDPage page) const {
    PageRecord* p = page_record(page);
    return p ? "page " + std::to_string(p->index) : "null page";
  }
  std::string atom_text(ASAtom atom) const {
    return atom < atom_texts.size() ? "\"" + atom_texts[atom] + "\"" : "no atom";
  }
  std::string menu_text(AVMenu menu) const {
    Menu* m = menu_record(menu);
    return m ? "menu " + m->name : "null menu";
  }
  std::string item_text(AVMenuItem item) const {
    MenuItem* i = item_record(item);
    return i ? "item " + i->name : "null item";
  }
  std::string button_text(AVToolButton button) const {
    ToolButton* b = button_record(button);
    return b ? "button " + b->name : "null button";
  }
};

namespace {

ScriptedHost::Impl& H() {
  return ScriptedHost::current().impl();
}

void record(const char* table, int selector, std::string args) {
  ScriptedHost& host = ScriptedHost::current();
  host.impl().calls.push_back(HostCall{table, selector, std::move(args)});
  if (host.on_call) host.on_call(host.impl().calls.back());
}

// ---- Core

ASAtom core_atom_from_text(const char* text) {
  record("Core", kSelCoreAtomFromText, quote(text));
  return text == nullptr ? kASAtomNull : ScriptedHost::current().atom(text);
}

ASCallback core_callback_for_proc(ASExtension extension, HostProc proc) {
  record("Core", kSelCoreCallbackForProc, extension == H().extension ? "extension" : "other extension");
  ScriptedHost::current().wrapped_procs.emplace_back(extension, proc);
  return proc;
}

HostFunctionTable core_get_function_table(ASAtom name, ASVersion version) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", version);
  record("Core", kSelCoreGetFunctionTable, H().atom_text(name) + ", " + buffer);
  ScriptedHost& host = ScriptedHost::current();
  std::string text = host.atom_text(name);
  int index = H().table_index(text);
  if (index < 0 || H().versions[index] == 0 || version > H().versions[index]) return nullptr;
  return H().tables[index].data();
}

// ---- AcroSupport

ASInt32 acro_support_read_stream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream) {
  StreamState* s = H().stream(stream);
  record("AcroSupport", kSelAcroSupportReadStream,
         (s ? "stream " + std::to_string(s->number) : std::string("null stream")) + ", " + std::to_string(itemSize) +
             ", " + std::to_string(itemCount));
  if (s == nullptr || s->closed || buffer == nullptr || itemSize <= 0 || itemCount <= 0) return 0;
  const std::string& data = H().objects[s->obj].text;
  std::size_t items = std::min<std::size_t>((data.size() - s->position) / itemSize, itemCount);
  std::memcpy(buffer, data.data() + s->position, items * itemSize);
  s->position += items * itemSize;
  return static_cast<ASInt32>(items);
}

void acro_support_close_stream(ASStm stream) {
  StreamState* s = H().stream(stream);
  record("AcroSupport", kSelAcroSupportCloseStream, s ? "stream " + std::to_string(s->number) : "null stream");
  if (s != nullptr) s->closed = true;
}

ASVersion acro_support_table_version(HostFunctionTable table) {
  for (std::size_t i = 0; i < kTableCount; ++i) {
    if (table == H().tables[i].data()) {
      record("AcroSupport", kSelAcroSupportTableVersion, kTableNames[i]);
      return H().versions[i];
    }
  }
  record("AcroSupport", kSelAcroSupportTableVersion, "unknown table");
  return 0;
}

// ---- AcroView

void acro_view_alert_note(const char* text) {
  record("AcroView", kSelAcroViewAlertNote, quote(text));
  ScriptedHost::current().alerts.push_back(text ? text : "");
}

void acro_view_host_version(ASInt16* major, ASInt16* minor) {
  record("AcroView", kSelAcroViewHostVersion, "");
  if (major) *major = ScriptedHost::current().version_major;
  if (minor) *minor = ScriptedHost::current().version_minor;
}

AVDoc acro_view_active_doc_view() {
  record("AcroView", kSelAcroViewActiveDocView, "");
  return ScriptedHost::current().active_view();
}

AVMenubar acro_view_menubar() {
  record("AcroView", kSelAcroViewMenubar, "");
  return ScriptedHost::current().menubar();
}

AVToolBar acro_view_tool_bar() {
  record("AcroView", kSelAcroViewToolBar, "");
  return ScriptedHost::current().tool_bar();
}

PDDoc acro_view_doc_of_view(AVDoc view) {
  bool known = view != nullptr && view == ScriptedHost::current().active_view();
  record("AcroView", kSelAcroViewDocOfView, known ? "view" : view == nullptr ? "null view" : "unknown view");
  if (!known || !H().view_has_document) return nullptr;
  return reinterpret_cast<PDDoc>(&H().doc);
}

AVMenu acro_view_find_menu(AVMenubar menubar, const char* name) {
  record("AcroView", kSelAcroViewFindMenu, std::string(menubar ? "menubar" : "null menubar") + ", " + quote(name));
  if (menubar == nullptr || name == nullptr) return nullptr;
  for (auto& [menu, position] : H().menubar_menus)
    if (menu->name == name) return reinterpret_cast<AVMenu>(menu);
  return nullptr;
}

void acro_view_add_menu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  record(
      "AcroView", kSelAcroViewAddMenu,
      std::string(menubar ? "menubar" : "null menubar") + ", " + H().menu_text(menu) + ", " + std::to_string(position));
  if (Menu* m = H().menu_record(menu); m && menubar) H().menubar_menus.emplace_back(m, position);
}

AVMenu acro_view_new_menu(const char* title, const char* name, ASExtension owner) {
  record("AcroView", kSelAcroViewNewMenu,
         quote(title) + ", " + quote(name) + ", " + (owner == H().extension ? "extension" : "other extension"));
  if (ScriptedHost::current().fail_new_menu) return nullptr;
  auto menu = std::make_unique<Menu>();
  menu->title = title ? title : "";
  menu->name = name ? name : "";
  menu->owner = owner;
  H().menus.push_back(std::move(menu));
  return reinterpret_cast<AVMenu>(H().menus.back().get());
}

void acro_view_release_menu(AVMenu menu) {
  record("AcroView", kSelAcroViewReleaseMenu, H().menu_text(menu));
  if (Menu* m = H().menu_record(menu)) ++m->releases;
}

void acro_view_add_menu_item(AVMenu menu, AVMenuItem item, ASInt32 position) {
  record("AcroView", kSelAcroViewAddMenuItem,
         H().menu_text(menu) + ", " + H().item_text(item) + ", " + std::to_string(position));
  if (Menu* m = H().menu_record(menu); m && H().item_record(item)) m->items.emplace_back(item, position);
}

AVMenuItem acro_view_new_menu_item(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly,
                                   char shortcut, ASInt16 flags, AVIcon icon, ASExtension owner) {
  record("AcroView", kSelAcroViewNewMenuItem,
         quote(title) + ", " + quote(name) + ", " + (submenu ? H().menu_text(submenu) : "no submenu") + ", " +
             std::to_string(longMenusOnly) + ", " + std::to_string(static_cast<int>(shortcut)) + ", " +
             std::to_string(flags) + ", " + (icon ? "icon" : "no icon") + ", " +
             (owner == H().extension ? "extension" : "other extension"));
  const auto& fails = ScriptedHost::current().fail_item_names;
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

void acro_view_set_item_execute_proc(AVMenuItem item, ASCallback proc, void* clientData) {
  record("AcroView", kSelAcroViewSetItemExecuteProc,
         H().item_text(item) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (MenuItem* i = H().item_record(item)) {
    i->execute = proc;
    i->execute_data = clientData;
  }
}

void acro_view_set_item_compute_enabled_proc(AVMenuItem item, ASCallback proc, void* clientData) {
  record("AcroView", kSelAcroViewSetItemComputeEnabledProc,
         H().item_text(item) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (MenuItem* i = H().item_record(item)) {
    i->compute_enabled = proc;
    i->compute_enabled_data = clientData;
  }
}

AVToolButton acro_view_find_tool_button(AVToolBar toolbar, ASAtom name) {
  record("AcroView", kSelAcroViewFindToolButton,
         std::string(toolbar ? "toolbar" : "null toolbar") + ", " + H().atom_text(name));
  if (toolbar == nullptr) return nullptr;
  std::string text = ScriptedHost::current().atom_text(name);
  for (ToolButton* b : H().toolbar_buttons)
    if (b->name == text) return reinterpret_cast<AVToolButton>(b);
  return nullptr;
}

void acro_view_add_tool_button(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  record("AcroView", kSelAcroViewAddToolButton,
         std::string(toolbar ? "toolbar" : "null toolbar") + ", " + H().button_text(button) + ", " +
             std::to_string(before) + ", " + H().button_text(neighbour));
  ToolButton* b = H().button_record(button);
  if (toolbar == nullptr || b == nullptr) return;
  auto& list = H().toolbar_buttons;
  auto at = std::find(list.begin(), list.end(), H().button_record(neighbour));
  if (at == list.end()) {
    list.push_back(b);
  } else {
    list.insert(before ? at : at + 1, b);
  }
}

AVToolButton acro_view_new_tool_button(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  record("AcroView", kSelAcroViewNewToolButton,
         H().atom_text(name) + ", " + (icon ? "icon" : "no icon") + ", " + std::to_string(longOnly) + ", " +
             std::to_string(separator));
  auto button = std::make_unique<ToolButton>();
  button->name = ScriptedHost::current().atom_text(name);
  button->icon = icon;
  button->longOnly = longOnly;
  button->separator = separator;
  H().buttons.push_back(std::move(button));
  return reinterpret_cast<AVToolButton>(H().buttons.back().get());
}

void acro_view_set_button_execute_proc(AVToolButton button, ASCallback proc, void* clientData) {
  record("AcroView", kSelAcroViewSetButtonExecuteProc,
         H().button_text(button) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (ToolButton* b = H().button_record(button)) {
    b->execute = proc;
    b->execute_data = clientData;
  }
}

void acro_view_set_button_compute_enabled_proc(AVToolButton button, ASCallback proc, void* clientData) {
  record("AcroView", kSelAcroViewSetButtonComputeEnabledProc,
         H().button_text(button) + ", " + (proc ? "proc" : "null proc") + ", " + (clientData ? "data" : "null data"));
  if (ToolButton* b = H().button_record(button)) {
    b->compute_enabled = proc;
    b->compute_enabled_data = clientData;
  }
}

void acro_view_set_button_help_text(AVToolButton button, const char* text) {
  record("AcroView", kSelAcroViewSetButtonHelpText, H().button_text(button) + ", " + quote(text));
  if (ToolButton* b = H().button_record(button)) b->help_text = text ? text : "";
}

// ---- PDModel

ASBool pd_model_annot_is_valid(PDAnnot annot) {
  record("PDModel", kSelPDModelAnnotIsValid, H().annot_text(annot));
  const AnnotRecord* a = H().annot_record(annot);
  return a != nullptr && a->valid ? kASTrue : kASFalse;
}

ASAtom pd_model_annot_subtype(PDAnnot annot) {
  record("PDModel", kSelPDModelAnnotSubtype, H().annot_text(annot));
  const AnnotRecord* a = H().annot_record(annot);
  return a != nullptr ? ScriptedHost::current().atom(a->subtype) : kASAtomNull;
}

CosObj pd_model_annot_cos_obj(PDAnnot annot) {
  record("PDModel", kSelPDModelAnnotCosObj, H().annot_text(annot));
  const AnnotRecord* a = H().annot_record(annot);
  return CosObj{a != nullptr ? static_cast<ASUns32>(a->dict) : 0u, 0};
}

ASInt32 pd_model_page_count(PDDoc doc) {
  bool known = doc == reinterpret_cast<PDDoc>(&H().doc);
  record("PDModel", kSelPDModelPageCount, known ? "doc" : "null doc");
  return known ? static_cast<ASInt32>(H().pages.size()) : 0;
}

PDPage pd_model_acquire_page(PDDoc doc, ASInt32 index) {
  bool known = doc == reinterpret_cast<PDDoc>(&H().doc);
  record("PDModel", kSelPDModelAcquirePage, std::string(known ? "doc" : "null doc") + ", " + std::to_string(index));
  if (!known || index < 0 || static_cast<std::size_t>(index) >= H().pages.size()) return nullptr;
  const auto& unavailable = ScriptedHost::current().unavailable_pages;
  if (std::find(unavailable.begin(), unavailable.end(), index) != unavailable.end()) return nullptr;
  PageRecord* page = H().pages[index].get();
  ++page->acquires;
  return reinterpret_cast<PDPage>(page);
}

void pd_model_release_page(PDPage page) {
  record("PDModel", kSelPDModelReleasePage, H().page_text(page));
  if (PageRecord* p = H().page_record(page)) ++p->releases;
}

PDAnnot pd_model_annot_by_index(PDPage page, ASInt32 index) {
  record("PDModel", kSelPDModelAnnotByIndex, H().page_text(page) + ", " + std::to_string(index));
  PageRecord* p = H().page_record(page);
  if (p == nullptr || index < 0 || static_cast<std::size_t>(index) >= p->annots.size()) return PDAnnot{0, 0};
  return PDAnnot{static_cast<ASUns32>(p->annots[index]), 0};
}

ASInt32 pd_model_annot_count(PDPage page) {
  record("PDModel", kSelPDModelAnnotCount, H().page_text(page));
  PageRecord* p = H().page_record(page);
  return p ? static_cast<ASInt32>(p->annots.size()) : 0;
}

// ---- Cos

ASInt32 cos_obj_type(CosObj obj) {
  record("Cos", kSelCosObjType, H().obj_text(obj));
  const CosRecord* o = H().object(obj);
  return o ? o->type : kCosNull;
}

ASAtom cos_name_atom(CosObj name) {
  record("Cos", kSelCosNameAtom, H().obj_text(name));
  const CosRecord* o = H().object(name);
  // A host answers something for any object; this one answers the atom of the
  // object's text, which makes a string "PRC" look like the name /PRC.
  if (o == nullptr || (o->type != kCosName && o->type != kCosString)) return kASAtomNull;
  return ScriptedHost::current().atom(o->text);
}

CosObj cos_dict_get(CosObj dictOrStream, ASAtom key) {
  record("Cos", kSelCosDictGet, H().obj_text(dictOrStream) + ", " + H().atom_text(key));
  const CosRecord* o = H().object(dictOrStream);
  if (o == nullptr || (o->type != kCosDict && o->type != kCosStream)) return CosObj{0, 0};
  std::string text = ScriptedHost::current().atom_text(key);
  for (const auto& [k, id] : o->entries)
    if (k == text) return CosObj{static_cast<ASUns32>(id), 0};
  return CosObj{0, 0};
}

ASStm cos_stream_open(CosObj stream, ASInt32 mode) {
  record("Cos", kSelCosStreamOpen, H().obj_text(stream) + ", " + std::to_string(mode));
  const CosRecord* o = H().object(stream);
  if (o == nullptr || o->type != kCosStream || o->unreadable || mode != kCosStreamOpenDecoded) return nullptr;
  auto state = std::make_unique<StreamState>();
  state->number = static_cast<int>(H().streams.size()) + 1;
  state->obj = static_cast<int>(stream.a);
  H().streams.push_back(std::move(state));
  return reinterpret_cast<ASStm>(H().streams.back().get());
}

ASInt32 cos_array_length(CosObj array) {
  record("Cos", kSelCosArrayLength, H().obj_text(array));
  const CosRecord* o = H().object(array);
  return o && o->type == kCosArray ? static_cast<ASInt32>(o->items.size()) : 0;
}

CosObj cos_array_get(CosObj array, ASInt32 index) {
  record("Cos", kSelCosArrayGet, H().obj_text(array) + ", " + std::to_string(index));
  const CosRecord* o = H().object(array);
  if (o == nullptr || o->type != kCosArray || index < 0 || static_cast<std::size_t>(index) >= o->items.size())
    return CosObj{0, 0};
  return CosObj{static_cast<ASUns32>(o->items[index]), 0};
}

template <typename Fn>
HostProc P(Fn fn) {
  return reinterpret_cast<HostProc>(fn);
}

}  // namespace

std::string HostCall::text() const {
  return table + " " + std::to_string(selector) + "(" + args + ")";
}

ScriptedHost::ScriptedHost() : impl_(std::make_unique<Impl>()) {
  if (g_current != nullptr) throw std::logic_error("only one scripted host at a time");
  g_current = this;
  Impl& h = *impl_;
  h.versions.fill(kDefaultVersion);
  auto& core = h.tables[h.table_index(kHostTableCore)];
  core[kSelCoreAtomFromText] = P(core_atom_from_text);
  core[kSelCoreCallbackForProc] = P(core_callback_for_proc);
  core[kSelCoreGetFunctionTable] = P(core_get_function_table);
  auto& support = h.tables[h.table_index(kHostTableAcroSupport)];
  support[kSelAcroSupportReadStream] = P(acro_support_read_stream);
  support[kSelAcroSupportCloseStream] = P(acro_support_close_stream);
  support[kSelAcroSupportTableVersion] = P(acro_support_table_version);
  auto& view = h.tables[h.table_index(kHostTableAcroView)];
  view[kSelAcroViewAlertNote] = P(acro_view_alert_note);
  view[kSelAcroViewHostVersion] = P(acro_view_host_version);
  view[kSelAcroViewActiveDocView] = P(acro_view_active_doc_view);
  view[kSelAcroViewMenubar] = P(acro_view_menubar);
  view[kSelAcroViewToolBar] = P(acro_view_tool_bar);
  view[kSelAcroViewDocOfView] = P(acro_view_doc_of_view);
  view[kSelAcroViewFindMenu] = P(acro_view_find_menu);
  view[kSelAcroViewAddMenu] = P(acro_view_add_menu);
  view[kSelAcroViewNewMenu] = P(acro_view_new_menu);
  view[kSelAcroViewReleaseMenu] = P(acro_view_release_menu);
  view[kSelAcroViewAddMenuItem] = P(acro_view_add_menu_item);
  view[kSelAcroViewNewMenuItem] = P(acro_view_new_menu_item);
  view[kSelAcroViewSetItemExecuteProc] = P(acro_view_set_item_execute_proc);
  view[kSelAcroViewSetItemComputeEnabledProc] = P(acro_view_set_item_compute_enabled_proc);
  view[kSelAcroViewFindToolButton] = P(acro_view_find_tool_button);
  view[kSelAcroViewAddToolButton] = P(acro_view_add_tool_button);
  view[kSelAcroViewNewToolButton] = P(acro_view_new_tool_button);
  view[kSelAcroViewSetButtonExecuteProc] = P(acro_view_set_button_execute_proc);
  view[kSelAcroViewSetButtonComputeEnabledProc] = P(acro_view_set_button_compute_enabled_proc);
  view[kSelAcroViewSetButtonHelpText] = P(acro_view_set_button_help_text);
  auto& model = h.tables[h.table_index(kHostTablePDModel)];
  model[kSelPDModelAnnotIsValid] = P(pd_model_annot_is_valid);
  model[kSelPDModelAnnotSubtype] = P(pd_model_annot_subtype);
  model[kSelPDModelAnnotCosObj] = P(pd_model_annot_cos_obj);
  model[kSelPDModelPageCount] = P(pd_model_page_count);
  model[kSelPDModelAcquirePage] = P(pd_model_acquire_page);
  model[kSelPDModelReleasePage] = P(pd_model_release_page);
  model[kSelPDModelAnnotByIndex] = P(pd_model_annot_by_index);
  model[kSelPDModelAnnotCount] = P(pd_model_annot_count);
  auto& cos = h.tables[h.table_index(kHostTableCos)];
  cos[kSelCosObjType] = P(cos_obj_type);
  cos[kSelCosNameAtom] = P(cos_name_atom);
  cos[kSelCosDictGet] = P(cos_dict_get);
  cos[kSelCosStreamOpen] = P(cos_stream_open);
  cos[kSelCosArrayLength] = P(cos_array_length);
  cos[kSelCosArrayGet] = P(cos_array_get);

  // The host's own menus and the toolbar's group end.
  for (const char* name : {"UsingExtensions", "AboutExtensions"}) {
    auto menu = std::make_unique<Menu>();
    menu->title = name;
    menu->name = name;
    menu->host_owned = true;
    h.menubar_menus.emplace_back(menu.get(), -1);
    h.menus.push_back(std::move(menu));
  }
  auto end = std::make_unique<ToolButton>();
  end->name = "endToolsGroup";
  end->host_owned = true;
  h.toolbar_buttons.push_back(end.get());
  h.buttons.push_back(std::move(end));
}

ScriptedHost::~ScriptedHost() {
  g_current = nullptr;
}

ScriptedHost& ScriptedHost::current() {
  if (g_current == nullptr) throw std::logic_error("no scripted host");
  return *g_current;
}

// ---- Tables

HostFunctionTable ScriptedHost::table(const std::string& name) const {
  int index = impl_->table_index(name);
  return index < 0 ? nullptr : impl_->tables[index].data();
}

void ScriptedHost::set_table_version(const std::string& name, ASVersion version) {
  int index = impl_->table_index(name);
  if (index < 0) throw std::invalid_argument("no host table " + name);
  impl_->versions[index] = version;
}

ASVersion ScriptedHost::table_version(const std::string& name) const {
  int index = impl_->table_index(name);
  return index < 0 ? 0 : impl_->versions[index];
}

void ScriptedHost::install_into(HostTableSet& set) const {
  HostTableSlot* slots[] = {&set.core,           &set.acro_support,  &set.cos,         &set.pd_model,
                            &set.pdf_edit_write, &set.pdf_edit_read, &set.pd_sys_font, &set.page_pde_content,
                            &set.acro_view,      &set.pds_write,     &set.pds_read,    &set.win,
                            &set.as_extra};
  for (std::size_t i = 0; i < kTableCount; ++i) {
    bool offered = impl_->versions[i] != 0;
    *slots[i] = HostTableSlot{offered ? impl_->tables[i].data() : nullptr, offered ? impl_->versions[i] : 0};
  }
}

ASExtension ScriptedHost::extension() const {
  return impl_->extension;
}

SetupRecord ScriptedHost::new_setup_record() const {
  return SetupRecord{kHandshakeVersion, impl_->extension, table(kHostTableCore), nullptr};
}

// ---- Atoms

ASAtom ScriptedHost::atom(const std::string& text) {
  auto found = impl_->atoms.find(text);
  if (found != impl_->atoms.end()) return found->second;
  ASAtom atom = static_cast<ASAtom>(impl_->atom_texts.size());
  impl_->atom_texts.push_back(text);
  impl_->atoms.emplace(text, atom);
  return atom;
}

std::string ScriptedHost::atom_text(ASAtom atom) const {
  return atom < impl_->atom_texts.size() ? impl_->atom_texts[atom] : std::string();
}

// ---- Cos objects

CosObj ScriptedHost::null() const {
  return CosObj{0, 0};
}

CosObj ScriptedHost::integer(int value) {
  CosRecord r;
  r.type = kCosInteger;
  r.integer = value;
  return impl_->add(std::move(r));
}

CosObj ScriptedHost::name(const std::string& text) {
  CosRecord r;
  r.type = kCosName;
  r.text = text;
  return impl_->add(std::move(r));
}

CosObj ScriptedHost::string(const std::string& text) {
  CosRecord r;
  r.type = kCosString;
  r.text = text;
  return impl_->add(std::move(r));
}

CosObj ScriptedHost::dict(const CosEntries& entries) {
  CosRecord r;
  r.type = kCosDict;
  CosObj obj = impl_->add(std::move(r));
  for (const auto& [key, value] : entries) dict_set(obj, key, value);
  return obj;
}

CosObj ScriptedHost::Array(const std::vector<CosObj>& items) {
  CosRecord r;
  r.type = kCosArray;
  for (CosObj item : items) r.items.push_back(static_cast<int>(item.a));
  return impl_->add(std::move(r));
}

CosObj ScriptedHost::stream(const std::string& data, const CosEntries& entries) {
  CosRecord r;
  r.type = kCosStream;
  r.text = data;
  CosObj obj = impl_->add(std::move(r));
  for (const auto& [key, value] : entries) dict_set(obj, key, value);
  return obj;
}

CosObj ScriptedHost::prc_stream(const std::string& data) {
  return stream(data, {{"Subtype", name("PRC")}});
}

void ScriptedHost::dict_set(CosObj dictOrStream, const std::string& key, CosObj value) {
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

void ScriptedHost::set_stream_unreadable(CosObj stream) {
  if (stream.a == 0 || stream.a >= impl_->objects.size()) throw std::invalid_argument("no object");
  impl_->objects[stream.a].unreadable = true;
}

int ScriptedHost::id(CosObj obj) {
  return static_cast<int>(obj.a);
}

// ---- The document

void ScriptedHost::open_document() {
  impl_->view_active = true;
  impl_->view_has_document = true;
}

void ScriptedHost::close_document() {
  impl_->view_active = false;
}

void ScriptedHost::set_view_without_document() {
  impl_->view_active = true;
  impl_->view_has_document = false;
}

AVDoc ScriptedHost::active_view() const {
  return impl_->view_active ? reinterpret_cast<AVDoc>(&impl_->view) : nullptr;
}

int ScriptedHost::add_page() {
  auto page = std::make_unique<PageRecord>();
  page->index = static_cast<int>(impl_->pages.size());
  impl_->pages.push_back(std::move(page));
  return impl_->pages.back()->index;
}

PDAnnot ScriptedHost::add_annotation(int page, const std::string& subtype, CosObj dict, bool valid) {
  if (page < 0 || static_cast<std::size_t>(page) >= impl_->pages.size()) throw std::invalid_argument("no page");
  impl_->annots.push_back(AnnotRecord{page, subtype, static_cast<int>(dict.a), valid});
  int id = static_cast<int>(impl_->annots.size() - 1);
  impl_->pages[page]->annots.push_back(id);
  return PDAnnot{static_cast<ASUns32>(id), 0};
}

PDAnnot ScriptedHost::add_3d_annotation(int page, CosObj value_3dd) {
  CosEntries entries{{"Subtype", name("3D")}};
  if (value_3dd.a != 0) entries.emplace_back("3DD", value_3dd);
  return add_annotation(page, "3D", dict(entries));
}

int ScriptedHost::id(PDAnnot annot) {
  return static_cast<int>(annot.a);
}

// ---- Host user interface

void ScriptedHost::remove_host_menu(const std::string& name) {
  auto& list = impl_->menubar_menus;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& entry) { return entry.first->host_owned && entry.first->name == name; }),
             list.end());
}

void ScriptedHost::remove_host_button(const std::string& name) {
  auto& list = impl_->toolbar_buttons;
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const ToolButton* b) { return b->host_owned && b->name == name; }),
      list.end());
}

AVMenubar ScriptedHost::menubar() const {
  return reinterpret_cast<AVMenubar>(&impl_->menubar);
}

AVToolBar ScriptedHost::tool_bar() const {
  return reinterpret_cast<AVToolBar>(&impl_->toolbar);
}

const std::vector<std::pair<Menu*, ASInt32>>& ScriptedHost::menubar_menus() const {
  return impl_->menubar_menus;
}

const std::vector<ToolButton*>& ScriptedHost::tool_bar_buttons() const {
  return impl_->toolbar_buttons;
}

MenuItem* ScriptedHost::find_item(const std::string& name) const {
  for (const auto& i : impl_->items)
    if (i->name == name) return i.get();
  return nullptr;
}

Menu* ScriptedHost::find_menu(const std::string& name) const {
  for (const auto& m : impl_->menus)
    if (m->name == name) return m.get();
  return nullptr;
}

ToolButton* ScriptedHost::find_button(const std::string& name) const {
  for (const auto& b : impl_->buttons)
    if (b->name == name) return b.get();
  return nullptr;
}

Menu* ScriptedHost::menu_of(AVMenu menu) {
  return current().impl_->menu_record(menu);
}
MenuItem* ScriptedHost::item_of(AVMenuItem item) {
  return current().impl_->item_record(item);
}
ToolButton* ScriptedHost::button_of(AVToolButton button) {
  return current().impl_->button_record(button);
}

// ---- Records

const std::vector<HostCall>& ScriptedHost::calls() const {
  return impl_->calls;
}

std::vector<std::string> ScriptedHost::call_texts() const {
  std::vector<std::string> texts;
  texts.reserve(impl_->calls.size());
  for (const HostCall& call : impl_->calls) texts.push_back(call.text());
  return texts;
}

int ScriptedHost::count_calls(const std::string& table, int selector) const {
  return static_cast<int>(std::count_if(impl_->calls.begin(), impl_->calls.end(), [&](const HostCall& call) {
    return call.table == table && call.selector == selector;
  }));
}

void ScriptedHost::clear_calls() {
  impl_->calls.clear();
}

int ScriptedHost::open_streams() const {
  return static_cast<int>(
      std::count_if(impl_->streams.begin(), impl_->streams.end(), [](const auto& s) { return !s->closed; }));
}

int ScriptedHost::acquired_pages() const {
  int outstanding = 0;
  for (const auto& page : impl_->pages) outstanding += page->acquires - page->releases;
  return outstanding;
}

}  // namespace scripted
