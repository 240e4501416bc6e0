# The product's name and version, written once. CMake makes the C++ constants, the Windows
# version resource, the manifest's assembly version and the page's values from these.
set(BORVANT_PRODUCT_NAME "Borvant")
# The version users see, in the title, the page and the package name.
set(BORVANT_VERSION "Lite.26.925")
# The copyright line of the version block (Windows shows it under 属性 → 详细信息).
set(BORVANT_COPYRIGHT "Copyright (C) 2026 Borvant")
# The same version in the four numbers Windows' version resource and manifest require.
set(BORVANT_FILE_VERSION "0.26.925.0")

# Values the program and its page both use. The page receives them from the build, so the
# two cannot drift apart.
# The bridge's port on 127.0.0.1.
set(BORVANT_BRIDGE_PORT 8796)
# The window's first and smallest size; the tools tab returns to it.
set(BORVANT_WINDOW_WIDTH 820)
set(BORVANT_WINDOW_HEIGHT 525)
# What this edition answers to every data-download request.
set(BORVANT_DATA_DOWNLOAD_CLOSED_TEXT "BorvantLite版暂未开放数据下载")
