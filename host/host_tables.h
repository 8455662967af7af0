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
  HostTableSlot acroSupport;
  HostTableSlot cos;
  HostTableSlot pdModel;
  HostTableSlot pdfEditWrite;
  HostTableSlot pdfEditRead;
  HostTableSlot pdSysFont;
  HostTableSlot pagePDEContent;
  HostTableSlot acroView;
  HostTableSlot pdsWrite;
  HostTableSlot pdsRead;
  HostTableSlot win;
  HostTableSlot asExtra;
};

extern HostTableSet HostTablePointers;
