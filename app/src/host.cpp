#include "host.h"

#include <atomic>

namespace vxapp {
namespace {
std::atomic<Host*> g_current{nullptr};
}

Host::Host(Console& console, HostVersion version) : console_(console), version_(version) {
  Host* expected = nullptr;
  g_current.compare_exchange_strong(expected, this);
}

Host::~Host() {
  Host* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

Host* Host::current() {
  return g_current.load();
}

void Host::set_active_document(Document* document) {
  // Streams of a closed document are not readable any more.
  streams_.clear();
  pages_.clear();
  read_log_ = {};
  view_.document = document;
  view_open_ = document != nullptr;
}

AVDoc Host::active_view() {
  return view_open_ ? reinterpret_cast<AVDoc>(&view_) : nullptr;
}

Document* Host::document_of_view(AVDoc view) {
  if (!view_open_ || view != reinterpret_cast<AVDoc>(&view_)) return nullptr;
  return view_.document;
}

Document* Host::document(PDDoc doc) {
  if (!view_open_ || doc == nullptr || reinterpret_cast<Document*>(doc) != view_.document) return nullptr;
  return view_.document;
}

Document* Host::document_by_serial(std::uint32_t serial) {
  if (!view_open_ || view_.document == nullptr || view_.document->serial() != serial) return nullptr;
  return view_.document;
}

PDPage Host::acquire_page(Document* doc, std::size_t index) {
  Page* page = doc != nullptr ? doc->page(index) : nullptr;
  if (page == nullptr) return nullptr;
  pages_.insert(page);
  return reinterpret_cast<PDPage>(page);
}

Page* Host::page(PDPage page, Document** owner) {
  auto* record = reinterpret_cast<Page*>(page);
  if (!view_open_ || !pages_.contains(record)) return nullptr;
  if (owner != nullptr) *owner = view_.document;
  return record;
}

ASStm Host::open_stream(std::unique_ptr<StreamData> data, ObjectRef source, bool decoded) {
  auto key = reinterpret_cast<ASStm>(data.get());
  streams_.emplace(key, OpenStream{std::move(data), source, decoded, false});
  return key;
}

StreamData* Host::stream(ASStm stream) {
  auto it = streams_.find(stream);
  return it == streams_.end() ? nullptr : it->second.data.get();
}

void Host::stream_read_to_end(ASStm stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || it->second.read_to_end) return;
  it->second.read_to_end = true;
  if (it->second.decoded) read_log_.decoded_streams.push_back(it->second.source);
}

bool Host::close_stream(ASStm stream) {
  return streams_.erase(stream) != 0;
}

Extension* Host::new_extension(std::string file) {
  auto extension = std::make_unique<Extension>();
  extension->file = std::move(file);
  extensions_.push_back(std::move(extension));
  return extensions_.back().get();
}

bool Host::is_extension(ASExtension extension) const {
  for (const auto& e : extensions_)
    if (reinterpret_cast<ASExtension>(e.get()) == extension) return true;
  return false;
}

void Host::alert(const std::string& text) {
  ++alerts_;
  if (held_alerts_)
    held_alerts_->push_back(text);
  else
    console_.message(text);
}

std::vector<std::string> Host::take_alerts() {
  std::vector<std::string> alerts = held_alerts_.value_or(std::vector<std::string>{});
  held_alerts_.reset();
  return alerts;
}

void Host::misuse(const std::string& operation, const std::string& what) {
  ++misuses_;
  const std::string text = "internal error: a plug-in called " + operation + " with " + what;
  if (reported_misuses_.insert(text).second) console_.message(text);
}

}  // namespace vxapp
