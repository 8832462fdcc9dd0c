// The game's server console commands: one table sorted by name, searched without
// regard to case.
#include <cstdlib>

#include "admin/g_admin.h"

static void ConsoleCmd_ListRotation_f(void) { G_ListRotation(nullptr); }

static const consoleCmdRow_t consoleCommands[] = {
    {"game_memory", false, ConsoleCmd_GameMemory_f},
    {"listrotation", true, ConsoleCmd_ListRotation_f},
};

#define NUM_CONSOLE_COMMANDS (int)(sizeof(consoleCommands) / sizeof(consoleCommands[0]))

// Rows that exist on this server.
static bool RowPresent(const consoleCmdRow_t *row) { return !row->dedicatedOnly || g_dedicated.integer; }

// The console table's rows and the admin keywords; custom commands reach the game
// as unknown words.
static void ForEachCommandName(void (*call)(const char *name)) {
  for (const consoleCmdRow_t &row : consoleCommands)
    if (RowPresent(&row)) call(row.name);
  for (int i = 0; i < adminNumCmds; i++)
    if (g_admin_cmds[i].keyword) call(g_admin_cmds[i].keyword);
}

void G_RegisterConsoleCommands(void) { ForEachCommandName(trap_AddCommand); }

void G_RemoveConsoleCommands(void) { ForEachCommandName(trap_RemoveCommand); }

bool G_DispatchConsoleCommand(void) {
  char word[MAX_TOKEN_CHARS];
  trap_Argv(0, word, sizeof(word));

  const consoleCmdRow_t *row = (const consoleCmdRow_t *)bsearch(
      word, consoleCommands, NUM_CONSOLE_COMMANDS, sizeof(consoleCommands[0]), G_CompareCommandName);
  if (row) {
    if (!RowPresent(row)) return false;
    row->handler();
    return true;
  }
  if (admin_runcommand(nullptr)) return true;
  if (g_dedicated.integer) G_Printf("unknown command: %s\n", word);
  return false;
}
