// Loads plug-ins by the plug-in protocol: the entry PlugInMain, the set-up
// procedure with the set-up record, the handshake, then for all plug-ins that
// got that far the export-tables, import-and-register and init procedures, in
// that order across plug-ins; the unload procedures at the end.
#pragma once

#include <string>
#include <vector>

#include "AcroHost.h"
#include "host.h"
#include "windows.h"

namespace vxapp {

struct LoadedPlugin {
  std::string path;
  HMODULE module = nullptr;
  Extension* extension = nullptr;
  HandshakeRecord handshake{};
  bool initialised = false;
};

class PluginLoader {
 public:
  explicit PluginLoader(Host& host);
  ~PluginLoader();  // unloads what is still loaded
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // Loads every "*.api" file of `folder`, in name order. A plug-in that
  // fails is reported in one line and not used; the others go on. False when
  // the folder cannot be read.
  bool load_folder(const std::string& folder);
  // Calls each plug-in's unload procedure and unloads its module.
  void unload_all();

  const std::vector<LoadedPlugin>& plugins() const { return plugins_; }

 private:
  bool load_one(const std::string& path, LoadedPlugin& plugin);
  void drop(LoadedPlugin& plugin, const std::string& why);

  Host& host_;
  std::vector<LoadedPlugin> plugins_;
};

}  // namespace vxapp
