/*
 * Forwards script reads to the real precompiler and records the open handles, so tests can count
 * leaks and the destructor can close leftovers.
 */
#include "support/engine_scripts.h"

#include "common/script_pc.h"
#include "support/collision/cm_shim.h"

EngineScripts::EngineScripts(FakeEngine &engine) : engine_(engine) {
  CMShim_SetFileRoot(engine.root);
  engine.scripts = this;
}

EngineScripts::~EngineScripts() {
  // Closes directly instead of through Free, which would erase from the set being walked.
  for (int handle : open_) Source_CloseHandle(handle);
  engine_.scripts = &engine_.TokenScripts();
}

int EngineScripts::Load(const char *path) {
  int handle = Source_OpenHandle(path);
  // Handle 0 means the file did not open, so it is not recorded.
  if (handle) open_.insert(handle);
  return handle;
}

int EngineScripts::Free(int handle) {
  open_.erase(handle);
  return Source_CloseHandle(handle);
}

int EngineScripts::ReadToken(int handle, sourceToken_t *token) { return Source_HandleReadToken(handle, token); }

int EngineScripts::FileAndLine(int handle, char *name, int size, int *line) {
  return Source_HandleFileAndLine(handle, name, size, line);
}
