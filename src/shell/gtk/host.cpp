#include "shell/shell.h"

namespace borvant::shell {

// The GTK window is not built yet; the main sequence reports this and exits 1.
Result<void> run(const Options&) { return fail("the GTK web-view shell is not built yet"); }

}  // namespace borvant::shell
