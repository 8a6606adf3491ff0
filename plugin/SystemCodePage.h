// Paths the plug-in hands to the control program, which opens them with the
// 8-bit file functions, so in the system code page those functions use.
#pragma once

#include <functional>
#include <string>

// Whether a form of a path suits where it goes (a field's length, say).
using PathFormFits = std::function<bool(const std::string& text)>;

// The path in the system code page, never with a best-fit stand-in (which
// could name another file), in the first of these forms that the code page
// has and that fits (every form fits when fits is empty): the path as it
// is; its folder in short (8.3) form, the name (the last component) as it
// is; unless ownName, the whole path in short form. A short form is what
// names a folder the code page lacks, or one too long in its bytes; ownName
// keeps the name, after which the Real-Time file is named. False when no
// form is left, or there is no path.
bool SystemCodePagePath(const wchar_t* path, std::string& text, const PathFormFits& fits = nullptr,
                        bool ownName = false);

// Whether the name of path (its last component) has a form in the system
// code page, and so goes as it is in SystemCodePagePath.
bool SystemCodePageHasName(const wchar_t* path);
