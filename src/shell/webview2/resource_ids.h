/* The executable's resource ids, read by resources/borvant.rc and by the code that loads
   them; plain defines, so that the resource compiler reads them too. */
#pragma once

#define BORVANT_MANIFEST_ID 1
/* The program icon; test programs have none. */
#define BORVANT_ICON_ID 1
