# Writes the page that is compiled in: INPUT with every script it loads and every panel it
# names written inline, so that the program serves one self-contained file.
#   <script src="PATH"></script>  becomes the file PATH, looked up in SOURCE_DIR, then in
#                                 GENERATED_DIR (for the scripts the build writes);
#   <!-- panel:NAME -->           becomes SOURCE_DIR/panels/NAME/NAME.css in a style element
#                                 (when the panel has one) followed by NAME.html.
# cmake -DINPUT=index.html -DSOURCE_DIR=... -DGENERATED_DIR=... -DOUTPUT=... -P inline_page.cmake
file(READ "${INPUT}" page)

function(find_page_file out relative)
  foreach(dir "${SOURCE_DIR}" "${GENERATED_DIR}")
    if(EXISTS "${dir}/${relative}")
      set(${out} "${dir}/${relative}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${INPUT} loads ${relative}, which is neither in ${SOURCE_DIR} nor in ${GENERATED_DIR}")
endfunction()

string(REGEX MATCHALL "<script src=\"[^\"]+\"></script>" tags "${page}")
foreach(tag IN LISTS tags)
  string(REGEX REPLACE "^<script src=\"([^\"]+)\"></script>$" "\\1" relative "${tag}")
  find_page_file(path "${relative}")
  file(READ "${path}" script)
  # The text would end the script element early.
  string(TOLOWER "${script}" lower)  # HTML ends a script at "</SCRIPT" too
  string(FIND "${lower}" "</script" end)
  if(NOT end EQUAL -1)
    message(FATAL_ERROR "${path} contains </script")
  endif()
  string(REPLACE "${tag}" "<script>\n${script}</script>" page "${page}")
endforeach()

string(REGEX MATCHALL "<!-- panel:[a-z0-9_-]+ -->" markers "${page}")
foreach(marker IN LISTS markers)
  string(REGEX REPLACE "^<!-- panel:([a-z0-9_-]+) -->$" "\\1" name "${marker}")
  set(folder "${SOURCE_DIR}/panels/${name}")
  if(NOT EXISTS "${folder}/${name}.html")
    message(FATAL_ERROR "${INPUT} names the panel ${name}, but ${folder}/${name}.html does not exist")
  endif()
  file(READ "${folder}/${name}.html" markup)
  set(style "")
  if(EXISTS "${folder}/${name}.css")
    file(READ "${folder}/${name}.css" css)
    set(style "<style>\n${css}</style>\n")
  endif()
  string(REPLACE "${marker}\n" "${style}${markup}" page "${page}")
endforeach()

file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
