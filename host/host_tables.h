// The host function tables the plug-in imports while it is loaded: one table
// pointer and one version per table. Written by the set-up procedure, only read
// afterwards.
#pragma once

#include "AcroHost.h"

struct HostTableSlot {
  HostFunctionTable table;  // null until imported
  ASVersion version;        // 0 until imported
};

struct HostTableSet {
  HostTableSlot core;
  HostTableSlot acro_support;
  HostTableSlot cos;
  HostTableSlot pd_model;
  HostTableSlot pdf_edit_write;
  HostTableSlot pdf_edit_read;
  HostTableSlot pd_sys_font;
  HostTableSlot page_pde_content;
  HostTableSlot acro_view;
  HostTableSlot pds_write;
  HostTableSlot pds_read;
  HostTableSlot win;
  HostTableSlot as_extra;
};

extern HostTableSet HostTablePointers;
