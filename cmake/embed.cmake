# Writes a C++ source file that holds INPUT as bytes behind a function SYMBOL() returning
# std::string_view. Run at build time: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"#include <string_view>\n"
"namespace borvant {\n"
"namespace { const unsigned char ${SYMBOL}Data[] = {\n${bytes}0x00};\n}\n"
"std::string_view ${SYMBOL}() {\n"
"    return {reinterpret_cast<const char*>(${SYMBOL}Data), ${size}};\n"
"}\n"
"}  // namespace borvant\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
