// Map rotations: the file's grammar and its checks, the state kept in cvars between
// maps, stepping through entries with their conditions and jumps, issuing the
// chosen map, and the dump and listing of what was parsed.
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"
#include "admin/g_maprotation.h"

// Turns a text file into a table of rotations, each an ordered array of entry nodes, and later
// walks that table to pick the next map. Parsing appends to the table, then a separate pass checks
// it, because a jump may name a rotation further down the file. Nodes live in the level's pool,
// while the current rotation, its position and the return stack are cvars holding table indexes.
// StepMapRotation reads those cvars and hands entries to RunNode, which either ends the walk or
// lets it move on; jumps come back through G_StartMapRotation or StepMapRotation with a growing
// depth.
static mapRotation_t mapRotations[MAX_MAP_ROTATIONS];
// Slots below this count hold complete rotations. The one being parsed sits at this index and is
// not counted until its body has been read.
static int numMapRotations;

// ---- Nodes ----

static void FreeNode(rotationNode_t *node) {
  while (node) {
    // The target must be read before the node is freed. Following it releases a whole chain of
    // nested conditions along with the action at its end.
    rotationNode_t *target = node->target;
    BG_Free(node->commands);
    BG_Free(node->layouts);
    BG_Free(node);
    node = target;
  }
}

static void FreeRotation(mapRotation_t *rotation) {
  for (int i = 0; i < rotation->numNodes; i++) FreeNode(rotation->nodes[i]);
  // Zeroing the slot also resets numNodes, so the next rotation parsed into it starts with no
  // entries.
  memset(rotation, 0, sizeof(*rotation));
}

static void FreeMapRotations(void) {
  for (int i = 0; i < numMapRotations; i++) FreeRotation(&mapRotations[i]);
  numMapRotations = 0;
}

// Drops the pointers without freeing them, which fits only a pool that has already been reset.
// While the nodes are still allocated, FreeMapRotations is the one to call.
void G_ForgetMapRotations(void) {
  memset(mapRotations, 0, sizeof(mapRotations));
  numMapRotations = 0;
}

// A file of tiny entries makes thousands of nodes: past the reserve the parse fails
// rather than taking the pool the rest of the level needs.
static void *RotationAlloc(size_t size) {
  if (BG_MemoryFree() < (int)size + ADMIN_POOL_RESERVE) {
    G_Printf("^1ERROR: ^7map rotations do not fit in memory\n");
    return nullptr;
  }
  return BG_Alloc(size);
}

// Fields are not cleared here, yet later code tests commands, layouts and target on nodes that
// never set them, so this relies on the pool handing out zeroed memory.
static rotationNode_t *NewNode(void) { return (rotationNode_t *)RotationAlloc(sizeof(rotationNode_t)); }

// Replaces a map's text with a pool copy of the buffer.
static bool SetNodeText(char **field, const char *text) {
  // The copy is made before the old text is released, so a failed allocation leaves the field as
  // it was.
  char *copy = (char *)RotationAlloc(strlen(text) + 1);
  if (!copy) return false;
  strcpy(copy, text);
  BG_Free(*field);
  *field = copy;
  return true;
}

// ---- Reading the file ----

// The next token; eof is set when the text has ended.
static const char *NextToken(const char **text, bool *eof) {
  // An empty token alone does not mean the end, since a quoted empty string gives one too; the
  // text pointer must also have become null.
  const char *token = COM_ParseSimple(text);
  *eof = !token[0] && !*text;
  return token;
}

// Reads the rest of the line into the text, each word after the separator; false
// when a "}" among them closed the section.
static bool ReadLineWords(const char **text, char *out, int size, const char *separator, const char *after) {
  // Passing false keeps the parser from crossing a line break, so an empty token marks the end of
  // the line and stops the loop.
  for (const char *token = COM_ParseSimpleExt(text, false); token[0]; token = COM_ParseSimpleExt(text, false)) {
    if (!strcmp(token, "}")) return false;
    Zu_strcat(out, size, separator);
    Zu_strcat(out, size, token);
    Zu_strcat(out, size, after);
  }
  return true;
}

// Lines up to "}": "layouts" and its names, or a command for after the map change.
static bool ParseCommandSection(rotationNode_t *map, const char **text) {
  char commands[MAX_ROTATION_COMMANDS], layouts[MAX_ROTATION_LAYOUTS];
  // Starting from the text already stored lets a second section after the same map add to its
  // commands instead of replacing them.
  Zu_strncpyz(commands, map->commands ? map->commands : "", sizeof(commands));
  Zu_strncpyz(layouts, map->layouts ? map->layouts : "", sizeof(layouts));
  for (bool open = true; open;) {
    bool eof;
    const char *token = NextToken(text, &eof);
    if (eof) {
      G_Printf("^1ERROR: ^7failed to parse map command section\n");
      return false;
    }
    if (!strcmp(token, "}")) break;
    if (!Zu_stricmp(token, "layouts")) {
      // Names from an earlier "layouts" line are dropped, so the last line wins, whereas command
      // lines accumulate.
      layouts[0] = '\0';
      open = ReadLineWords(text, layouts, sizeof(layouts), "", " ");
      continue;
    }
    Zu_strcat(commands, sizeof(commands), token);
    // A closing brace on the command's own line ends the section as well: "{ exec foo }" stores
    // "exec foo" and clears open.
    open = ReadLineWords(text, commands, sizeof(commands), " ", "");
    Zu_strcat(commands, sizeof(commands), ";");
  }
  size_t length = strlen(commands);
  // The last separator becomes a newline so that the text ends as a complete console line. The
  // lines "set a 1" and "exec b" give "set a 1;exec b" followed by a newline.
  if (length && commands[length - 1] == ';') commands[length - 1] = '\n';
  return (!commands[0] || SetNodeText(&map->commands, commands)) &&
         (!layouts[0] || SetNodeText(&map->layouts, layouts));
}

// One condition after its "if": false (with the report) when it is not one.
static bool ParseCondition(rotationNode_t *node, const char **text) {
  bool eof;
  const char *token = NextToken(text, &eof);
  if (eof) return false;
  if (!Zu_stricmp(token, "numClients")) {
    node->lhs = ROTCOND_NUMCLIENTS;
    token = NextToken(text, &eof);
    if (eof) return false;
    if (!strcmp(token, "<")) node->op = ROTOP_LESS;
    else if (!strcmp(token, "=")) node->op = ROTOP_EQUAL;
    else if (!strcmp(token, ">")) node->op = ROTOP_GREATER;
    else {
      G_Printf("^1ERROR: ^7invalid operator in expression: %s\n", token);
      return false;
    }
    token = NextToken(text, &eof);
    if (eof) return false;
    // A word that is not a number becomes 0 here and raises no error.
    node->number = atoi(token);
  } else if (!Zu_stricmp(token, "lastWin")) {
    node->lhs = ROTCOND_LASTWIN;
    token = NextToken(text, &eof);
    if (eof) return false;
    if (!Zu_stricmp(token, "aliens")) node->team = TEAM_ALIENS;
    else if (!Zu_stricmp(token, "humans")) node->team = TEAM_HUMANS;
    else {
      G_Printf("^1ERROR: ^7invalid right hand side in expression: %s\n", token);
      return false;
    }
  } else if (!Zu_stricmp(token, "random")) {
    node->lhs = ROTCOND_RANDOM;
  } else {
    G_Printf("^1ERROR: ^7invalid left hand side in expression: %s\n", token);
    return false;
  }
  return true;
}

// An entry beginning with the token; the node is already in the rotation.
static bool ParseEntry(rotationNode_t *node, const char *token, const char **text) {
  bool conditional = false, eof = false;
  char word[MAX_TOKEN_CHARS];
  Zu_strncpyz(word, token, sizeof(word));
  // Conditions may be nested, each becoming the target of the one before. "if numClients > 4 if
  // random foo" builds a client count condition, then a random condition, then a goto to foo.
  while (!Zu_stricmp(word, "if")) {
    node->kind = ROTNODE_CONDITION;
    if (!ParseCondition(node, text)) return false;
    Zu_strncpyz(word, NextToken(text, &eof), sizeof(word));
    if (eof) return false;
    // The new node is linked in before it is filled, so if parsing fails further on, freeing the
    // rotation still reaches it.
    if (!(node->target = NewNode())) return false;
    node = node->target;
    conditional = true;
  }
  if (!Zu_stricmp(word, "return")) {
    node->kind = ROTNODE_RETURN;
  } else if (!Zu_stricmp(word, "goto") || !Zu_stricmp(word, "resume")) {
    // Zu_stricmp returns 0 on a match, so a non-zero result here means the word was "resume".
    node->kind = Zu_stricmp(word, "goto") ? ROTNODE_RESUME : ROTNODE_GOTO;
    token = NextToken(text, &eof);
    if (eof) {
      G_Printf("^1ERROR: ^7goto or resume without label\n");
      return false;
    }
    Zu_strncpyz(node->name, token, sizeof(node->name));
  } else {
    // After a condition a bare name is a jump, not an entry of its own, so it has to match a map,
    // label or rotation defined elsewhere. Labels keep their leading "#" in the stored name, and
    // jumps must include it.
    node->kind = conditional ? ROTNODE_GOTO : word[0] == '#' ? ROTNODE_LABEL : ROTNODE_MAP;
    Zu_strncpyz(node->name, word, sizeof(node->name));
  }
  return true;
}

static bool ParseRotationBody(mapRotation_t *rotation, const char **text) {
  for (;;) {
    bool eof;
    const char *token = NextToken(text, &eof);
    if (eof) return false;
    if (!strcmp(token, "}")) return true;
    if (!strcmp(token, "{")) {
      // The section belongs to the entry just before it, which must be an unconditional map. After
      // "if random foo" the last node is a condition, so a brace there is an error.
      rotationNode_t *last = rotation->numNodes ? rotation->nodes[rotation->numNodes - 1] : nullptr;
      if (!last || last->kind != ROTNODE_MAP) {
        G_Printf("^1ERROR: ^7map command section with no associated map\n");
        return false;
      }
      if (!ParseCommandSection(last, text)) return false;
      continue;
    }
    if (rotation->numNodes == MAX_MAP_ROTATION_MAPS) {
      G_Printf("^1ERROR: ^7maximum number of maps in one rotation (%d) reached\n", MAX_MAP_ROTATION_MAPS);
      return false;
    }
    rotationNode_t *node = NewNode();
    if (!node) return false;
    // Stored before it is parsed, so that FreeRotation in ParseFile can release a half-read entry.
    rotation->nodes[rotation->numNodes++] = node;
    if (!ParseEntry(node, token, text)) return false;
  }
}

// ---- Validation ----

static rotationNode_t *Action(rotationNode_t *node) {
  while (node->kind == ROTNODE_CONDITION && node->target) node = node->target;
  return node;
}

// Rotation names match in any letter case, labels and maps only exactly, which mirrors the
// comparisons made when a jump is run.
static bool RotationHasTarget(const mapRotation_t *rotation, const char *name) {
  if (!Zu_stricmp(rotation->name, name)) return true;
  for (int i = 0; i < rotation->numNodes; i++) {
    const rotationNode_t *node = Action(rotation->nodes[i]);
    if ((node->kind == ROTNODE_LABEL || node->kind == ROTNODE_MAP) && !strcmp(node->name, name)) return true;
  }
  return false;
}

static bool ValidRotation(const mapRotation_t *rotation) {
  bool anyMap = false;
  // Only top-level map entries count. A rotation made up of conditional jumps alone is refused,
  // since none of its own entries could end an advance with a map.
  for (int i = 0; i < rotation->numNodes; i++) anyMap |= rotation->nodes[i]->kind == ROTNODE_MAP;
  if (!anyMap) {
    G_Printf("^1ERROR: ^7rotation \"%s\" needs at least one map entry\n", rotation->name);
    return false;
  }
  for (int i = 0; i < rotation->numNodes; i++) {
    const rotationNode_t *node = rotation->nodes[i];
    if (node->kind == ROTNODE_MAP && !G_MapFileExists(node->name)) {
      G_Printf("^1ERROR: ^7rotation map \"%s\" doesn't exist\n", node->name);
      return false;
    }
    node = Action(rotation->nodes[i]);
    if (node->kind != ROTNODE_GOTO && node->kind != ROTNODE_RESUME) continue;
    bool found = false;
    // The search covers the whole table, so this check must wait until every rotation in the file
    // has been read.
    for (int k = 0; k < numMapRotations && !found; k++) found = RotationHasTarget(&mapRotations[k], node->name);
    if (!found) {
      G_Printf("^1ERROR: ^7goto destination named \"%s\" doesn't exist\n", node->name);
      return false;
    }
  }
  return true;
}

// -1 when the file cannot be opened, 0 after an error, 1 when it was read whole.
static int ParseFile(const char *fileName) {
  fileHandle_t f;
  int length = trap_OpenFile(fileName, &f, FS_READ);
  if (length < 0) return -1;
  // The limit leaves room for the terminating zero written at buffer[length].
  if (length == 0 || length >= MAX_ROTATION_FILE - 1) {
    trap_CloseFile(f);
    G_Printf("^1ERROR: ^7map rotation file %s is %s\n", fileName, length ? "too long" : "empty");
    return 0;
  }
  static char buffer[MAX_ROTATION_FILE];
  trap_ReadFile(buffer, length, f);
  buffer[length] = '\0';
  trap_CloseFile(f);

  const char *text = buffer;
  char pending[MAX_ROTATION_NAME] = "";
  bool named = false;
  for (;;) {
    bool eof;
    const char *token = NextToken(&text, &eof);
    if (eof) break;
    // Outside a body the text alternates between a name and "{". The named flag tracks which is
    // due, catching two names in a row as well as a brace without a name.
    if (strcmp(token, "{")) {
      if (named) {
        G_Printf("^1ERROR: ^7map rotation already named\n");
        return 0;
      }
      Zu_strncpyz(pending, token, sizeof(pending));
      named = true;
      continue;
    }
    if (!named) {
      G_Printf("^1ERROR: ^7unnamed map rotation\n");
      return 0;
    }
    named = false;
    for (int i = 0; i < numMapRotations; i++) {
      if (!strncmp(mapRotations[i].name, pending, MAX_ROTATION_NAME)) {
        G_Printf("^1ERROR: ^7a map rotation is already named %s\n", pending);
        return 0;
      }
    }
    if (numMapRotations == MAX_MAP_ROTATIONS) {
      G_Printf("^1ERROR: ^7maximum number of map rotations (%d) reached\n", MAX_MAP_ROTATIONS);
      return 0;
    }
    mapRotation_t *rotation = &mapRotations[numMapRotations];
    Zu_strncpyz(rotation->name, pending, sizeof(rotation->name));
    if (!ParseRotationBody(rotation, &text)) {
      G_Printf("^1ERROR: ^7%s: failed to parse map rotation %s\n", fileName, pending);
      // This rotation is not yet counted, so FreeMapRotations would miss its nodes; they have to
      // be released here. Rotations read earlier stay in the table.
      FreeRotation(rotation);
      return 0;
    }
    numMapRotations++;
  }

  // A rotation that fails its checks goes, with those after it.
  for (int i = 0; i < numMapRotations; i++) {
    if (ValidRotation(&mapRotations[i])) continue;
    while (numMapRotations > i) FreeRotation(&mapRotations[--numMapRotations]);
    // The result reports an error even though the rotations before this one remain and can still
    // be run.
    return 0;
  }
  return 1;
}

// A missing file and a parse error both give false. The table is not emptied first, so the
// rotations are added to those already held and must not reuse their names.
bool G_ParseMapRotationFile(const char *fileName) { return ParseFile(fileName) == 1; }

// ---- State kept in cvars ----

static int CvarInt(const char *name) { return trap_GetCvarInteger(name); }

// The value is an index into mapRotations, or -1 when stopped. It depends on the order of
// rotations in the file, so callers check it against the table's size.
static int CurrentRotation(void) { return CvarInt("g_currentMapRotation"); }

// An index naming no rotation that was read (a fresh server's "0" without a
// rotation file) runs nothing: the level's end would wait for a map that never
// comes instead of restarting.
static bool MapRotationRunning(void) {
  int current = CurrentRotation();
  return current >= 0 && current < numMapRotations;
}

static void ReadNodeIndexes(int indexes[MAX_MAP_ROTATIONS]) {
  char text[ROTATION_CVAR_CHARS];
  trap_GetCvarString("g_mapRotationNodes", text, sizeof(text));
  const char *p = text;
  for (int i = 0; i < MAX_MAP_ROTATIONS; i++) {
    char *end;
    long value = strtol(p, &end, 10);
    // When no number is left strtol does not move, so this slot and those after it get 0. "2 0 5"
    // yields 2, 0, 5 and then zeros.
    indexes[i] = end == p ? 0 : (int)value;
    p = end;
  }
}

static int NodeIndex(int rotation) {
  int indexes[MAX_MAP_ROTATIONS];
  ReadNodeIndexes(indexes);
  return rotation >= 0 && rotation < MAX_MAP_ROTATIONS ? indexes[rotation] : 0;
}

// The cvar holds one number per rotation, so changing one means rewriting the list: with three
// rotations and "1 0 2", setting rotation 1 to 4 stores "1 4 2". Positions beyond the rotations
// now loaded are not written back.
static void SetNodeIndex(int rotation, int index) {
  int indexes[MAX_MAP_ROTATIONS];
  ReadNodeIndexes(indexes);
  if (rotation < 0 || rotation >= MAX_MAP_ROTATIONS) return;
  indexes[rotation] = index;
  char text[ROTATION_CVAR_CHARS] = "";
  for (int i = 0; i < numMapRotations; i++) Zu_strcat(text, sizeof(text), va("%d ", indexes[i]));
  trap_SetCvar("g_mapRotationNodes", text);
}

// Whole entries only: when the stack is full the oldest go.
static void PushRotation(int rotation) {
  char old[ROTATION_CVAR_CHARS], text[ROTATION_CVAR_CHARS * 2];
  trap_GetCvarString("g_mapRotationStack", old, sizeof(old));
  // The newest entry goes in front, where PopRotation reads it. The buffer is double size so that
  // the old stack and the new number fit together before trimming.
  Com_sprintf(text, sizeof(text), "%d %s", rotation, old);
  while (strlen(text) >= ROTATION_CVAR_CHARS) {
    // Trailing spaces are removed first, so that the last space found is the one before the oldest
    // number. Cutting there turns "3 1 0 " into "3 1", never leaving part of a number.
    char *cut = strrchr(text, ' ');
    while (cut && cut > text && cut[1] == '\0') {
      *cut = '\0';
      cut = strrchr(text, ' ');
    }
    if (!cut) break;
    *cut = '\0';
  }
  trap_SetCvar("g_mapRotationStack", text);
}

// The most recent rotation of the stack, taken off it; -1 when it is empty.
static int PopRotation(void) {
  char text[ROTATION_CVAR_CHARS];
  trap_GetCvarString("g_mapRotationStack", text, sizeof(text));
  char *end;
  long value = strtol(text, &end, 10);
  if (end == text) return -1;
  while (*end == ' ') end++;
  // What follows the number and its spaces becomes the new stack: "3 1 0" returns 3 and leaves "1
  // 0".
  trap_SetCvar("g_mapRotationStack", end);
  // An entry out of range comes back as MAX_MAP_ROTATIONS rather than -1, so the caller can tell a
  // bad entry, which has been consumed, from an empty stack.
  return value < 0 || value >= MAX_MAP_ROTATIONS ? MAX_MAP_ROTATIONS : (int)value;
}

void G_ClearRotationStack(void) { trap_SetCvar("g_mapRotationStack", ""); }

// With -1 stored, MapRotationRunning is false and StepMapRotation returns at once. The saved
// positions and the stack are left alone.
void ConsoleCmd_StopMapRotation_f(void) { trap_SetCvar("g_currentMapRotation", "-1"); }

// ---- Stepping ----

static bool MapFileExists(const char *map) {
  // The empty name is ruled out first, or the path would become "maps/.bsp". No handle is
  // requested, so there is nothing to close.
  return map[0] && trap_OpenFile(va("maps/%s.bsp", map), nullptr, FS_READ) > 0;
}

// A g_nextMap that names no existing map counts as unset, and the rotation's own choice is then
// issued.
static bool NextMapSet(void) {
  char next[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("g_nextMap", next, sizeof(next));
  return G_MapFileExists(next);
}

static void IssueMapChange(const rotationNode_t *map) {
  char layouts[MAX_CVAR_VALUE_STRING];
  // A value in g_layouts takes precedence: the entry's own layouts are passed only when that cvar
  // is empty.
  trap_GetCvarString("g_layouts", layouts, sizeof(layouts));
  if (!layouts[0] && map->layouts)
    trap_ExecuteCommandText(EXEC_APPEND, va("map %s %s\n", G_QuoteString(map->name), G_QuoteString(map->layouts)));
  else
    trap_ExecuteCommandText(EXEC_APPEND, va("map %s\n", G_QuoteString(map->name)));
  G_ExecMapConfigs(map->name);
  // Appended after the map command, so the console reaches these commands once the change has been
  // issued. Queued earlier, they would run on the old level.
  if (map->commands) trap_ExecuteCommandText(EXEC_APPEND, map->commands);
}

static bool ConditionHolds(const rotationNode_t *node) {
  switch (node->lhs) {
    case ROTCOND_RANDOM:
      // Integer division makes this true for results from 16384 to 32767, the upper half of a
      // 15-bit range.
      return BG_Rand() / 16384 == 1;
    case ROTCOND_NUMCLIENTS:
      switch (node->op) {
        case ROTOP_LESS: return level.numConnectedClients < node->number;
        case ROTOP_GREATER: return level.numConnectedClients > node->number;
        default: return level.numConnectedClients == node->number;
      }
    case ROTCOND_LASTWIN:
      return level.lastWin == node->team;
    default:
      G_Printf("^1ERROR: ^7malformed map switch localCondition\n");
      return false;
  }
}

// Declared early because RunNode and StepMapRotation call each other. The depth passed along
// carries the loop count across jumps, so a cycle of gotos cannot start counting again from zero.
static void StepMapRotation(int depth);

// True when the node ended the advance.
static bool RunNode(int r, int index, const rotationNode_t *node, int depth) {
  mapRotation_t *rotation = &mapRotations[r];
  // The last entry wraps to the first: in a rotation of five, index 4 is followed by 0.
  int next = (index + 1) % rotation->numNodes;
  depth++;
  // A map that has gone since the file was read counts as a step without a map,
  // so that a rotation of removed maps still ends its advance.
  if (depth > ROTATION_LOOP_WARN && (node->kind != ROTNODE_MAP || !G_MapFileExists(node->name))) {
    // Between the two limits, entries other than an existing map are passed over with a warning.
    // Jumps are no longer followed, which gives the plain walk a chance to reach a map before the
    // hard stop returns true.
    if (depth > ROTATION_LOOP_STOP) {
      G_Printf("^1ERROR: ^7infinite loop protection stopped at map rotation %s\n", rotation->name);
      return true;
    }
    G_Printf("^3Warning: ^7possible infinite loop in map rotation %s\n", rotation->name);
    return false;
  }

  switch (node->kind) {
    case ROTNODE_CONDITION: {
      while (node->kind == ROTNODE_CONDITION) {
        // Nested conditions act as a logical "and": the first that fails skips the whole entry.
        if (!ConditionHolds(node)) return false;
        node = node->target;
      }
      // The action runs under the index of its outermost condition, so next still means the entry
      // after the complete "if" line.
      return RunNode(r, index, node, depth);
    }
    case ROTNODE_MAP:
      if (!G_MapFileExists(node->name)) {
        G_Printf("^3Warning: ^7skipped missing map %s in rotation %s\n", node->name, rotation->name);
        return false;
      }
      // The position must be saved before the map changes, as the next level knows it only from
      // the cvar. It moves on even when g_nextMap overrides this entry, so the entry is used up
      // either way.
      SetNodeIndex(r, next);
      if (!NextMapSet()) IssueMapChange(node);
      return true;
    case ROTNODE_GOTO:
    case ROTNODE_RESUME: {
      // Saved before jumping, so that a "return" from another rotation continues after this entry
      // instead of repeating the jump.
      SetNodeIndex(r, next);
      // Rotation names are tried first, then labels, then maps, so a rotation wins over a label or
      // map of the same name. A goto restarts the other rotation at entry 0, while a resume picks
      // up its saved position.
      if (G_StartMapRotation(node->name, true, true, node->kind == ROTNODE_GOTO, depth)) return true;
      for (int i = 0; i < rotation->numNodes; i++) {
        const rotationNode_t *label = rotation->nodes[i];
        if (label->kind == ROTNODE_LABEL && !strcmp(label->name, node->name)) {
          SetNodeIndex(r, (i + 1) % rotation->numNodes);
          StepMapRotation(depth);
          return true;
        }
      }
      // The search starts just after the jump and wraps, so the nearest following copy of a
      // repeated map is chosen. With four entries and the jump at index 2, the order is 3, 0, 1,
      // 2.
      for (int k = 1; k <= rotation->numNodes; k++) {
        int i = (index + k) % rotation->numNodes;
        const rotationNode_t *map = rotation->nodes[i];
        if (map->kind == ROTNODE_MAP && !strcmp(map->name, node->name)) {
          SetNodeIndex(r, i);
          StepMapRotation(depth);
          return true;
        }
      }
      G_Printf("^3Warning: ^7label, map, or rotation %s not found in %s\n", node->name, rotation->name);
      return false;
    }
    case ROTNODE_RETURN: {
      int back = PopRotation();
      if (back < 0) return false;
      // Stored under r, the rotation being left, so that a later resume of it starts past this
      // "return".
      SetNodeIndex(r, next);
      if (back >= numMapRotations) return false;
      // Nothing is pushed or reset, so the earlier rotation goes on from its saved position. If A
      // jumped to B from entry 2, it saved 3, and the return steps A from 3.
      return G_StartMapRotation(mapRotations[back].name, true, false, false, depth);
    }
    default:  // a label
      return false;
  }
}

static void StepMapRotation(int depth) {
  int r = CurrentRotation();
  if (r < 0 || r >= MAX_MAP_ROTATIONS) return;
  int index = NodeIndex(r);
  // The saved position can be stale, for example when the file has become shorter since it was
  // written, hence the fallback to entry 0.
  if (r >= numMapRotations || index < 0 || index >= mapRotations[r].numNodes) {
    G_Printf("^3Warning: ^7index incorrect for map rotation %s, trying 0\n",
             r < numMapRotations ? mapRotations[r].name : va("%d", r));
    index = 0;
  }
  if (r >= numMapRotations || !mapRotations[r].numNodes) {
    G_Printf("^1ERROR: ^7unexpected end of maprotation '%s'\n", r < numMapRotations ? mapRotations[r].name : "");
    return;
  }
  const mapRotation_t *rotation = &mapRotations[r];
  // The index advances only locally here; RunNode writes the cvar when an entry needs it. Raising
  // depth per entry bounds the walk even when no entry ends it.
  while (!RunNode(r, index, rotation->nodes[index], depth)) {
    index = (index + 1) % rotation->numNodes;
    depth++;
  }
}

// False means only that no rotation has this name; true does not promise that a map was issued.
// Without advance the rotation is merely selected, and its entries wait for a later step.
bool G_StartMapRotation(const char *name, bool advance, bool push, bool reset, int depth) {
  int found = -1;
  for (int i = 0; i < numMapRotations && found < 0; i++)
    if (!Zu_stricmp(mapRotations[i].name, name)) found = i;
  if (found < 0) return false;
  if (push && CurrentRotation() >= 0) PushRotation(CurrentRotation());
  // This has to precede the step below, which finds its rotation through the cvar, and follow the
  // push above, which needs the old value.
  trap_SetCvar("g_currentMapRotation", va("%d", found));
  if (advance) {
    if (reset) SetNodeIndex(found, 0);
    StepMapRotation(depth);
  }
  return true;
}

static void LoadMapRotations(void) {
  // Each level reads the file anew into the pool its start has just reset.
  G_ForgetMapRotations();
  int result = ParseFile(MAPROTATION_FILE);
  if (result < 0)
    G_Printf("%s file not found.\n", MAPROTATION_FILE);
  else if (!result)
    G_Printf("^1ERROR: ^7failed to parse %s file\n", MAPROTATION_FILE);
  char initial[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("g_initialMapRotation", initial, sizeof(initial));
  // Applies only while no rotation is selected, so a rotation carried over from the previous map
  // is not replaced.
  if (CurrentRotation() == -1 && initial[0]) {
    // Selected without advancing, since the level is already loading; the first step later on
    // plays the entry at the saved position.
    G_StartMapRotation(initial, false, true, false, 0);
    // Cleared after use, so a rotation stopped later is not started again by the next level.
    trap_SetCvar("g_initialMapRotation", "");
  }
}

// ---- Dump and listing ----

static int DumpNode(const rotationNode_t *node, int indent) {
  // Counts the conditions as well as the final action, because each is a separate allocation in
  // the memory total.
  int nodes = 1;
  while (node->kind == ROTNODE_CONDITION) {
    G_Printf("%*scondition\n", indent, "");
    indent += 2;
    node = node->target;
    nodes++;
  }
  switch (node->kind) {
    case ROTNODE_MAP:
      G_Printf("%*s%s\n", indent, "", node->name);
      // The format has no newline of its own because the stored command text brings one from
      // ParseCommandSection.
      if (node->commands) G_Printf("%*scommand: %s", indent + 2, "", node->commands);
      break;
    case ROTNODE_GOTO: G_Printf("%*sgoto: %s\n", indent, "", node->name); break;
    case ROTNODE_RESUME: G_Printf("%*sresume: %s\n", indent, "", node->name); break;
    case ROTNODE_LABEL: G_Printf("%*slabel: %s\n", indent, "", node->name); break;
    default: G_Printf("%*sreturn\n", indent, ""); break;
  }
  return nodes;
}

static void DumpMapRotations(void) {
  G_Printf("Map rotations as parsed:\n\n");
  int nodes = 0;
  for (int i = 0; i < numMapRotations; i++) {
    G_Printf("rotation: %s\n{\n", mapRotations[i].name);
    for (int k = 0; k < mapRotations[i].numNodes; k++) nodes += DumpNode(mapRotations[i].nodes[k], 2);
    G_Printf("}\n");
  }
  // Covers the fixed table and the nodes, not the separately allocated command and layout texts.
  G_Printf("Total memory used: %d bytes\n", (int)(sizeof(mapRotations) + nodes * sizeof(rotationNode_t)));
}

static void ListRotation(gentity_t *ent) {
  int r = CurrentRotation();
  if (!MapRotationRunning() || r >= numMapRotations) {
    admin_tell(ent, G_QuoteString("^3listrotation: ^7there is no active map rotation on this server\n"));
    return;
  }
  const mapRotation_t *rotation = &mapRotations[r];
  if (!rotation->numNodes) {
    admin_tell(ent, G_QuoteString("^3listrotation: ^7there are no maps in the active map rotation\n"));
    return;
  }
  char mapname[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("mapname", mapname, sizeof(mapname));
  int stored = NodeIndex(r);
  admin_bufclear();
  admin_bufappend(ent, va("%s:\n", rotation->name));
  for (int i = 0; i < rotation->numNodes; i++) {
    const rotationNode_t *node = rotation->nodes[i];
    int position = i + 1;
    // The saved position names the entry to run next, so the current one is the entry before it.
    // With five entries and 0 stored, position 5 is marked, as 5 % 5 is 0.
    bool current = position % rotation->numNodes == stored;
    // A missing map shows red even when it is the current entry; otherwise the current entry is
    // yellow and the rest white.
    int colour = node->kind == ROTNODE_MAP && !G_MapFileExists(node->name) ? 1 : current ? 3 : 7;
    const char *prefix = "", *name = node->name, *suffix = "";
    switch (node->kind) {
      case ROTNODE_GOTO: prefix = "goto: "; break;
      case ROTNODE_RESUME: prefix = "resume: "; break;
      case ROTNODE_LABEL: prefix = "label: "; break;
      case ROTNODE_RETURN: prefix = "return"; name = ""; break;
      case ROTNODE_CONDITION: name = ""; break;
      default: break;
    }
    // When the level being played is not the map of the marked entry, as after a g_nextMap
    // override, the real map name is shown beside it.
    if (current && node->kind == ROTNODE_MAP && strcmp(node->name, mapname)) suffix = va(" (%s)", mapname);
    admin_bufappend(ent, va(" ^%i%3i %s%s%s\n", colour, position, prefix, name, suffix));
  }
  char next[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("g_nextMap", next, sizeof(next));
  if (G_MapFileExists(next)) admin_bufappend(ent, va("^7The next map has been set to %s\n", next));
  admin_bufflush(ent);
}

// These functions are static, so other code reaches them through this table, which must be filled
// before any of the pointers is used.
void G_MapRotationServices(gameServices_t *s) {
  s->G_LoadMapRotations = LoadMapRotations;
  s->G_DumpMapRotations = DumpMapRotations;
  s->G_FreeMapRotations = FreeMapRotations;
  s->G_MapRotationRunning = MapRotationRunning;
  s->G_StepMapRotation = StepMapRotation;
  s->G_MapFileExists = MapFileExists;
  s->G_ListRotation = ListRotation;
}
