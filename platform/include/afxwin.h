// MFC subset for POSIX: CString (8-bit text), the application object classes
// and message-map declarations.
#pragma once

#include <cstdarg>
#include <string>

#include "windows.h"

class VX_EXPORT CString {
 public:
  CString() = default;
  CString(const char* text) : text_(text ? text : "") {}  // NOLINT: implicit, as in MFC
  CString(const std::string& text) : text_(text) {}       // NOLINT
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
  }

  operator LPCSTR() const { return text_.c_str(); }  // NOLINT: implicit, as in MFC
  const std::string& str() const { return text_; }
  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

  // printf-style formatting into this string, of any length.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);

  CString& operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
  }
  CString& operator+=(const char* text) {
    if (text) text_ += text;
    return *this;
  }
  CString& operator+=(char c) {
    text_ += c;
    return *this;
  }
  friend CString operator+(CString left, const CString& right) { return left += right; }
  friend CString operator+(CString left, const char* right) { return left += right; }

  int Compare(const char* other) const { return text_.compare(other ? other : ""); }
  int CompareNoCase(const char* other) const;
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
  friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }

  // A writable buffer of at least `min_length` characters; ReleaseBuffer ends the
  // text at its first NUL (or at `new_length` when that is not -1).
  char* GetBuffer(int min_length);
  void ReleaseBuffer(int new_length = -1);

 private:
  std::string text_;
};

// Application object classes. A module has one CWinApp object, constructed when
// the module is loaded and destroyed when it is unloaded.
class VX_EXPORT CObject {
 public:
  virtual ~CObject();
};

class VX_EXPORT CCmdTarget : public CObject {};

class VX_EXPORT CWinThread : public CCmdTarget {};

struct AFX_MSGMAP_ENTRY {
  UINT message;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                          \
 protected:                                            \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)             \
  const AFX_MSGMAP* theClass::GetMessageMap() const {      \
    return GetThisMessageMap();                            \
  }                                                        \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() { \
    typedef baseClass TheBaseClass;                        \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0 }                                                                                         \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

class VX_EXPORT CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCSTR app_name = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();
  virtual int ExitInstance();

  LPCSTR m_pszAppName;

 protected:
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CWnd;
