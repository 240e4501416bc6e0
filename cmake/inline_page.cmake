# Writes the page that is compiled in: INPUT with its settings script (SETTINGS) written
# inline, so that the program serves one self-contained file while the page opened from
# the source folder still loads settings.js beside it.
# cmake -DINPUT=index.html -DSETTINGS=settings.js -DOUTPUT=... -P inline_page.cmake
file(READ "${INPUT}" page)
file(READ "${SETTINGS}" settings)
set(tag "<script src=\"settings.js\"></script>")
string(FIND "${page}" "${tag}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${INPUT} does not load settings.js")
endif()
string(REPLACE "${tag}" "<script>\n${settings}</script>" page "${page}")
file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
