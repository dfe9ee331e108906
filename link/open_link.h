// Opening the program's one link, shared by cirrovex and cirrovex-headless.
#pragma once

// Starts the link library in `ml_env` and opens `ml_link` from the command line the kernel
// launched the program with, with onLinkMessage as its message handler. False when the
// library does not start, or when the link does not open (said as an alert); closeLink()
// undoes whatever was done either way.
bool openLinkFromCommandLine(int argc, char** argv);
