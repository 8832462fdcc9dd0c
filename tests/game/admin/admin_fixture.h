// The administration's tests: a fixture with no admin records or name log, a
// dedicated server (so game-log lines reach the console), a fixed clock, and
// players that connect as the client lifecycle binds them.
#ifndef TESTS_GAME_ADMIN_ADMIN_FIXTURE_H
#define TESTS_GAME_ADMIN_ADMIN_FIXTURE_H

#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "support/game_setup.h"

#define TEST_NOW 1370174400  // 2 June 2013, 12:00 UTC

class AdminTest : public GameTest {
 protected:
  AdminTest();

  // Connects the slot as the client lifecycle does: guid, address, admin record,
  // name log and name. An admin record stays unauthenticated until Authenticate.
  gentity_t *Connect(int slot, const char *name, const char *guid, const char *ip = "10.0.0.1");
  void Authenticate(gentity_t *ent) { ent->client->pers.pubkey_authenticated = true; }
  void Disconnect(gentity_t *ent);

  // Writes the admin file and reads it as the level start does.
  int ReadAdminFile(const std::string &text);
  std::string AdminFile() const { return engine.ReadFile("admin.dat"); }
  // Runs a line as the client command (null: the console) through the dispatcher.
  int Run(gentity_t *ent, const std::string &line);
  // The game-log lines with the tag ("AdminExec:", "AdminAuth:").
  std::vector<std::string> LogLines(const std::string &tag) const;
};

#endif
