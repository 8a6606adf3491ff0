/*
 * Maps product numbers to registry key names and display names through two parallel tables, with
 * range-checked lookups.
 */
#include "ProductTables.h"

// The position is the product number, so both tables must keep the same order as the constants:
// ProductOrva, 10, is the last entry, and 11 yields null.
const TCHAR* const ProductKeyNames[ProductCount] = {
    _T("InvalidProductName"), _T("CorvalinWindows"), _T("CorvalinMac"),   _T("CorvalinPro"),
    _T("CorvalinEncoder"),    _T("TalvexRender"),    _T("TalvexCapture"), _T("TalvexConform"),
    _T("TalvexTitler"),       _T("TalvexArchive"),   _T("Orva"),
};

const TCHAR* const ProductDisplayNames[ProductCount] = {
    _T("Unknown Product"),      _T("Corvalin for Windows"), _T("Corvalin for Mac"),
    _T("Corvalin Pro"),         _T("Corvalin Encoder"),     _T("Talvex Render"),
    _T("Talvex Capture"),       _T("Talvex Conform"),       _T("Talvex Titler"),
    _T("Talvex Archive"),       _T("Orva I"),
};

const TCHAR* GetProductKeyName(int number) {
  return number >= 0 && number < ProductCount ? ProductKeyNames[number] : nullptr;
}

const TCHAR* GetProductDisplayName(int number) {
  return number >= 0 && number < ProductCount ? ProductDisplayNames[number] : nullptr;
}
