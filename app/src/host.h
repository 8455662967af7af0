// The host's state while it runs: its version, atoms, the open document and
// its view, host streams, the menu and toolbar model, alerts, and the
// extensions of loaded plug-ins. The procedures of the host function tables
// reach it through Host::current(), since a plug-in calls them as plain C
// functions without any context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AcroHost.h"
#include "atoms.h"
#include "console.h"
#include "document.h"
#include "menus.h"

namespace vxapp {

struct HostVersion {
  std::int16_t major = 9;
  std::int16_t minor = 0;
  ASVersion packed() const {
    return (static_cast<ASVersion>(static_cast<std::uint16_t>(major)) << 16) | static_cast<std::uint16_t>(minor);
  }
};

// The host's record of one plug-in; its address is the plug-in's extension handle.
struct Extension {
  std::string file;  // the plug-in's file name
  std::string name;  // the extension name it gave in the handshake
};

// A document view: the window a document is shown in.
struct DocumentView {
  Document* document = nullptr;
};

// What the plug-in read while a command ran: the streams whose decoded data
// it read to the end, in that order (a peek at the first bytes is no read).
struct StreamReadLog {
  std::vector<ObjectRef> decoded_streams;
};

class Host {
 public:
  Host(Console& console, HostVersion version);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The host the table procedures serve; null when none exists.
  static Host* current();

  Console& console() { return console_; }
  HostVersion version() const { return version_; }
  AtomTable& atoms() { return atoms_; }
  UserInterface& ui() { return ui_; }

  // Makes `document` the active one, shown in a view; null closes the view.
  // The document must outlive its time as the active one.
  void set_active_document(Document* document);
  AVDoc active_view();
  Document* document_of_view(AVDoc view);
  Document* document(PDDoc doc);
  Document* document_by_serial(std::uint32_t serial);
  // A page of the open document as a handle; null when out of range.
  PDPage acquire_page(Document* doc, std::size_t index);
  // The page behind a handle from acquire_page, with its document.
  Page* page(PDPage page, Document** owner);

  // Host streams over the data of a Cos stream.
  ASStm open_stream(std::unique_ptr<StreamData> data, ObjectRef source, bool decoded);
  StreamData* stream(ASStm stream);
  // Notes that a read reached the end of a stream's data.
  void stream_read_to_end(ASStm stream);
  bool close_stream(ASStm stream);
  std::size_t open_stream_count() const { return streams_.size(); }
  StreamReadLog& read_log() { return read_log_; }

  Extension* new_extension(std::string file);
  bool is_extension(ASExtension extension) const;

  // A note alert: "veloxa: TEXT" on standard error, counted.
  void alert(const std::string& text);
  std::size_t alert_count() const { return alerts_; }
  // From hold_alerts() on, alerts are counted and kept instead of printed, until
  // take_alerts() hands them over (so a command can word them with its input).
  void hold_alerts() { held_alerts_.emplace(); }
  std::vector<std::string> take_alerts();
  // A plug-in asked for something the host cannot do (an unknown handle, a
  // failed request); reported once per kind and counted like an alert.
  void misuse(const std::string& operation, const std::string& what);
  std::size_t misuse_count() const { return misuses_; }

 private:
  Console& console_;
  HostVersion version_;
  AtomTable atoms_;
  UserInterface ui_;
  DocumentView view_;
  bool view_open_ = false;
  std::set<const Page*> pages_;
  struct OpenStream {
    std::unique_ptr<StreamData> data;
    ObjectRef source;
    bool decoded = false;
    bool read_to_end = false;
  };
  std::map<ASStm, OpenStream> streams_;
  std::vector<std::unique_ptr<Extension>> extensions_;
  StreamReadLog read_log_;
  std::size_t alerts_ = 0;
  std::optional<std::vector<std::string>> held_alerts_;
  std::size_t misuses_ = 0;
  std::set<std::string> reported_misuses_;
};

}  // namespace vxapp
