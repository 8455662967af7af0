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

std::string size_text(unsigned long long bytes) {
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

std::string plural(unsigned long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The host with its plug-ins loaded and the command line's dialog answers installed.
class Session {
 public:
  Session(const Options& options, Console& console)
      : options_(options),
        console_(console),
        host_(console, options.host_version),
        loader_(host_),
        provider_(console, options.answers),
        previous_(vx::set_ui_provider(&provider_)) {
    plugin_folder_ = options.plugin_dir.value_or(default_plugin_folder());
    std::error_code error;
    if (!fs::is_directory(plugin_folder_, error)) {
      console_.message("the plug-in folder " + plugin_folder_ + " does not exist; name another with --plugins DIR");
      return;
    }
    loader_.load_folder(plugin_folder_);
  }
  ~Session() {
    loader_.unload_all();
    vx::set_ui_provider(previous_);
  }

  Host& host() { return host_; }
  CommandLineUiProvider& provider() { return provider_; }
  PluginLoader& loader() { return loader_; }

  // The item a command picks, or null after saying that no plug-in offers it.
  MenuItem* item(const char* title) {
    MenuItem* item = host_.ui().find_item_by_title(kPluginMenu, title);
    if (item == nullptr)
      console_.message(std::string("no plug-in offers the ") + kPluginMenu + " > " + title +
                       " command (plug-in folder " + plugin_folder_ +
                       "); check that Veloxa.api is there, or name its folder with --plugins DIR");
    return item;
  }

  // Picks an item as a user would; true when its command ran.
  bool pick(MenuItem& item) {
    switch (UserInterface::pick(item.procedures)) {
      case PickOutcome::Ran:
        return true;
      case PickOutcome::Disabled:
        console_.message("the command " + plain_title(item.title) + " is not available now");
        return false;
      case PickOutcome::NoCommand:
        console_.message("the menu item " + plain_title(item.title) + " has no command");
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
  std::string plugin_folder_;
};

// What the meshes of the PRC streams the plug-in read add up to, by the
// export's own walk.
ExportTotals totals_of_streams(Document& doc, const std::vector<ObjectRef>& streams) {
  ExportWalker walker;
  ExportTotals totals;
  for (const ObjectRef& ref : streams) {
    auto data = doc.open_stream(ref, StreamMode::Filtered);
    if (data == nullptr) continue;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(data->size()));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const std::size_t n = data->read(bytes.data() + filled, bytes.size() - filled);
      if (n == 0) break;
      filled += n;
    }
    bytes.resize(filled);
    totals += walker.walk_bytes(bytes).totals;
  }
  return totals;
}

// Why the plug-in could not create its temporary file, as far as the host can
// tell: the folder it uses (the first of the variables temp, TEMP, TMP and
// TMPDIR that is set, else the system's) and what is wrong with it.
std::string temporary_folder_reason() {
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
void report_failures(Console& console, const std::string& input, const std::vector<std::string>& alerts,
                     const std::vector<std::string>& problems, bool out_of_memory) {
  std::vector<std::string> reasons = problems;
  if (out_of_memory) reasons.insert(reasons.begin(), "out of memory");
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    std::string line = input + ": " + alerts[i];
    if (alerts[i] == "Unable to create PRC file") reasons.push_back(temporary_folder_reason());
    if (alerts[i].starts_with("Unable to load Acrobat 3D Library") && !vx::last_load_failure().empty())
      reasons.push_back(vx::last_load_failure());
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

int run_export(const Options& options, Console& console, bool output_is_terminal) {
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
          fs::weakly_canonical(CommandLineUiProvider::default_output(input, "dwg", options.answers.output_dir), ignored)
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
  WriteProfileStringA(kNvxDwgProfileSection, kNvxDwgSavePreview, options.no_preview ? "0" : nullptr);

  Session session(options, console);
  MenuItem* export_item = session.item("Export");
  if (export_item == nullptr) return 1;
  Host& host = session.host();
  const bool show_lines = !options.quiet && (output_is_terminal || options.verbose);

  // An input whose document lost data on the way gets no drawing: the
  // version choice before writing is cancelled.
  const Document* current = nullptr;
  session.provider().set_choice_gate([&current] { return current == nullptr || current->problems().empty(); });

  bool all_done = true;
  bool usage_error = false;
  std::size_t index = 0;
  for (const auto& input : options.inputs) {
    ++index;
    std::unique_ptr<Document> doc;
    try {
      doc = Document::open(input);
    } catch (const DocumentError& e) {
      console.message(e.what());
      all_done = false;
      continue;
    }
    if (!doc->warnings().empty() && !options.quiet)
      console.message("note: " + input + " is damaged; it was repaired (" + doc->warnings().front() + ")");

    host.set_active_document(doc.get());
    current = doc.get();
    session.provider().begin_run(input);
    const std::size_t alerts = host.alert_count(), misuses = host.misuse_count();
    host.hold_alerts();
    vx::take_out_of_memory();
    const bool ran = session.pick(*export_item);
    const bool out_of_memory = vx::take_out_of_memory();
    const std::vector<std::string> alert_texts = host.take_alerts();
    const auto decoded = host.read_log().decoded_streams;
    host.set_active_document(nullptr);
    current = nullptr;

    report_failures(console, input, alert_texts, doc->problems(), out_of_memory);
    const auto& path = session.provider().chosen_path();
    const bool written =
        path && FileState::of(*path).exists && !(FileState::of(*path) == session.provider().chosen_path_before());
    const bool clean = ran && host.alert_count() == alerts && host.misuse_count() == misuses &&
                       !session.provider().failed() && doc->problems().empty();
    usage_error = usage_error || session.provider().usage_error();
    if (clean && !written) console.message(input + ": the export ended without writing a file");
    if (!(clean && written)) {
      all_done = false;
      continue;
    }
    if (show_lines) {
      const ExportTotals totals = totals_of_streams(*doc, decoded);
      std::string line = options.inputs.size() > 1
                             ? "[" + std::to_string(index) + "/" + std::to_string(options.inputs.size()) + "] "
                             : std::string();
      const auto& version = session.provider().chosen_item();
      line += input + " -> " + *path + (version ? " (" + *version + ")" : std::string()) + ": " +
              plural(totals.triangle_meshes, "mesh", "meshes") + ", " +
              plural(totals.triangles, "triangle", "triangles") + ", " + size_text(FileState::of(*path).size) + "\n";
      console.out(line);
    }
  }
  if (usage_error) return 2;
  return all_done ? 0 : 1;
}

int run_pick(const Options& options, Console& console, const char* title) {
  Session session(options, console);
  MenuItem* item = session.item(title);
  if (item == nullptr) return 1;
  const std::size_t alerts = session.host().alert_count(), misuses = session.host().misuse_count();
  const bool ran = session.pick(*item);
  return ran && session.host().alert_count() == alerts && session.host().misuse_count() == misuses ? 0 : 1;
}

std::string shortcut_text(const MenuItem& item) {
  if (item.shortcut == 0) return {};
  return std::string("  Ctrl+") + item.shortcut;
}

void print_menu(std::string& out, const Menu& menu, int depth) {
  for (const MenuItem* item : menu.items) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + title_with_access_key(item->title) +
           (item->submenu != nullptr ? "  >" : "") + shortcut_text(*item) +
           (UserInterface::enabled(item->procedures) ? "" : "  (disabled)") + "\n";
    if (item->submenu != nullptr) print_menu(out, *item->submenu, depth + 1);
  }
}

int run_menus(const Options& options, Console& console) {
  Session session(options, console);
  UserInterface& ui = session.host().ui();
  std::string out = "Menu bar:";
  for (const Menu* menu : ui.menu_bar()) out += "  " + title_with_access_key(menu->title);
  out += "\n";
  for (const Menu* menu : ui.menu_bar()) {
    if (menu->items.empty()) continue;
    out += "\n" + title_with_access_key(menu->title) + "\n";
    print_menu(out, *menu, 1);
  }
  out += "\nToolbar:\n";
  const ToolButton* icon_button = nullptr;
  for (const ToolButton* button : ui.toolbar()) {
    if (button->separator) {
      out += "  | " + button->name + " (separator)\n";
      continue;
    }
    std::string icon = "no icon";
    if (auto dib = vx::bitmap_dib(reinterpret_cast<HBITMAP>(button->icon)); !dib.empty()) {
      auto png = dib_to_png(dib);
      icon = png.bytes.empty() ? "icon: " + png.error
                               : "icon " + std::to_string(png.width) + "x" + std::to_string(png.height) + ", " +
                                     std::to_string(png.bits_per_pixel) + " bits per pixel";
      if (icon_button == nullptr) icon_button = button;
    }
    out += "  [" + button->name + "]  \"" + button->help_text + "\"  (" + icon + ")" +
           (UserInterface::enabled(button->procedures) ? "" : "  (disabled)") + "\n";
  }
  out += "\n[x] marks a title's access key.\n";
  console.out(out);

  if (!options.icon) return 0;
  if (icon_button == nullptr) {
    console.message("no tool button has an icon; nothing was written to " + *options.icon);
    return 1;
  }
  auto png = dib_to_png(vx::bitmap_dib(reinterpret_cast<HBITMAP>(icon_button->icon)));
  if (png.bytes.empty()) {
    console.message("the icon of " + icon_button->name + " cannot be converted: " + png.error);
    return 1;
  }
  if (std::string error = write_file_replacing(*options.icon, png.bytes); !error.empty()) {
    console.message(error);
    return 1;
  }
  return 0;
}

}  // namespace

std::string default_plugin_folder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return "plug_ins";
  return (exe.parent_path() / "plug_ins").string();
}

int run_command(const Options& options, Console& console, bool output_is_terminal) {
  if (options.command == "export") return run_export(options, console, output_is_terminal);
  if (options.command == "inspect") return run_inspect(options, console);
  if (options.command == "help") return run_pick(options, console, "Help");
  if (options.command == "about") return run_pick(options, console, "About");
  if (options.command == "menus") return run_menus(options, console);
  console.message("unknown command '" + options.command + "'");
  return 2;
}

}  // namespace vxapp
