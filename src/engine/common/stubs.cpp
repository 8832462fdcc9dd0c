// Entry points of subsystems that are not built yet but that the core already
// calls. Each one leaves this file when its subsystem lands. None of them does
// any work: no server or client runs yet, so there is nothing to shut down.
#include "client/client.h"
#include "common/common.h"
#include "common/translate.h"

// ---- Command execution chain (added with commands and cvars) ----
#include "common/cmd.h"
#include "common/cvar.h"

// ---- Client records and module contracts (added with them) ----
#include "client/cl_local.h"
#include "common/files.h"
#include "common/util.h"

