// The maker's products by number: registry key name below "SOFTWARE\TALVEX"
// (where the product's InstallPath lies) and display name.
#pragma once

#include <tchar.h>

constexpr int ProductInvalid = 0;
constexpr int ProductCorvalinWindows = 1;
constexpr int ProductOrva = 10;
constexpr int ProductCount = 11;

extern const TCHAR* const ProductKeyNames[ProductCount];
extern const TCHAR* const ProductDisplayNames[ProductCount];

// Null when number is outside the tables.
const TCHAR* GetProductKeyName(int number);
const TCHAR* GetProductDisplayName(int number);
