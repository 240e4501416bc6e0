# Writes the distribution's settings, read from one JSON file, into the two places that use
# them: the page's settings.js (its web tabs, about page, AI-chat address, font download page
# and cookie-priming frames) and a C++ source with the bridge's relay rules (allowed origins,
# allowed domains, user-agent rules). A file that lacks a value, has one of the wrong kind or
# an address that is not http(s) stops the build with the value's name.
# cmake -DINPUT=settings.json -DPAGE_OUTPUT=settings.js -DCPP_OUTPUT=x.cpp -P settings.cmake
cmake_policy(VERSION 3.25)
file(READ "${INPUT}" json)

function(fail message)
  message(FATAL_ERROR "${INPUT}: ${message}")
endfunction()

# The value at a path of keys and indexes, which must be of `kind` (STRING, ARRAY, OBJECT).
function(get_value out kind)
  string(JSON type ERROR_VARIABLE error TYPE "${json}" ${ARGN})
  string(REPLACE ";" "." where "${ARGN}")
  if(error)
    fail("${where} is missing")
  endif()
  if(NOT type STREQUAL kind)
    fail("${where} is ${type}, not ${kind}")
  endif()
  string(JSON value GET "${json}" ${ARGN})
  if(kind STREQUAL "STRING")
    if(value STREQUAL "")
      fail("${where} is empty")
    endif()
    # A control character would break the C++ literal; no setting needs one.
    string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 controls)
    if(value MATCHES "[${controls}]")
      fail("${where} holds a control character")
    endif()
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(get_length out)
  get_value(ignored ARRAY ${ARGN})
  string(JSON n LENGTH "${json}" ${ARGN})
  set(${out} ${n} PARENT_SCOPE)
endfunction()

function(check_address value where)
  if(NOT value MATCHES "^https?://[^/?#]+")
    fail("${where} is not an http or https address: ${value}")
  endif()
endfunction()

function(check_keys allowed)
  string(JSON n LENGTH "${json}" ${ARGN})
  if(n EQUAL 0)
    return()
  endif()
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${json}" ${ARGN} ${i})
    if(NOT key IN_LIST allowed)
      string(REPLACE ";" "." where "${ARGN}")
      fail("${where} has an unknown key ${key}")
    endif()
  endforeach()
endfunction()

string(JSON type ERROR_VARIABLE error TYPE "${json}")
if(error OR NOT type STREQUAL "OBJECT")
  fail("is not a JSON object: ${error}")
endif()
check_keys("comment;page;relay")

# The page: checked, then written as one object literal.
get_value(page OBJECT page)
check_keys("serviceTabs;aboutUrlBase;aiChatUrl;fontDownloadUrl;cookiePriming" page)
get_length(tabs page serviceTabs)
if(tabs EQUAL 0)
  fail("page.serviceTabs is empty")
endif()
math(EXPR last "${tabs} - 1")
foreach(i RANGE ${last})
  check_keys("id;label;urlBase" page serviceTabs ${i})
  get_value(id STRING page serviceTabs ${i} id)
  if(NOT id MATCHES "^[a-z][a-z0-9-]*$")
    fail("page.serviceTabs.${i}.id is not lower-case words joined by hyphens: ${id}")
  endif()
  get_value(label STRING page serviceTabs ${i} label)
  get_value(address STRING page serviceTabs ${i} urlBase)
  check_address("${address}" "page.serviceTabs.${i}.urlBase")
endforeach()
foreach(key aboutUrlBase aiChatUrl fontDownloadUrl)
  get_value(address STRING page ${key})
  check_address("${address}" "page.${key}")
endforeach()
get_length(frames page cookiePriming)
if(frames GREATER 0)
  math(EXPR last "${frames} - 1")
  foreach(i RANGE ${last})
    get_value(address STRING page cookiePriming ${i})
    check_address("${address}" "page.cookiePriming.${i}")
  endforeach()
endif()
# The values are written into the page's inline script, which HTML ends at "</script" in any
# letter case: every "<" becomes its JSON escape (outside strings JSON has none).
string(REPLACE "<" "\\u003c" page "${page}")

# The relay: written as C++ string literals.
function(cpp_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "?" "\\?" value "${value}")  # no trigraph can form
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

get_value(relay OBJECT relay)
check_keys("allowedOrigins;allowedDomains;userAgentRules" relay)
set(lists "")
foreach(key allowedOrigins allowedDomains)
  set(items "")
  get_length(n relay ${key})
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      get_value(value STRING relay ${key} ${i})
      if(key STREQUAL "allowedOrigins")
        if(NOT value MATCHES "^https?://[^/?#]+$")
          fail("relay.allowedOrigins.${i} is not an origin (scheme and host, no path): ${value}")
        endif()
      elseif(NOT value MATCHES "^[a-z0-9.-]+$")
        fail("relay.allowedDomains.${i} is not a lower-case host name: ${value}")
      endif()
      cpp_literal(literal "${value}")
      string(APPEND items "        ${literal},\n")
    endforeach()
  endif()
  string(APPEND lists "    static const std::initializer_list<const char*> ${key} = {\n${items}    };\n"
                      "    s.${key}.assign(${key}.begin(), ${key}.end());\n")
endforeach()
set(rules "")
get_length(n relay userAgentRules)
if(n GREATER 0)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    check_keys("ending;userAgent" relay userAgentRules ${i})
    get_value(ending STRING relay userAgentRules ${i} ending)
    get_value(agent STRING relay userAgentRules ${i} userAgent)
    cpp_literal(ending "${ending}")
    cpp_literal(agent "${agent}")
    string(APPEND rules "        {${ending}, ${agent}},\n")
  endforeach()
endif()

file(WRITE "${PAGE_OUTPUT}.tmp"
"// Written by the build from ${INPUT}; do not edit.\n"
"const BORVANT_SETTINGS = ${page};\n")
file(COPY_FILE "${PAGE_OUTPUT}.tmp" "${PAGE_OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${PAGE_OUTPUT}.tmp")

file(WRITE "${CPP_OUTPUT}.tmp"
"// Written by the build from ${INPUT}; do not edit.\n"
"#include \"bridge/distribution_settings.h\"\n"
"\n"
"#include <initializer_list>\n"
"\n"
"namespace borvant::bridge {\n"
"\n"
"namespace {\n"
"\n"
"struct Rule {\n"
"    const char* ending;\n"
"    const char* userAgent;\n"
"};\n"
"\n"
"}  // namespace\n"
"\n"
"// The values are kept as literals in arrays, so that they stand in the program as written\n"
"// (a package's check finds them there) instead of being folded into code.\n"
"void applyDistributionSettings(Settings& s) {\n"
"${lists}"
"    static const std::initializer_list<Rule> userAgentRules = {\n${rules}    };\n"
"    for (const auto& [ending, userAgent] : userAgentRules) s.userAgentRules.push_back({ending, userAgent});\n"
"}\n"
"\n"
"}  // namespace borvant::bridge\n")
file(COPY_FILE "${CPP_OUTPUT}.tmp" "${CPP_OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${CPP_OUTPUT}.tmp")
