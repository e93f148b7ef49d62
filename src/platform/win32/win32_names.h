#pragma once

// Put in front of every file of the Windows build. Library headers (curl's) pull in
// <windows.h> in some files only, and its A/W macros would then rename our own functions
// of the same names there and not elsewhere. Taking it in first everywhere and dropping
// those macros keeps one name for each.
#include <winsock2.h>
#include <windows.h>

#undef CopyFile
#undef FindResource
#undef MoveFile
// The kit's own names (windows, messages, text): Win32 calls below are spelled with W.
#undef CreateWindow
#undef DrawText
#undef FindWindow
#undef IsMinimized
#undef PostMessage
#undef SendMessage
