/*
 * Upper-cases ASCII letters in a copy cut to 255 bytes.
 */
#include "door/Types.h"

Str255 UpperCase(std::string_view Text) {
  std::string Copy(Text.substr(0, 255));
  for (char& C : Copy)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Copy;
}

