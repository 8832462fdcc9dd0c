// The engine's script precompiler behind the fake engine's script-source calls:
// while an EngineScripts lives, the game reads its script files (voices) through
// the same lexer and precompiler the server hands it, over the fake's files.
#ifndef GAME_SUPPORT_ENGINE_SCRIPTS_H
#define GAME_SUPPORT_ENGINE_SCRIPTS_H

#include <set>

#include "support/fake_engine.h"

class EngineScripts : public FakeEngine::ScriptServer {
 public:
  explicit EngineScripts(FakeEngine &engine);
  ~EngineScripts() override;  // closes what the game left open; the tokenizer serves again
  EngineScripts(const EngineScripts &) = delete;
  EngineScripts &operator=(const EngineScripts &) = delete;

  int Load(const char *path) override;
  int Free(int handle) override;
  int ReadToken(int handle, sourceToken_t *token) override;
  int FileAndLine(int handle, char *name, int size, int *line) override;
  int OpenSources() const override { return (int)open_.size(); }

 private:
  FakeEngine &engine_;
  std::set<int> open_;
};

#endif
