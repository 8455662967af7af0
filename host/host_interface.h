// Typed calls of the host operations the plug-in uses. Each one calls entry
// `selector` of its host function table in HostTablePointers. When the table has
// not been imported or the host serves no procedure at that selector, the call
// makes no host call and answers the operation's empty value (null handle, 0,
// false, no atom, the null Cos object).
#pragma once

#include "AcroHost.h"

// Core
ASAtom host_atom_from_text(const char* text);
ASCallback host_callback_for_proc(ASExtension extension, HostProc proc);
HostFunctionTable host_get_function_table(ASAtom name, ASVersion version);

// AcroSupport
ASInt32 host_read_stream(char* buffer, ASInt32 itemSize, ASInt32 itemCount, ASStm stream);
void host_close_stream(ASStm stream);
ASVersion host_table_version(HostFunctionTable table);

// AcroView
void host_alert_note(const char* text);
void host_get_version(ASInt16* major, ASInt16* minor);
AVDoc host_active_doc_view();
AVMenubar host_get_menubar();
AVToolBar host_get_tool_bar();
PDDoc host_doc_of_view(AVDoc view);
AVMenu host_find_menu(AVMenubar menubar, const char* name);
void host_add_menu(AVMenubar menubar, AVMenu menu, ASInt32 position);
AVMenu host_new_menu(const char* title, const char* name, ASExtension owner);
void host_release_menu(AVMenu menu);
void host_add_menu_item(AVMenu menu, AVMenuItem item, ASInt32 position);
AVMenuItem host_new_menu_item(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly, char shortcut,
                              ASInt16 flags, AVIcon icon, ASExtension owner);
void host_set_item_execute_proc(AVMenuItem item, ASCallback proc, void* clientData);
void host_set_item_compute_enabled_proc(AVMenuItem item, ASCallback proc, void* clientData);
AVToolButton host_find_tool_button(AVToolBar toolbar, ASAtom name);
void host_add_tool_button(AVToolBar toolbar, AVToolButton button, ASBool before, AVToolButton neighbour);
AVToolButton host_new_tool_button(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator);
void host_set_button_execute_proc(AVToolButton button, ASCallback proc, void* clientData);
void host_set_button_compute_enabled_proc(AVToolButton button, ASCallback proc, void* clientData);
void host_set_button_help_text(AVToolButton button, const char* text);

// PDModel
ASBool host_annot_is_valid(PDAnnot annot);
ASAtom host_annot_subtype(PDAnnot annot);
CosObj host_annot_cos_obj(PDAnnot annot);
ASInt32 host_page_count(PDDoc doc);
PDPage host_acquire_page(PDDoc doc, ASInt32 index);
void host_release_page(PDPage page);
PDAnnot host_annot_by_index(PDPage page, ASInt32 index);
ASInt32 host_annot_count(PDPage page);

// Cos
ASInt32 host_cos_type(CosObj obj);
ASAtom host_cos_name_atom(CosObj name);
CosObj host_cos_dict_get(CosObj dictOrStream, ASAtom key);
ASStm host_cos_stream_open(CosObj stream, ASInt32 mode);
ASInt32 host_cos_array_length(CosObj array);
CosObj host_cos_array_get(CosObj array, ASInt32 index);
