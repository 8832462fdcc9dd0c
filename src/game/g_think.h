// Client think: every command a player sends runs here (its timed states aged, its
// movement, and what the move touched, fired and used), and once per level frame
// each client's frame ends here (the environment's harm, pain, respawning and the
// state published for the snapshot). Spectators and intermission think apart.
#ifndef GAME_G_THINK_H
#define GAME_G_THINK_H

#define MAX_COMMAND_AHEAD 200     // ms a command may lead the level time
#define MAX_COMMAND_BEHIND 1000   // ms it may trail it
#define MAX_TIMER_MSEC 200        // ms one command counts toward the timers
#define MIN_PMOVE_MSEC 8
#define MAX_PMOVE_MSEC 33
#define CONNECTION_LAG_TIME 1000  // ms without commands before a player shows as lagging
#define INACTIVITY_WARNING_TIME 10000
#define PAIN_DEBOUNCE_TIME 700
#define AIR_TIME 12000            // ms a player holds its breath
#define DROWN_DAMAGE_START 2
#define DROWN_DAMAGE_MAX 15
#define REGEN_BOOST_RANGE 200.0f  // boosters and level1s within this speed regeneration
#define USE_RANGE 64.0f           // what "use" reaches
#define MAX_SHOVE 150.0f
#define BOOST_TIME 20000          // ms a booster's boost lasts
#define BOOST_WARN_TIME 15000
#define POISON_TIME 10000
#define LOCKBLOB_LOCK_TIME 5000   // ms a lock blob holds its victim
#define SLOWBLOB_SLOW_TIME 2000
#define CREEP_SLOW_TIME 1000      // ms creep slows a human after it left it
#define MEDKIT_STARTUP_TIME 4000  // the medkit heals slowly at first
#define MEDKIT_FIRST_HEAL 800     // ms to its first point
#define MEDKIT_POISON_IMMUNITY 2000
#define BARB_REGEN_TIME 12500     // ms between a level3upg's new barbs
#define JETPACK_SPUTTER_TIME 1000 // ms after damage a jetpack may cut out
#define BOOSTER_REGEN_MOD 3.0f    // how much faster the helpers around make aliens heal
#define LEVEL1_REGEN_MOD 2.0f
#define LEVEL1UPG_REGEN_MOD 3.0f
#define STAMINA_MAX 2000          // and -2000
#define STAMINA_STOP_RESTORE 30   // per 100 ms standing
#define STAMINA_WALK_RESTORE 15
#define STAMINA_SPRINT_TAKE 6
#define FREEKILL_ALIEN 400        // credits each g_freeFundPeriod alive
#define FREEKILL_HUMAN 180

// Server menus the think code opens.
#define MENU_TEAM 1
#define MENU_ALIEN_CLASS 15
#define MENU_EVOLVE 17
#define MENU_HUMAN_SPAWN 39

// GAME_CLIENT_THINK: the client's latest command, run now unless the level frame
// runs commands (g_synchronousClients).
void ClientThink(int clientNum);
// The level frame's turn of a client slot in use (with g_synchronousClients only).
void G_RunClient(gentity_t *ent);
// Runs the client's latest command.
void ClientThinkCommand(gentity_t *ent);
void ClientSpectatorThink(gentity_t *ent, usercmd_t *ucmd);
void G_ClientIntermissionThink(gclient_t *client);
// False when the client was dropped or moved to the spectators: its command ends
// there.
bool G_CheckInactivity(gentity_t *ent);
// The effects of every 100 ms, 1 s and 10 s that the command's time completes.
void G_ClientTimerActions(gentity_t *ent, int msec);
// The server's side of the events the player's move added since the sequence.
void G_ClientEvents(gentity_t *ent, int oldEventSequence);
// The oldest event not yet published goes to everyone but the player itself.
void G_SendPendingPredictableEvents(playerState_t *ps);
void G_TouchTriggers(gentity_t *ent);
// Touches and shoves of what the move ran into.
void G_ClientImpacts(gentity_t *ent, pmove_t *pm);

// Once per level frame and client.
void ClientEndFrame(gentity_t *ent);
void G_SpectatorClientEndFrame(gentity_t *ent);
// Drowning, lava and slime.
void G_ClientWorldEffects(gentity_t *ent);
// The frame's damage as the view's kick and the pain event.
void G_ClientDamageFeedback(gentity_t *ent);
// A corpse stays behind; the player spawns again.
void G_Respawn(gentity_t *ent);

#endif
