// Typed calls of the host operations the plug-in uses. Each one calls entry
// `selector` of its host function table in HostTablePointers. When the table has
// not been imported or the host serves no procedure at that selector, the call
// makes no host call and answers the operation's empty value (null handle, 0,
// false, no atom, the null Cos object).
#pragma once

#include "AcroHost.h"

// Core
ASAtom HostAtomFromText(const char* text);
ASCallback HostCallbackForProc(ASExtension extension, HostProc proc);
HostFunctionTable HostGetFunctionTable(ASAtom name, ASVersion version);

// AcroSupport
ASInt32 HostReadStream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream);
void HostCloseStream(ASStm stream);
ASVersion HostTableVersion(HostFunctionTable table);

// AcroView
void HostAlertNote(const char* text);
void HostGetVersion(ASInt16* major, ASInt16* minor);
AVDoc HostActiveDocView();
AVMenubar HostGetMenubar();
AVToolBar HostGetToolBar();
PDDoc HostDocOfView(AVDoc view);
AVMenu HostFindMenu(AVMenubar menubar, const char* name);
void HostAddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position);
AVMenu HostNewMenu(const char* title, const char* name, ASExtension owner);
void HostReleaseMenu(AVMenu menu);
void HostAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position);
AVMenuItem HostNewMenuItem(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                           ASInt16 flags, AVIcon icon, ASExtension owner);
void HostSetItemExecuteProc(AVMenuItem item, ASCallback proc, void* clientData);
void HostSetItemComputeEnabledProc(AVMenuItem item, ASCallback proc, void* clientData);
AVToolButton HostFindToolButton(AVToolBar toolbar, ASAtom name);
void HostAddToolButton(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour);
AVToolButton HostNewToolButton(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator);
void HostSetButtonExecuteProc(AVToolButton button, ASCallback proc, void* clientData);
void HostSetButtonComputeEnabledProc(AVToolButton button, ASCallback proc, void* clientData);
void HostSetButtonHelpText(AVToolButton button, const char* text);

// PDModel
ASBool HostAnnotIsValid(PDAnnot annot);
ASAtom HostAnnotSubtype(PDAnnot annot);
CosObj HostAnnotCosObj(PDAnnot annot);
ASInt32 HostPageCount(PDDoc doc);
PDPage HostAcquirePage(PDDoc doc, ASInt32 index);
void HostReleasePage(PDPage page);
PDAnnot HostAnnotByIndex(PDPage page, ASInt32 index);
ASInt32 HostAnnotCount(PDPage page);

// Cos
ASInt32 HostCosType(CosObj obj);
ASAtom HostCosNameAtom(CosObj name);
CosObj HostCosDictGet(CosObj dictOrStream, ASAtom key);
ASStm HostCosStreamOpen(CosObj stream, ASInt32 mode);
ASInt32 HostCosArrayLength(CosObj array);
CosObj HostCosArrayGet(CosObj array, ASInt32 index);
