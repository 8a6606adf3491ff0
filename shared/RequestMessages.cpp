/*
 * Registers each name in the table with Windows and keeps the resulting number at the same index.
 */
#include "RequestMessages.h"

const char* const RequestMessageNames[RequestMessageCount] = {
    "Corvalin Message New Path",     "Corvalin Message Add To Path",   "Corvalin Message New File Name",
    "Corvalin Message Add to File Name", "Corvalin Message Start Making Proxy", "Orva Message New Path",
    "Orva Message Add To Path",      "Orva Message New File Name",     "Orva Message Add to File Name",
    "Orva Message Start Making Proxy",
};

RequestMessages::RequestMessages() {
  // Equal strings get equal numbers in both programs; 0 means the registration failed.
  for (int i = 0; i < RequestMessageCount; ++i) numbers[i] = RegisterWindowMessageA(RequestMessageNames[i]);
}
