// A scripted plug-in host for tests. It serves the thirteen host function
// tables at the selectors of AcroHost.h, answers from documents, menus and a
// toolbar that the test builds, and records every call it receives.
//
// The table procedures are plain functions, so they serve one host at a time:
// the ScriptedHost constructed last (and not yet destroyed) is the one they use.
//
// Handles are addresses of records the host owns (pages, menus, items,
// buttons); annotations and Cos objects carry the host's record number in
// their first word. Streams read through AcroSupport 43 return at most the
// count asked for and fewer only at the end of the data.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AcroHost.h"
#include "host/host_tables.h"

namespace scripted {

// One call the host received: its table, selector and arguments as text.
struct HostCall {
  std::string table;
  int selector = 0;
  std::string args;
  // "Table selector(args)", e.g. "PDModel 152(page 1, 0)".
  std::string text() const;
};

using CosEntries = std::vector<std::pair<std::string, CosObj>>;

struct Menu {
  std::string title;
  std::string name;
  ASExtension owner = nullptr;
  bool host_owned = false;                            // one of the host's own menus
  std::vector<std::pair<AVMenuItem, ASInt32>> items;  // as added, with the position asked for
  int releases = 0;                                   // AcroView 80 calls on it
};

struct MenuItem {
  std::string title;
  std::string name;
  AVMenu submenu = nullptr;
  ASBool longMenusOnly = 0;
  char shortcut = 0;
  ASInt16 flags = 0;
  AVIcon icon = nullptr;
  ASExtension owner = nullptr;
  ASCallback execute = nullptr;
  void* execute_data = nullptr;
  ASCallback compute_enabled = nullptr;
  void* compute_enabled_data = nullptr;
};

struct ToolButton {
  std::string name;  // the text of its name atom
  AVIcon icon = nullptr;
  ASBool longOnly = 0;
  ASBool separator = 0;
  bool host_owned = false;
  ASCallback execute = nullptr;
  void* execute_data = nullptr;
  ASCallback compute_enabled = nullptr;
  void* compute_enabled_data = nullptr;
  std::string help_text;
};

class ScriptedHost {
 public:
  ScriptedHost();
  ~ScriptedHost();
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // ---- Tables
  // The table of that name (one of the thirteen), or null.
  HostFunctionTable table(const std::string& name) const;
  // The version at which the host offers a table: Core 10 gives the table for
  // any requested version up to it; 0 withholds the table. Every table starts
  // at 9.0 (0x90000).
  void set_table_version(const std::string& name, ASVersion version);
  ASVersion table_version(const std::string& name) const;
  // Puts every table the host offers, with its version, into `set`; a withheld
  // table is left null with version 0.
  void install_into(HostTableSet& set) const;
  // The extension handle this host gives the plug-in, and a set-up record that
  // carries it with the Core table.
  ASExtension extension() const;
  SetupRecord new_setup_record() const;

  // ---- Atoms (interned; these calls are not recorded)
  ASAtom atom(const std::string& text);
  std::string atom_text(ASAtom atom) const;  // "" for an unknown atom

  // ---- Cos objects
  CosObj null() const;
  CosObj integer(int value);
  CosObj name(const std::string& text);
  CosObj string(const std::string& text);
  CosObj dict(const CosEntries& entries);
  CosObj Array(const std::vector<CosObj>& items);
  // A stream with the given (decoded) data and dictionary entries.
  CosObj stream(const std::string& data, const CosEntries& entries);
  // A stream with "Subtype" /PRC.
  CosObj prc_stream(const std::string& data);
  void dict_set(CosObj dictOrStream, const std::string& key, CosObj value);
  // Cos 32 answers no host stream for this stream.
  void set_stream_unreadable(CosObj stream);
  // The record number of an object, as call texts show it ("obj 7").
  static int id(CosObj obj);

  // ---- The document
  // Opens a document in the active view (or keeps the open one).
  void open_document();
  // No active view: AcroView 12 answers null.
  void close_document();
  // The active view stays but AcroView 48 answers no document.
  void set_view_without_document();
  AVDoc active_view() const;
  // Appends a page; returns its index.
  int add_page();
  // Appends an annotation to a page; its Cos object is `dict`.
  PDAnnot add_annotation(int page, const std::string& subtype, CosObj dict, bool valid = true);
  // A valid "3D" annotation whose dictionary holds "3DD" -> value_3dd (no entry
  // when value_3dd is the null object).
  PDAnnot add_3d_annotation(int page, CosObj value_3dd);
  static int id(PDAnnot annot);
  // PDModel 84 answers no page for these indexes.
  std::vector<int> unavailable_pages;

  // ---- Host user interface
  ASInt16 version_major = 9;
  ASInt16 version_minor = 0;
  bool fail_new_menu = false;                // AcroView 78 answers null
  std::vector<std::string> fail_item_names;  // AcroView 90 answers null for these names
  std::vector<std::string> alerts;           // AcroView 5 texts, in order
  // Removes one of the host's own menus ("UsingExtensions", "AboutExtensions")
  // or tool buttons ("endToolsGroup").
  void remove_host_menu(const std::string& name);
  void remove_host_button(const std::string& name);
  AVMenubar menubar() const;
  AVToolBar tool_bar() const;
  // The menu bar's menus with the positions they were added at (host menus at -1).
  const std::vector<std::pair<Menu*, ASInt32>>& menubar_menus() const;
  // The toolbar's buttons in order.
  const std::vector<ToolButton*>& tool_bar_buttons() const;
  // The item / menu / button of that name, or null.
  MenuItem* find_item(const std::string& name) const;
  Menu* find_menu(const std::string& name) const;
  ToolButton* find_button(const std::string& name) const;
  static Menu* menu_of(AVMenu menu);
  static MenuItem* item_of(AVMenuItem item);
  static ToolButton* button_of(AVToolButton button);
  // Callbacks from Core 8, in order: (extension, procedure).
  std::vector<std::pair<ASExtension, HostProc>> wrapped_procs;

  // ---- Records
  const std::vector<HostCall>& calls() const;
  std::vector<std::string> call_texts() const;
  int count_calls(const std::string& table, int selector) const;
  void clear_calls();
  // Host streams opened and not yet closed; pages acquired and not yet released.
  int open_streams() const;
  int acquired_pages() const;
  // Called after each call has been recorded and before the host answers; a
  // test may inspect state or throw from here.
  std::function<void(const HostCall&)> on_call;

  // For the table procedures.
  static ScriptedHost& current();
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scripted
