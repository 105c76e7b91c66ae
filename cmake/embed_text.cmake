# Writes OUTPUT, a C++ source defining `const char *const NAME` in NAMESPACE
# with the bytes of INPUT, so files such as SQL schemas stay real files.
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\nnamespace ${NAMESPACE} {\n"
  "namespace {\nconst char embedded[] = {${bytes} '\\0'};\n}\n"
  "extern const char *const ${NAME};\nconst char *const ${NAME} = embedded;\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
