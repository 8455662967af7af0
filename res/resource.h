// Resource numbers of the plug-in module.
#pragma once

// The tool button's icon: a 20 x 20, 16-colour device-independent bitmap.
#define IDB_TOOLBUTTON 102
