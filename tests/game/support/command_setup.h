// The player commands' tests: players set up as the client lifecycle leaves them,
// admin flags granted per slot in place of the administration, commands run as a
// client sends them, and the server commands read back as a client tokenises them.
#ifndef GAME_SUPPORT_COMMAND_SETUP_H
#define GAME_SUPPORT_COMMAND_SETUP_H

#include <set>
#include <string>
#include <vector>

#include "support/game_setup.h"

typedef std::vector<std::string> Words;

class CommandTest : public GameTest {
 protected:
  CommandTest();

  // A fully connected player in slot n with 100 health at the origin (not linked);
  // on a team it plays, without one it spectates freely.
  gentity_t *Player(int n, int team, const char *name = "Bob");
  // The object attributes of the shipped configuration files.
  void LoadShippedConfigs();
  // Puts the player at the point with a player's box and links it.
  void Place(gentity_t *ent, float x, float y = 0.0f, float z = 0.0f);
  // Admin flags the player holds (the console holds all).
  void Grant(int n, const char *flag) { flags_[n].insert(flag); }

  // Runs the line as the client's command.
  void Run(gentity_t *ent, const std::string &line);
  // What the client (-1 everyone, -2 the console) was sent, each tokenised.
  std::vector<Words> Replies(int client) const;
  // The game log written since the fixture started.
  std::string Log() const { return engine.ReadFile("games.log"); }

  // A text split as a client splits a server command: white space between words,
  // quotes around words with spaces, a backslash escaping the next byte.
  static Words Split(const std::string &text);

 private:
  static std::set<std::string> flags_[MAX_CLIENTS];
};

#endif
