# Shared build settings of both targets.

# Files the build writes from product.cmake (src/product) for the sources to include.
set(BORVANT_GENERATED ${CMAKE_BINARY_DIR}/generated)

# The distribution's settings: the web tabs' and other pages' addresses and the relay's
# rules. Development builds and tests take the example; scripts/package takes a
# distributor's file from its command line. Read when the tree is configured, and again
# whenever the file changes.
set(BORVANT_SETTINGS ${PROJECT_SOURCE_DIR}/resources/settings/example.json CACHE FILEPATH
    "The distribution's settings file (web tabs, about page, AI chat, priming frames, font page, relay rules)")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DINPUT=${BORVANT_SETTINGS}
          -DPAGE_OUTPUT=${BORVANT_GENERATED}/frontend/settings.js
          -DCPP_OUTPUT=${BORVANT_GENERATED}/bridge/distribution_settings.cpp
          -P ${PROJECT_SOURCE_DIR}/cmake/settings.cmake
  RESULT_VARIABLE settingsResult)
if(NOT settingsResult EQUAL 0)
  message(FATAL_ERROR "The settings file ${BORVANT_SETTINGS} cannot be used (see above)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BORVANT_SETTINGS} ${PROJECT_SOURCE_DIR}/cmake/settings.cmake)

if(WIN32)
  # Header-only libraries reach the Windows build through a folder that holds only links
  # to their own folders, so that no Linux system header is mixed in.
  set(BORVANT_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps-include)
  file(MAKE_DIRECTORY ${BORVANT_DEPS_INCLUDE})
  foreach(dep nlohmann boost)
    if(NOT EXISTS ${BORVANT_DEPS_INCLUDE}/${dep})
      file(CREATE_LINK /usr/include/${dep} ${BORVANT_DEPS_INCLUDE}/${dep} SYMBOLIC)
    endif()
  endforeach()
  add_library(borvant_header_deps INTERFACE)
  target_include_directories(borvant_header_deps SYSTEM INTERFACE ${BORVANT_DEPS_INCLUDE})
  target_compile_definitions(borvant_header_deps INTERFACE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # No MinGW DLL beside the programs: libwinpthread too is linked in.
  add_link_options(-static)
else()
  find_package(nlohmann_json 3 REQUIRED)
  add_library(borvant_header_deps INTERFACE)
  target_link_libraries(borvant_header_deps INTERFACE nlohmann_json::nlohmann_json)
endif()

# Sources of a folder for this target: *_win.cpp only on Windows, *_posix.cpp elsewhere.
function(borvant_platform_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER all EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER all EXCLUDE REGEX "_win\\.cpp$")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# A file compiled in as bytes behind `std::string_view symbol()`.
function(borvant_embed target input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}_data.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${output})
endfunction()
