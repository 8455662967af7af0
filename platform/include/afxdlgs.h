// MFC's file dialog, shown through the UI service.
#pragma once

#include "afxwin.h"
#include "vx_ui.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u

class VX_EXPORT CFileDialog {
 public:
  // `filter` is MFC's form: "Description|*.ext|Other|*.x;*.y||".
  explicit CFileDialog(BOOL open_file_dialog, LPCSTR default_ext = nullptr, LPCSTR file_name = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                       CWnd* parent = nullptr, DWORD size = 0);
  virtual ~CFileDialog();
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  // IDOK with a chosen path, IDCANCEL when the user cancelled or no UI is available.
  virtual INT_PTR DoModal();
  // The chosen path; the default extension is added when the answer has none.
  CString GetPathName() const;

  const vx::FileDialogRequest& request() const { return request_; }

 private:
  vx::FileDialogRequest request_;
  CString path_;
};
