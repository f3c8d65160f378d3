// Precompiled for the test programs with widgets.
#include "gui.h"
#include "test.h"
