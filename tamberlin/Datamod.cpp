// The main data module's lifecycle, helpers and record events.
#include "Datamod.h"
