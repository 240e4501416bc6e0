// Answers one question about the system in a fresh process, as a newly started Borvant
// would see it, through its exit status:
//   fonts_probe dpi            -> the DPI getSystemDPI reads
//   fonts_probe font FAMILY    -> 1 when the family is installed, 0 when not
#include <cstring>

#include "platform/desktop/dpi_awareness.h"
#include "platform/desktop/font_families.h"
#include "tdx/display_scaling.h"

int main(int argc, char** argv) {
    borvant::platform::enableDPIAwareness();
    if (argc == 2 && std::strcmp(argv[1], "dpi") == 0) return borvant::tdx::getSystemDPI(borvant::tdx::systemDisplayScalingServices());
    if (argc == 3 && std::strcmp(argv[1], "font") == 0)
        return borvant::platform::fontFamilyInstalled(argv[2]) ? 1 : 0;
    return 255;
}
