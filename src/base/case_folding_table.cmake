# Writes the simple case-folding pairs (status C and S) of Unicode's CaseFolding.txt as a
# sorted C++ table. Run as: cmake -DINPUT=CaseFolding.txt -DOUTPUT=table.cpp -P this-file
file(STRINGS ${INPUT} lines REGEX "^[0-9A-F]+; [CS]; [0-9A-F]+;")
set(body "")
foreach(line ${lines})
  string(REGEX MATCH "^([0-9A-F]+); [CS]; ([0-9A-F]+);" _ "${line}")
  string(APPEND body "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include \"base/case_folding.h\"

namespace borvant::detail {

extern const CaseFoldPair caseFoldPairs[] = {
${body}};
extern const std::size_t caseFoldPairCount = sizeof(caseFoldPairs) / sizeof(caseFoldPairs[0]);

}  // namespace borvant::detail
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
