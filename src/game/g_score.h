// What players ask to read about the match: the scoreboard, the server's maps and
// the results of the recent maps (kept in g_mapLog).
#ifndef GAME_G_SCORE_H
#define GAME_G_SCORE_H

// The entries' text at most: the whole command must fit one server command.
#define SCOREBOARD_CHARS (MAX_SERVER_COMMAND_CHARS - (int)sizeof("scores 0 0") + 1)
#define MAP_LOG_KEPT 5         // finished maps kept beside the current one
#define LISTMAPS_ROWS 9
#define LISTMAPS_COLUMNS 3
#define LISTMAPS_MAX_MAPS 256

// Sends the player the scoreboard.
void Cmd_Score_f(gentity_t *ent);
// A page of the maps on the server, or of those whose names hold a text; null: the console.
void Cmd_ListMaps_f(gentity_t *ent);
// The recent results, newest first; null: the console.
void Cmd_MapLog_f(gentity_t *ent);
// Puts the current map at the head of the map log.
void G_RecordMapStart(void);
// Records the level's result letter in the map log, once per level.
void G_LogMapResult(char result);

#endif
