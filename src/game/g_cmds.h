// Player commands: the table every client command is looked up in, with the
// permission checks of its rows; the routines the commands share with the rest of
// the game (copies of a text without colour codes or control characters, the
// comparison form of names, joined arguments, flood protection, player lookups);
// chat, voice chat and the censor list; and the cheat and debug commands.
#ifndef GAME_G_CMDS_H
#define GAME_G_CMDS_H

#define CONCAT_ARGS_CHARS 1024  // the joined arguments, with the NUL
#define CMDS_LIST_CHARS 1023    // one "cmds" command's list, with the NUL

// ---- The command table (g_cmds.cpp) ----
// Permission flags of a row, tested in the order the dispatcher lists them.
#define CMDF_CHEATS 0x001          // only while sv_cheats is on
#define CMDF_CHEATS_ON_TEAM 0x002  // spectators always; team players only with cheats
#define CMDF_CHAT 0x004            // a message: muted players are dropped, floods refused
#define CMDF_ON_TEAM 0x008
#define CMDF_SPECTATING 0x010
#define CMDF_ALIENS 0x020
#define CMDF_HUMANS 0x040
#define CMDF_ALIVE 0x080          // health above 0 and not spectating
#define CMDF_INTERMISSION 0x100   // also during intermission and while paused

// The server menus of the refusals, in the dispatcher's order of tests.
typedef enum {
  MN_CMD_CHEAT = 8,
  MN_CMD_CHEAT_TEAM,
  MN_CMD_TEAM,
  MN_CMD_SPEC,
  MN_CMD_ALIEN,
  MN_CMD_HUMAN,
  MN_CMD_ALIVE
} commandMenu_t;

typedef struct {
  const char *name;  // unique; the table is sorted by it without regard to case
  int flags;         // CMDF_*
  void (*handler)(gentity_t *ent);  // null: the command is accepted and does nothing
} clientCmdRow_t;

extern const clientCmdRow_t clientCommands[];
extern const int numClientCommands;

// The engine's GAME_CLIENT_COMMAND: the command being executed, from the client.
void ClientCommand(int clientNum);
// Every player command's name as "cmds" lines, then the admin commands the player
// may use.
void G_ListCommands(gentity_t *ent);

// ---- Shared routines (g_cmds.cpp) ----
// Colour codes are left out while stripping is on: byte 15 turns it on, 14 off
// (neither is copied); it starts on. At most size - 1 bytes, always terminated.
void G_StripColorCodes(const char *in, char *out, int size);
// Keeps the bytes of value 32 and above and newlines; at most size - 1 bytes.
void G_StripControlChars(const char *in, char *out, int size);
// The form every name comparison uses: letters and digits only, lower case, UTF-8.
void G_NormalizeName(const char *in, char *out, int size);
// The next letter or digit of the text in lower case (0 at its end), passing over
// colour codes and everything else; where the text goes on after it.
const char *G_NextNameLetter(const char *text, int *letter);
// Arguments start .. last joined by single spaces, in one static buffer; an
// argument that would carry the text past 1022 characters ends it.
const char *G_ConcatArgs(int start);
// The same with each argument quoted for a command line.
const char *G_ConcatQuotedArgs(int start);
// 0 when the player's message may go; else the ms it must still wait (it is told).
int G_CheckFlood(gentity_t *ent);

// Player lookups count connecting and connected clients. A text of digits is a
// slot number, anything else a part of a normalised name.
// The one client the text names, or -1 with the reason in err (when given).
int G_ClientNumberFromString(const char *text, char *err, int errSize);
// Every client the text names, in slot order, at most max of them; the count.
int G_ClientNumbersFromString(const char *text, int *list, int max);
// The reply for a lookup that did not find exactly one player: -1 for none, 0 for
// one, else the length of the header before the list of matches.
int G_MatchOnePlayer(const int *list, int count, char *err, int errSize);

// ---- Chat (g_chat.cpp) ----
typedef enum {
  SAY_ALL,
  SAY_TEAM,
  SAY_PRIVMSG,
  SAY_TPRIVMSG,
  SAY_AREA,
  SAY_AREA_TEAM,
  SAY_ADMINS,         // to the admins, from an admin
  SAY_ADMINS_PUBLIC,  // to the admins, from anyone else
  SAY_RAW,            // the console's own line
  SAY_ALL_ADMIN = 10  // global chat under the admin's name
} saymode_t;

#define CENSOR_CHARS 20000     // the censor pairs, each text with its NUL
#define SAY_TEXT_CHARS 400     // a chat line after censoring, with its NUL
#define PRIVATE_MESSAGE_CHARS 1024
#define MAX_PRIVATE_TARGETS 64

// A chat line from a player or the console (null) to all who may read it, logged.
void G_Say(gentity_t *ent, int mode, const char *text);
// Sends the line to one receiver when the rules let it read it; true then.
bool G_SayTo(gentity_t *to, gentity_t *from, int mode, const char *text);
// A copy with every censored word replaced; the console and players holding
// NOCENSORFLOOD (from) are not censored.
void G_CensorString(char *out, const char *in, int size, gentity_t *from);
// Reads the censor list named by g_censorship; at level start.
void G_LoadCensors(void);

// The chat commands; "m" and "a" may also come from the console (null).
void Cmd_Say_f(gentity_t *ent);
void Cmd_SayArea_f(gentity_t *ent);
void Cmd_SayAreaTeam_f(gentity_t *ent);
void Cmd_PrivateMessage_f(gentity_t *ent);
void Cmd_AdminMessage_f(gentity_t *ent);
void Cmd_VSay_f(gentity_t *ent);
void Cmd_Ignore_f(gentity_t *ent);

// ---- Cheats and debugging (g_cheats.cpp) ----
#define SUICIDE_DELAY 20000    // ms from "kill" to the suicide without cheats
#define GIVE_FUNDS_LIMIT 30000 // credits one "give" adds or takes at most
#define TELEPORT_LOCK_MSEC 160 // the longest a teleport takes the steering away

void Cmd_Give_f(gentity_t *ent);
void Cmd_God_f(gentity_t *ent);
void Cmd_Notarget_f(gentity_t *ent);
void Cmd_Noclip_f(gentity_t *ent);
void Cmd_Kill_f(gentity_t *ent);
void Cmd_Where_f(gentity_t *ent);
void Cmd_SetViewpos_f(gentity_t *ent);
void Cmd_Damage_f(gentity_t *ent);
// Moves the player to the origin, looking along the angles and moving that way at
// the speed; a player who is not spectating kills whatever stands there.
void G_TeleportPlayer(gentity_t *player, const vec3_t origin, const vec3_t angles, float speed);

#endif
