// Paths the plug-in hands to the control program, which opens them with the
// 8-bit file functions, so in the system code page those functions use.
#pragma once

#include <string>

// The path in the system code page, never with a best-fit stand-in (which
// could name another file). A path with a character that code page lacks
// is given in its short (8.3) form when its volume keeps one; false when
// that has no form there either, or there is none.
bool SystemCodePagePath(const wchar_t* path, std::string& text);
