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
  std::string Text() const;
};

using CosEntries = std::vector<std::pair<std::string, CosObj>>;

struct Menu {
  std::string title;
  std::string name;
  ASExtension owner = nullptr;
  bool hostOwned = false;                             // one of the host's own menus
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
  void* executeData = nullptr;
  ASCallback computeEnabled = nullptr;
  void* computeEnabledData = nullptr;
};

struct ToolButton {
  std::string name;  // the text of its name atom
  AVIcon icon = nullptr;
  ASBool longOnly = 0;
  ASBool separator = 0;
  bool hostOwned = false;
  ASCallback execute = nullptr;
  void* executeData = nullptr;
  ASCallback computeEnabled = nullptr;
  void* computeEnabledData = nullptr;
  std::string helpText;
};

class ScriptedHost {
 public:
  ScriptedHost();
  ~ScriptedHost();
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // ---- Tables
  // The table of that name (one of the thirteen), or null.
  HostFunctionTable Table(const std::string& name) const;
  // The version at which the host offers a table: Core 10 gives the table for
  // any requested version up to it; 0 withholds the table. Every table starts
  // at 9.0 (0x90000).
  void SetTableVersion(const std::string& name, ASVersion version);
  ASVersion TableVersion(const std::string& name) const;
  // Puts every table the host offers, with its version, into `set`; a withheld
  // table is left null with version 0.
  void InstallInto(HostTableSet& set) const;
  // The extension handle this host gives the plug-in, and a set-up record that
  // carries it with the Core table.
  ASExtension Extension() const;
  SetupRecord NewSetupRecord() const;

  // ---- Atoms (interned; these calls are not recorded)
  ASAtom Atom(const std::string& text);
  std::string AtomText(ASAtom atom) const;  // "" for an unknown atom

  // ---- Cos objects
  CosObj Null() const;
  CosObj Integer(int value);
  CosObj Name(const std::string& text);
  CosObj String(const std::string& text);
  CosObj Dict(const CosEntries& entries);
  CosObj Array(const std::vector<CosObj>& items);
  // A stream with the given (decoded) data and dictionary entries.
  CosObj Stream(const std::string& data, const CosEntries& entries);
  // A stream with "Subtype" /PRC.
  CosObj PrcStream(const std::string& data);
  void DictSet(CosObj dictOrStream, const std::string& key, CosObj value);
  // Cos 32 answers no host stream for this stream.
  void SetStreamUnreadable(CosObj stream);
  // The record number of an object, as call texts show it ("obj 7").
  static int Id(CosObj obj);

  // ---- The document
  // Opens a document in the active view (or keeps the open one).
  void OpenDocument();
  // No active view: AcroView 12 answers null.
  void CloseDocument();
  // The active view stays but AcroView 48 answers no document.
  void SetViewWithoutDocument();
  AVDoc ActiveView() const;
  // Appends a page; returns its index.
  int AddPage();
  // Appends an annotation to a page; its Cos object is `dict`.
  PDAnnot AddAnnotation(int page, const std::string& subtype, CosObj dict, bool valid = true);
  // A valid "3D" annotation whose dictionary holds "3DD" -> value3DD (no entry
  // when value3DD is the null object).
  PDAnnot Add3DAnnotation(int page, CosObj value3DD);
  static int Id(PDAnnot annot);
  // PDModel 84 answers no page for these indexes.
  std::vector<int> unavailablePages;

  // ---- Host user interface
  ASInt16 versionMajor = 9;
  ASInt16 versionMinor = 0;
  bool failNewMenu = false;                // AcroView 78 answers null
  std::vector<std::string> failItemNames;  // AcroView 90 answers null for these names
  std::vector<std::string> alerts;         // AcroView 5 texts, in order
  // Removes one of the host's own menus ("UsingExtensions", "AboutExtensions")
  // or tool buttons ("endToolsGroup").
  void RemoveHostMenu(const std::string& name);
  void RemoveHostButton(const std::string& name);
  AVMenubar Menubar() const;
  AVToolBar ToolBar() const;
  // The menu bar's menus with the positions they were added at (host menus at -1).
  const std::vector<std::pair<Menu*, ASInt32>>& MenubarMenus() const;
  // The toolbar's buttons in order.
  const std::vector<ToolButton*>& ToolBarButtons() const;
  // The item / menu / button of that name, or null.
  MenuItem* FindItem(const std::string& name) const;
  Menu* FindMenu(const std::string& name) const;
  ToolButton* FindButton(const std::string& name) const;
  static Menu* MenuOf(AVMenu menu);
  static MenuItem* ItemOf(AVMenuItem item);
  static ToolButton* ButtonOf(AVToolButton button);
  // Callbacks from Core 8, in order: (extension, procedure).
  std::vector<std::pair<ASExtension, HostProc>> wrappedProcs;

  // ---- Records
  const std::vector<HostCall>& Calls() const;
  std::vector<std::string> CallTexts() const;
  int CountCalls(const std::string& table, int selector) const;
  void ClearCalls();
  // Host streams opened and not yet closed; pages acquired and not yet released.
  int OpenStreams() const;
  int AcquiredPages() const;
  // Called after each call has been recorded and before the host answers; a
  // test may inspect state or throw from here.
  std::function<void(const HostCall&)> onCall;

  // For the table procedures.
  static ScriptedHost& Current();
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scripted
