#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <map>

#include "NVXDWG.h"
#include "file_output.h"
#include "host.h"
#include "menus.h"
#include "export_walk.h"
#include "plugins.h"
#include "png.h"
#include "ui_provider.h"
#include "vx_report.h"
#include "vx_resource.h"

namespace vxapp {
namespace {

namespace fs = std::filesystem;

// The menu and items the commands pick, named as a user sees them.
constexpr const char* kPluginMenu = "Veloxa";

std::string SizeText(unsigned long long bytes) {
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

std::string Plural(unsigned long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The host with its plug-ins loaded and the command line's dialog answers installed.
class Session {
 public:
  Session(const Options& options, Console& console)
      : options_(options),
        console_(console),
        host_(console, options.hostVersion),
        loader_(host_),
        provider_(console, options.answers),
        previous_(vx::SetUiProvider(&provider_)) {
    pluginFolder_ = options.pluginDir.value_or(DefaultPluginFolder());
    std::error_code error;
    if (!fs::is_directory(pluginFolder_, error)) {
      console_.message("the plug-in folder " + pluginFolder_ + " does not exist; name another with --plugins DIR");
      return;
    }
    loader_.loadFolder(pluginFolder_);
  }
  ~Session() {
    loader_.unloadAll();
    vx::SetUiProvider(previous_);
  }

  Host& host() { return host_; }
  CommandLineUiProvider& provider() { return provider_; }
  PluginLoader& loader() { return loader_; }

  // The item a command picks, or null after saying that no plug-in offers it.
  MenuItem* item(const char* title) {
    MenuItem* item = host_.ui().findItemByTitle(kPluginMenu, title);
    if (item == nullptr)
      console_.message(std::string("no plug-in offers the ") + kPluginMenu + " > " + title +
                       " command (plug-in folder " + pluginFolder_ +
                       "); check that Veloxa.api is there, or name its folder with --plugins DIR");
    return item;
  }

  // Picks an item as a user would; true when its command ran.
  bool pick(MenuItem& item) {
    switch (UserInterface::pick(item.procedures)) {
      case PickOutcome::Ran:
        return true;
      case PickOutcome::Disabled:
        console_.message("the command " + PlainTitle(item.title) + " is not available now");
        return false;
      case PickOutcome::NoCommand:
        console_.message("the menu item " + PlainTitle(item.title) + " has no command");
        return false;
    }
    return false;
  }

 private:
  const Options& options_;
  Console& console_;
  Host host_;
  PluginLoader loader_;
  CommandLineUiProvider provider_;
  vx::UiProvider* previous_;
  std::string pluginFolder_;
};

// What the meshes of the PRC streams the plug-in read add up to, by the
// export's own walk.
ExportTotals TotalsOfStreams(Document& doc, const std::vector<ObjectRef>& streams) {
  ExportWalker walker;
  ExportTotals totals;
  for (const ObjectRef& ref : streams) {
    auto data = doc.openStream(ref, StreamMode::Filtered);
    if (data == nullptr) continue;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(data->size()));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const std::size_t n = data->read(bytes.data() + filled, bytes.size() - filled);
      if (n == 0) break;
      filled += n;
    }
    bytes.resize(filled);
    totals += walker.walkBytes(bytes).totals;
  }
  return totals;
}

// Why the plug-in could not create its temporary file, as far as the host can
// tell: the folder it uses (the first of the variables temp, TEMP, TMP and
// TMPDIR that is set, else the system's) and what is wrong with it.
std::string TemporaryFolderReason() {
  std::string folder = P_tmpdir;
  for (const char* name : {"temp", "TEMP", "TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      folder = value;
      break;
    }
  }
  const std::string where = "in the temporary folder " + folder;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return where + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return where + ": it is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return where + ": " + std::strerror(errno);
  return where;
}

// One line per failure of an input, naming the input: the plug-in's alert
// word for word, followed in brackets by what the host knows of the cause;
// without an alert, each problem the host met.
void ReportFailures(Console& console, const std::string& input, const std::vector<std::string>& alerts,
                    const std::vector<std::string>& problems, bool outOfMemory) {
  std::vector<std::string> reasons = problems;
  if (outOfMemory) reasons.insert(reasons.begin(), "out of memory");
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    std::string line = input + ": " + alerts[i];
    if (alerts[i] == "Unable to create PRC file") reasons.push_back(TemporaryFolderReason());
    if (alerts[i].starts_with("Unable to load Acrobat 3D Library") && !vx::LastLoadFailure().empty())
      reasons.push_back(vx::LastLoadFailure());
    if (i == 0 && !reasons.empty()) {
      std::string joined;
      for (const auto& reason : reasons) joined += (joined.empty() ? "" : "; ") + reason;
      line += " (" + joined + ")";
    }
    console.message(line);
  }
  if (alerts.empty())
    for (const auto& problem : problems) console.message(input + ": " + problem);
}

int RunExport(const Options& options, Console& console, bool outputIsTerminal) {
  // -o names the file to write; a folder is what -d is for.
  std::error_code ignored;
  if (options.answers.output && fs::is_directory(*options.answers.output, ignored)) {
    console.message(*options.answers.output + " is a folder; -o names the file to write, -d " +
                    *options.answers.output + " writes into that folder");
    return 2;
  }
  // Two inputs that would end in the same file are a usage mistake, found before any work.
  if (options.inputs.size() > 1) {
    std::map<std::string, std::string> targets;
    for (const auto& input : options.inputs) {
      const std::string target =
          fs::weakly_canonical(CommandLineUiProvider::DefaultOutput(input, "dwg", options.answers.outputDir), ignored)
              .string();
      auto [it, fresh] = targets.emplace(target, input);
      if (!fresh) {
        console.message(it->second + " and " + input + " would both be written to " + target +
                        "; export them separately with -o");
        return 2;
      }
    }
  }

  // The writer library reads from the profile whether to store a preview.
  WriteProfileStringA(kNvxDwgProfileSection, kNvxDwgSavePreview, options.noPreview ? "0" : nullptr);

  Session session(options, console);
  MenuItem* exportItem = session.item("Export");
  if (exportItem == nullptr) return 1;
  Host& host = session.host();
  const bool showLines = !options.quiet && (outputIsTerminal || options.verbose);

  // An input whose document lost data on the way gets no drawing: the
  // version choice before writing is cancelled.
  const Document* current = nullptr;
  session.provider().setChoiceGate([&current] { return current == nullptr || current->problems().empty(); });

  bool allDone = true;
  bool usageError = false;
  std::size_t index = 0;
  for (const auto& input : options.inputs) {
    ++index;
    std::unique_ptr<Document> doc;
    try {
      doc = Document::open(input);
    } catch (const DocumentError& e) {
      console.message(e.what());
      allDone = false;
      continue;
    }
    if (!doc->warnings().empty() && !options.quiet)
      console.message("note: " + input + " is damaged; it was repaired (" + doc->warnings().front() + ")");

    host.setActiveDocument(doc.get());
    current = doc.get();
    session.provider().beginRun(input);
    const std::size_t alerts = host.alertCount(), misuses = host.misuseCount();
    host.holdAlerts();
    vx::TakeOutOfMemory();
    const bool ran = session.pick(*exportItem);
    const bool outOfMemory = vx::TakeOutOfMemory();
    const std::vector<std::string> alertTexts = host.takeAlerts();
    const auto decoded = host.readLog().decodedStreams;
    host.setActiveDocument(nullptr);
    current = nullptr;

    ReportFailures(console, input, alertTexts, doc->problems(), outOfMemory);
    const auto& path = session.provider().chosenPath();
    const bool written =
        path && FileState::Of(*path).exists && !(FileState::Of(*path) == session.provider().chosenPathBefore());
    const bool clean = ran && host.alertCount() == alerts && host.misuseCount() == misuses &&
                       !session.provider().failed() && doc->problems().empty();
    usageError = usageError || session.provider().usageError();
    if (clean && !written) console.message(input + ": the export ended without writing a file");
    if (!(clean && written)) {
      allDone = false;
      continue;
    }
    if (showLines) {
      const ExportTotals totals = TotalsOfStreams(*doc, decoded);
      std::string line = options.inputs.size() > 1
                             ? "[" + std::to_string(index) + "/" + std::to_string(options.inputs.size()) + "] "
                             : std::string();
      const auto& version = session.provider().chosenItem();
      line += input + " -> " + *path + (version ? " (" + *version + ")" : std::string()) + ": " +
              Plural(totals.triangleMeshes, "mesh", "meshes") + ", " +
              Plural(totals.triangles, "triangle", "triangles") + ", " + SizeText(FileState::Of(*path).size) + "\n";
      console.out(line);
    }
  }
  if (usageError) return 2;
  return allDone ? 0 : 1;
}

int RunPick(const Options& options, Console& console, const char* title) {
  Session session(options, console);
  MenuItem* item = session.item(title);
  if (item == nullptr) return 1;
  const std::size_t alerts = session.host().alertCount(), misuses = session.host().misuseCount();
  const bool ran = session.pick(*item);
  return ran && session.host().alertCount() == alerts && session.host().misuseCount() == misuses ? 0 : 1;
}

std::string ShortcutText(const MenuItem& item) {
  if (item.shortcut == 0) return {};
  return std::string("  Ctrl+") + item.shortcut;
}

void PrintMenu(std::string& out, const Menu& menu, int depth) {
  for (const MenuItem* item : menu.items) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + TitleWithAccessKey(item->title) +
           (item->submenu != nullptr ? "  >" : "") + ShortcutText(*item) +
           (UserInterface::enabled(item->procedures) ? "" : "  (disabled)") + "\n";
    if (item->submenu != nullptr) PrintMenu(out, *item->submenu, depth + 1);
  }
}

int RunMenus(const Options& options, Console& console) {
  Session session(options, console);
  UserInterface& ui = session.host().ui();
  std::string out = "Menu bar:";
  for (const Menu* menu : ui.menuBar()) out += "  " + TitleWithAccessKey(menu->title);
  out += "\n";
  for (const Menu* menu : ui.menuBar()) {
    if (menu->items.empty()) continue;
    out += "\n" + TitleWithAccessKey(menu->title) + "\n";
    PrintMenu(out, *menu, 1);
  }
  out += "\nToolbar:\n";
  const ToolButton* iconButton = nullptr;
  for (const ToolButton* button : ui.toolbar()) {
    if (button->separator) {
      out += "  | " + button->name + " (separator)\n";
      continue;
    }
    std::string icon = "no icon";
    if (auto dib = vx::BitmapDib(reinterpret_cast<HBITMAP>(button->icon)); !dib.empty()) {
      auto png = DibToPng(dib);
      icon = png.bytes.empty() ? "icon: " + png.error
                               : "icon " + std::to_string(png.width) + "x" + std::to_string(png.height) + ", " +
                                     std::to_string(png.bitsPerPixel) + " bits per pixel";
      if (iconButton == nullptr) iconButton = button;
    }
    out += "  [" + button->name + "]  \"" + button->helpText + "\"  (" + icon + ")" +
           (UserInterface::enabled(button->procedures) ? "" : "  (disabled)") + "\n";
  }
  out += "\n[x] marks a title's access key.\n";
  console.out(out);

  if (!options.icon) return 0;
  if (iconButton == nullptr) {
    console.message("no tool button has an icon; nothing was written to " + *options.icon);
    return 1;
  }
  auto png = DibToPng(vx::BitmapDib(reinterpret_cast<HBITMAP>(iconButton->icon)));
  if (png.bytes.empty()) {
    console.message("the icon of " + iconButton->name + " cannot be converted: " + png.error);
    return 1;
  }
  if (std::string error = WriteFileReplacing(*options.icon, png.bytes); !error.empty()) {
    console.message(error);
    return 1;
  }
  return 0;
}

}  // namespace

std::string DefaultPluginFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return "plug_ins";
  return (exe.parent_path() / "plug_ins").string();
}

int RunCommand(const Options& options, Console& console, bool outputIsTerminal) {
  if (options.command == "export") return RunExport(options, console, outputIsTerminal);
  if (options.command == "inspect") return RunInspect(options, console);
  if (options.command == "help") return RunPick(options, console, "Help");
  if (options.command == "about") return RunPick(options, console, "About");
  if (options.command == "menus") return RunMenus(options, console);
  console.message("unknown command '" + options.command + "'");
  return 2;
}

}  // namespace vxapp
