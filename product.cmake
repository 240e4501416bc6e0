# The product's name and version, written once. CMake makes the C++ constants, the Windows
# version resource, the manifest's assembly version and the page's values from these.
set(BORVANT_PRODUCT_NAME "Borvant")
# The version users see, in the title, the page and the package name.
set(BORVANT_VERSION "Lite.26.925")
# The same version in the four numbers Windows' version resource and manifest require.
set(BORVANT_FILE_VERSION "0.26.925.0")
