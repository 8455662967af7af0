#include "plugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tables.h"
#include "vx_report.h"

namespace vxapp {
namespace {

namespace fs = std::filesystem;

std::string hex(ASUns32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

PluginLoader::PluginLoader(Host& host) : host_(host) {}

PluginLoader::~PluginLoader() {
  unload_all();
}

void PluginLoader::drop(LoadedPlugin& plugin, const std::string& why) {
  host_.console().message("plug-in " + fs::path(plugin.path).filename().string() + " " + why + "; it is not used");
  if (plugin.module != nullptr) FreeLibrary(plugin.module);
  plugin.module = nullptr;
}

bool PluginLoader::load_one(const std::string& path, LoadedPlugin& plugin) {
  plugin.path = path;
  plugin.module = LoadLibraryExA(path.c_str(), nullptr, 0);
  if (plugin.module == nullptr) {
    const std::string why = vx::last_load_failure();
    drop(plugin, "cannot be loaded (" + (why.empty() ? std::string("not a loadable module") : why) + ")");
    return false;
  }
  auto entry = reinterpret_cast<PlugInMainFn>(GetProcAddress(plugin.module, kPlugInEntryName));
  if (entry == nullptr) {
    drop(plugin, "has no entry PlugInMain");
    return false;
  }

  ASUns32 answered = 0;
  SetupProc setup = nullptr;
  HostPlatformData platform{nullptr, plugin.module};
  if (entry(kHandshakeVersion, &answered, &setup, &platform) == kASFalse || setup == nullptr) {
    drop(plugin, "refused to start");
    return false;
  }
  if (answered != kHandshakeVersion) {
    drop(plugin, "speaks handshake version " + hex(answered) + ", not " + hex(kHandshakeVersion));
    return false;
  }

  plugin.extension = host_.new_extension(fs::path(path).filename().string());
  SetupRecord record{};
  record.handshakeVersion = kHandshakeVersion;
  record.extension = reinterpret_cast<ASExtension>(plugin.extension);
  record.coreTable = table_by_name(kHostTableCore);
  if (setup(kHandshakeVersion, &record) == kASFalse) {
    drop(plugin, "failed its set-up (it needs host function tables this host version " +
                     std::to_string(host_.version().major) + "." + std::to_string(host_.version().minor) +
                     " does not offer)");
    return false;
  }
  auto answer = reinterpret_cast<HandshakeAnswerProc>(record.handshakeCallback);
  if (answer == nullptr) {
    drop(plugin, "gave no handshake procedure");
    return false;
  }
  if (answer(kHandshakeVersion, &plugin.handshake) == kASFalse) {
    drop(plugin, "failed the handshake");
    return false;
  }
  if (auto name = host_.atoms().text(plugin.handshake.extensionName)) plugin.extension->name = std::string(*name);
  return true;
}

bool PluginLoader::load_folder(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".api") files.push_back(it->path().string());
  if (error) {
    host_.console().message("cannot read the plug-in folder " + folder + ": " + error.message());
    return false;
  }
  std::sort(files.begin(), files.end());

  std::vector<LoadedPlugin> loaded;
  for (const auto& file : files) {
    LoadedPlugin plugin;
    if (load_one(file, plugin)) loaded.push_back(plugin);
  }

  // The later phases run over all plug-ins in turn, each phase before the next.
  auto phase = [&](ASCallback HandshakeRecord::*which, const char* what) {
    for (auto& plugin : loaded) {
      if (plugin.module == nullptr) continue;
      auto proc = reinterpret_cast<HandshakeProc>(plugin.handshake.*which);
      if (proc != nullptr && proc() == kASFalse) drop(plugin, std::string("failed to ") + what);
    }
  };
  phase(&HandshakeRecord::exportTables, "export its tables");
  phase(&HandshakeRecord::importReplaceAndRegister, "import its tables");
  for (auto& plugin : loaded) {
    if (plugin.module == nullptr) continue;
    auto init = reinterpret_cast<HandshakeProc>(plugin.handshake.init);
    // Once init has run, the plug-in's procedures may sit in menus: it stays
    // loaded even when it reports failure.
    if (init != nullptr && init() == kASFalse)
      host_.console().message("plug-in " + fs::path(plugin.path).filename().string() + " reported a failed start");
    plugin.initialised = true;
    plugins_.push_back(plugin);
  }
  return true;
}

void PluginLoader::unload_all() {
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
    auto unload = reinterpret_cast<HandshakeProc>(it->handshake.unload);
    if (unload != nullptr) unload();
  }
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it)
    if (it->module != nullptr) FreeLibrary(it->module);
  plugins_.clear();
}

}  // namespace vxapp
