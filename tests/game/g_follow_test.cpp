/*
 * Tests which players a spectator may follow, how cycling walks through them and what view the
 * spectator gets when following starts, moves on or stops. A test sets up players in chosen slots,
 * runs the follow commands or calls G_FollowCycle directly, then reads the session's spectator
 * state and the player state. Steps within a test build on each other: a cycle starts from the
 * target that the step before it left. The two team viewpoints differ in position and yaw, so
 * origin and angles tell which one was used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_setup.h"

class FollowTest : public CommandTest {
 protected:
  FollowTest() {
    MapEntity("pos_alien_intermission", 100.0f, 0.0f, 0.0f)->s.angles[YAW] = 90.0f;
    MapEntity("pos_human_intermission", -100.0f, 0.0f, 0.0f)->s.angles[YAW] = 180.0f;
  }
  // A team player waiting to spawn, watching from its team's viewpoint.
  gentity_t *Waiting(int n, int team, const char *name = "W") {
    gentity_t *ent = Player(n, team, name);
    ent->client->sess.spectatorState = SPECTATOR_LOCKED;
    return ent;
  }
  // The state is checked before the client number, because spectatorClient by itself does not mean
  // that following is on. The result -1 covers free flight and the locked view alike.
  static int Followed(const gentity_t *ent) {
    return ent->client->sess.spectatorState == SPECTATOR_FOLLOW ? ent->client->sess.spectatorClient : -1;
  }
};

TEST_F(FollowTest, WhoMayBeFollowed) {
  Player(1, TEAM_ALIENS, "Alien");
  Player(2, TEAM_HUMANS, "Human");
  Waiting(3, TEAM_ALIENS, "Dead");  // an alien waiting to spawn
  struct Case {
    int team;
    bool sticky, waiting;
    const char *line;
    int followed;  // -1: nothing changes
  } cases[] = {
      {TEAM_NONE, false, false, "follow Alien", 1},
      {TEAM_NONE, false, false, "follow Human", 2},
      {TEAM_NONE, false, false, "follow Dead", -1},  // not in play
      {TEAM_NONE, true, false, "follow Dead", 3},    // sticky spectating keeps to it
      {TEAM_ALIENS, false, true, "follow Alien", 1},
      {TEAM_ALIENS, false, true, "follow Human", -1},  // the other team
      {TEAM_ALIENS, false, true, "follow Dead", -1},
      {TEAM_ALIENS, true, true, "follow Dead", 3},
      {TEAM_NONE, false, false, "follow Watcher", -1},  // oneself
  };
  // Slot 4 is set up again for each row. A row that expects -1 therefore shows a refusal, even
  // when it comes after a row that followed somebody.
  for (const Case &c : cases) {
    gentity_t *f = c.waiting ? Waiting(4, c.team, "Watcher") : Player(4, c.team, "Watcher");
    f->client->pers.stickySpec = c.sticky;
    Run(f, c.line);
    EXPECT_EQ(Followed(f), c.followed) << c.line << " team " << c.team << " sticky " << c.sticky;
  }
  // The same rules decide the cycle: a waiting alien only ever reaches aliens.
  gentity_t *f = Waiting(4, TEAM_ALIENS, "Watcher");
  // With sticky spectating on, the candidates are 1 and 3: slot 2 is human and slot 4 is the
  // watcher. The first step finds 1, the second 3, and the third wraps around to 1.
  f->client->pers.stickySpec = true;
  std::vector<int> seen;
  for (int i = 0; i < 4; i++) {
    Run(f, "follownext");
    seen.push_back(Followed(f));
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 1, 3}));
}

TEST_F(FollowTest, CyclingWrapsBothWaysAndKeepsTheViewWithNobodyToFollow) {
  gentity_t *f = Player(0, TEAM_NONE, "Watcher");
  Run(f, "follownext");  // nobody to follow
  EXPECT_EQ(f->client->sess.spectatorState, SPECTATOR_FREE);
  EXPECT_TRUE(engine.CommandsTo(0).empty());

  // The slots leave gaps, so the cycle has to pass over empty ones on its way from 2 to 5 to 9.
  for (int n : {2, 5, 9}) Player(n, TEAM_HUMANS, "H");
  struct Step {
    const char *line;
    // The last two rows use "follow" without a name as a switch. The first stops following client
    // 5; the second starts over at the lowest slot, 2, and does not go on from 5 to 9.
    int followed;
  } steps[] = {{"follownext", 2}, {"follownext", 5}, {"follownext", 9}, {"follownext", 2},
               {"followprev", 9}, {"followprev", 5}, {"follow", -1}, {"follow", 2}};
  for (const Step &s : steps) {
    Run(f, s.line);
    EXPECT_EQ(Followed(f), s.followed) << s.line;
  }
  EXPECT_TRUE(G_FollowCycle(f, 0));  // no step asked: nothing to do
  // From client 2 this reaches 5, the next one in the cycle. Taken as an offset in slot numbers, 7
  // would have reached client 9.
  EXPECT_TRUE(G_FollowCycle(f, 7));  // held at one step
  EXPECT_EQ(Followed(f), 5);
  EXPECT_TRUE(G_FollowCycle(f, -7));
  EXPECT_EQ(Followed(f), 2);
  gentity_t *playing = &g_entities[2];
  EXPECT_FALSE(G_FollowCycle(playing, 1));  // a player in the game follows nobody
}

TEST_F(FollowTest, ASpectatingTargetIsSeenFromItsTeamsViewpoint) {
  Waiting(1, TEAM_HUMANS, "Dead");
  gentity_t *f = Player(0, TEAM_NONE, "Watcher");
  // The target is waiting to spawn and so not in play; without the sticky setting the cycle would
  // pass it over.
  f->client->pers.stickySpec = true;
  // A pitch other than zero beforehand, so that the zero expected below shows a reset.
  f->client->ps.viewangles[PITCH] = 30.0f;
  // The bit is flipped at a jump of the view, not set to a fixed value, so the test keeps the old
  // one and expects a difference.
  int teleportBit = f->client->ps.eFlags & EF_TELEPORT_BIT;
  ASSERT_TRUE(G_FollowCycle(f, 1));
  const playerState_t &ps = f->client->ps;
  EXPECT_EQ(ps.persistant[PERS_SPECSTATE], SPECTATOR_FOLLOW);
  EXPECT_EQ(ps.clientNum, 1);
  // The watcher keeps its own team here, although the view is that of the humans.
  EXPECT_EQ(ps.stats[STAT_TEAM], TEAM_NONE);
  EXPECT_FLOAT_EQ(ps.origin[0], -100.0f);  // the humans' viewpoint
  EXPECT_FLOAT_EQ(ps.viewangles[YAW], 180.0f);
  EXPECT_FLOAT_EQ(ps.viewangles[PITCH], 0.0f);
  EXPECT_NE(ps.eFlags & EF_TELEPORT_BIT, teleportBit);
}

TEST_F(FollowTest, StoppingLeavesTheTeamsViewpointOrFreeFlightFromTheEye) {
  Player(1, TEAM_ALIENS, "Alien");
  gentity_t *waiting = Waiting(2, TEAM_ALIENS, "W");
  // The credit is held in pers, from where stopping has to bring it back into the player state.
  waiting->client->pers.credit = 77;
  Run(waiting, "follow Alien");
  ASSERT_EQ(Followed(waiting), 1);
  // What the end of frame copies from the followed player.
  waiting->client->ps.clientNum = 1;
  // These belong to the followed alien. Left in place, they would make the waiting player's own
  // view that of a wall climber.
  waiting->client->ps.eFlags |= EF_WALLCLIMB | EF_WALLCLIMBCEILING;
  waiting->client->ps.stats[STAT_STATE] = SS_WALLCLIMBING;
  Run(waiting, "follow");
  const playerState_t &w = waiting->client->ps;
  EXPECT_EQ(waiting->client->sess.spectatorState, SPECTATOR_LOCKED);
  EXPECT_EQ(w.persistant[PERS_SPECSTATE], SPECTATOR_LOCKED);
  EXPECT_EQ(waiting->client->sess.spectatorClient, -1);
  EXPECT_EQ(w.clientNum, 2);
  EXPECT_EQ(w.persistant[PERS_CREDIT], 77);
  EXPECT_EQ(w.eFlags & (EF_WALLCLIMB | EF_WALLCLIMBCEILING), 0);
  EXPECT_EQ(w.stats[STAT_STATE], 0);
  EXPECT_FLOAT_EQ(w.origin[0], 100.0f);  // the aliens' viewpoint
  EXPECT_FLOAT_EQ(w.viewangles[YAW], 90.0f);

  gentity_t *watcher = Player(3, TEAM_NONE, "Watcher");
  Run(watcher, "follow Alien");
  // A reference to the live player state: the values written here are what stopping reads, and the
  // checks below see its result.
  playerState_t &s = watcher->client->ps;
  VectorSet(s.origin, 10.0f, 20.0f, 30.0f);
  // The eye is at origin height plus view height, 30 + 26 = 56, where free flight is expected to
  // begin.
  s.viewheight = 26;
  VectorSet(s.viewangles, 15.0f, 45.0f, 5.0f);
  Run(watcher, "follow");
  EXPECT_EQ(watcher->client->sess.spectatorState, SPECTATOR_FREE);
  EXPECT_FLOAT_EQ(s.origin[2], 56.0f);  // at the followed eye
  EXPECT_FLOAT_EQ(s.viewangles[PITCH], 15.0f);
  EXPECT_FLOAT_EQ(s.viewangles[YAW], 45.0f);
  EXPECT_FLOAT_EQ(s.viewangles[ROLL], 0.0f);
}

TEST_F(FollowTest, AFollowedPlayerLeavingMovesItsFollowersOn) {
  gentity_t *a = Player(1, TEAM_ALIENS, "A1");
  Player(2, TEAM_ALIENS, "A2");
  gentity_t *watcher = Player(4, TEAM_NONE, "Watcher");
  gentity_t *waiting = Waiting(5, TEAM_ALIENS, "W");
  Run(watcher, "follow A1");
  Run(waiting, "follow A1");
  // A1 stays in the game here, which is why it can be followed again once A2 has left.
  G_StopFollowingMe(a);
  EXPECT_EQ(Followed(watcher), 2);
  EXPECT_EQ(Followed(waiting), 2);

  // Leaving the game: the followers go back to the one left, then to their own views.
  ClientDisconnect(2);
  EXPECT_EQ(Followed(watcher), 1);
  EXPECT_EQ(Followed(waiting), 1);
  ClientDisconnect(1);
  // With no target left the two part ways: the one without a team flies free, the waiting alien is
  // locked to its team's view.
  EXPECT_EQ(watcher->client->sess.spectatorState, SPECTATOR_FREE);
  EXPECT_EQ(waiting->client->sess.spectatorState, SPECTATOR_LOCKED);
}

TEST_F(FollowTest, ANameThatFindsNobodyIsExplained) {
  gentity_t *f = Player(0, TEAM_NONE, "Watcher");
  Run(f, "follow nobody");
  std::vector<Words> replies = Replies(0);
  ASSERT_EQ(replies.size(), 1u);
  // One reply, split into words: the pattern to translate comes first, then the values for $1$ and
  // $2$ in order.
  EXPECT_EQ(replies[0], (Words{"print_tr", "$1$: $2t$\n", "follow", "no connected player by that name or slot #\n"}));
}
