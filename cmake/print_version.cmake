# Prints the product's version from product.cmake on standard output, for scripts:
#   cmake -P cmake/print_version.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../product.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${BORVANT_VERSION}")
