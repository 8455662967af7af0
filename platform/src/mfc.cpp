// CString, the application object classes and CFileDialog.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "afxdlgs.h"
#include "afxwin.h"

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  va_list copy;
  // vsnprintf consumes its va_list, so the measuring pass works on a copy and the writing pass
  // uses the original.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A format error leaves the string empty.
  if (needed < 0) {
    text_.clear();
    return;
  }
  // One extra byte holds the NUL that vsnprintf writes, and the resize drops it: "%d" with 42
  // measures 2, fills a 3-byte buffer and keeps 2 characters.
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(needed));
  text_ = std::move(out);
}

int CString::CompareNoCase(const char* other) const {
  // A null argument compares as the empty string.
  return ::strcasecmp(text_.c_str(), other ? other : "");
}

char* CString::GetBuffer(int min_length) {
  // The buffer only grows; added bytes are NUL, and a min_length at or below the current size
  // leaves the text as it is.
  if (min_length > 0 && text_.size() < static_cast<std::size_t>(min_length))
    text_.resize(static_cast<std::size_t>(min_length));
  return text_.data();
}

void CString::ReleaseBuffer(int new_length) {
  // A negative length cuts the text at the first NUL written into the buffer; a length beyond the
  // current size is ignored.
  if (new_length < 0)
    text_.resize(std::strlen(text_.c_str()));
  else if (static_cast<std::size_t>(new_length) <= text_.size())
    text_.resize(static_cast<std::size_t>(new_length));
}

CObject::~CObject() = default;

CWinApp::CWinApp(LPCSTR app_name) : m_pszAppName(app_name) {}
CWinApp::~CWinApp() = default;
BOOL CWinApp::InitInstance() {
  return TRUE;
}
int CWinApp::ExitInstance() {
  return 0;
}

const AFX_MSGMAP* PASCAL CWinApp::GetThisMessageMap() {
  // The map has no base map and a single zero entry, which ends it.
  static const AFX_MSGMAP_ENTRY entries[] = {{0}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CWinApp::GetMessageMap() const {
  return GetThisMessageMap();
}

namespace {

// "Desc|*.a|Other|*.b||" -> (Desc, *.a), (Other, *.b)
std::vector<std::pair<std::string, std::string>> parse_filter(const char* filter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (filter == nullptr) return pairs;
  std::vector<std::string> parts;
  std::string current;
  for (const char* p = filter; *p; ++p) {
    // Each '|' closes a part, so "Desc|*.a|Other|*.b||" gives the parts Desc, *.a, Other, *.b and
    // an empty one; the parts are then read in pairs, a leftover odd part is dropped and a pair
    // with an empty description is skipped.
    if (*p == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) parts.push_back(current);
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].empty()) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

bool has_extension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must lie in the last path component and not begin it: "dir/.hidden" and "a.b/c" count
  // as having no extension, while "plan.dwg" has one.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

CFileDialog::CFileDialog(BOOL open_file_dialog, LPCSTR default_ext, LPCSTR file_name, DWORD flags, LPCSTR filter, CWnd*,
                         DWORD) {
  request_.save = !open_file_dialog;
  request_.default_extension = default_ext ? default_ext : "";
  request_.initial_name = file_name ? file_name : "";
  request_.filters = parse_filter(filter);
  request_.overwrite_prompt = (flags & OFN_OVERWRITEPROMPT) != 0;
  request_.hide_read_only = (flags & OFN_HIDEREADONLY) != 0;
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal() {
  auto answer = vx::show_file_dialog(request_);
  // An empty path from the provider counts as a cancel.
  if (!answer || answer->empty()) return IDCANCEL;
  std::string path = *answer;
  // The default extension is added only when the chosen name has none, so "plan" with "dwg"
  // becomes "plan.dwg".
  if (!request_.default_extension.empty() && !has_extension(path)) path += "." + request_.default_extension;
  path_ = path;
  return IDOK;
}

CString CFileDialog::GetPathName() const {
  return path_;
}
