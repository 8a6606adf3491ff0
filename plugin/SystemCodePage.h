// Paths the plug-in hands to the control program, which opens them with the
// 8-bit file functions, so in the system code page those functions use.
#pragma once

#include <string>

// The path in the system code page, never with a best-fit stand-in (which
// could name another file). A folder with a character that code page lacks
// is given in its short (8.3) form when its volume keeps one, and so is the
// name (the last component) only when it lacks one too: the Real-Time file
// is named after the name. False when a part that needs a short form has
// none, or there is no path.
bool SystemCodePagePath(const wchar_t* path, std::string& text);

// Whether the name of path (its last component) has a form in the system
// code page, and so goes as it is in SystemCodePagePath.
bool SystemCodePageHasName(const wchar_t* path);
