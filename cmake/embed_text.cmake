# Writes the bytes of a file into a C++ source as an array with a final 0, so that a
# program carries the file's text instead of a path to it:
#   cmake -DINPUT=in.txt -DOUTPUT=out.cpp -DNAME=symbol -P embed_text.cmake
# makes  extern const unsigned char symbol[] = {0x..,...,0};  (32 bytes a line).
file(READ "${INPUT}" hex HEX)
string(REPEAT ".." 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(shown "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Made at build time from ${shown} by cmake/embed_text.cmake: do not edit.\n"
  "extern const unsigned char ${NAME}[];\n"
  "const unsigned char ${NAME}[] = {\n${bytes}0};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
