# SPDX-License-Identifier: MIT
# Writes OUT, a C++ source holding the demo's title screens byte for byte, for
# quorvane --init. Run as cmake -DOUT=... -DDEMO=... -P EmbedInitFiles.cmake.
set(Text "// Generated from demo/ by cmake/EmbedInitFiles.cmake.\n#include \"wall/WallInit.h\"\n\n")
foreach(Pair "title.ans;InitAnsiTitle" "title.asc;InitPlainTitle")
  list(GET Pair 0 File)
  list(GET Pair 1 Name)
  file(READ ${DEMO}/${File} Hex HEX)
  string(LENGTH "${Hex}" Digits)
  math(EXPR Size "${Digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," Bytes "${Hex}")
  string(APPEND Text "static const char ${Name}Bytes[] = {${Bytes} 0};\n")
  string(APPEND Text "const std::string_view ${Name}(${Name}Bytes, ${Size});\n")
endforeach()
file(WRITE ${OUT}.new "${Text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
