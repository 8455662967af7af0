// The Help and About commands.
#pragma once

// Opens the help file Veloxa.chm that lies beside the plug-in's module file;
// shows a note alert when it cannot be opened.
void RunHelpCommand();

// Shows the About box with the product title.
void RunAboutCommand();
