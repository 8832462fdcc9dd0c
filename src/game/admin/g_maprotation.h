// Map rotations: named lists of maps, conditions and jumps read from
// "maprotation.cfg" at every level start. What must outlive the level (the running
// rotation, each rotation's next entry and the stack of rotations to return to)
// lives in cvars, since the game module is reloaded at every map change.
#ifndef GAME_ADMIN_G_MAPROTATION_H
#define GAME_ADMIN_G_MAPROTATION_H

#define MAPROTATION_FILE "maprotation.cfg"
#define MAX_MAP_ROTATIONS 64
#define MAX_MAP_ROTATION_MAPS 256
#define MAX_ROTATION_NAME 64
#define MAX_ROTATION_COMMANDS 1024
#define MAX_ROTATION_LAYOUTS 256
#define MAX_ROTATION_FILE 20000   // the file's buffer; at most 19998 bytes are read
#define ROTATION_CVAR_CHARS 256   // the node indexes and the return stack
#define ROTATION_LOOP_WARN 32     // non-map steps in one advance before the warning
#define ROTATION_LOOP_STOP 64     // ... and before the advance gives up

typedef enum {
  ROTNODE_MAP,
  ROTNODE_CONDITION,
  ROTNODE_GOTO,
  ROTNODE_RESUME,
  ROTNODE_LABEL,
  ROTNODE_RETURN
} rotationNodeKind_t;

typedef enum { ROTCOND_NONE, ROTCOND_RANDOM, ROTCOND_NUMCLIENTS, ROTCOND_LASTWIN } rotationCondition_t;
typedef enum { ROTOP_LESS, ROTOP_EQUAL, ROTOP_GREATER } rotationOperator_t;

typedef struct rotationNode_t {
  int kind;  // rotationNodeKind_t
  // map, goto, resume and label (a label keeps its '#')
  char name[MAX_ROTATION_NAME];
  // Maps: from the pool, null for none. Commands run after the map change (lines
  // joined by ';', a newline at the end); layouts are space-separated. Kept apart so
  // that the thousands of nodes of a large file stay small.
  char *commands;
  char *layouts;
  // condition: the node run when it holds (another condition or an action)
  struct rotationNode_t *target;
  int lhs;     // rotationCondition_t
  int op;      // rotationOperator_t, numClients only
  int number;  // numClients only
  int team;    // lastWin only
} rotationNode_t;

typedef struct {
  char name[MAX_ROTATION_NAME];
  rotationNode_t *nodes[MAX_MAP_ROTATION_MAPS];  // a condition chain is one node
  int numNodes;
} mapRotation_t;

// Reads the file into the rotation table; false after a parse or validation error
// (the rotations accepted before it stay) or when it cannot be opened.
bool G_ParseMapRotationFile(const char *fileName);
// Makes the named rotation current; with advance, steps it at once (from its first
// entry when reset is set). False when no rotation has that name.
bool G_StartMapRotation(const char *name, bool advance, bool push, bool reset, int depth);
// No rotation runs from now on.
void ConsoleCmd_StopMapRotation_f(void);
void G_ClearRotationStack(void);
// Forgets the rotation table without freeing it: the pool it lived in was reset.
void G_ForgetMapRotations(void);

#endif
