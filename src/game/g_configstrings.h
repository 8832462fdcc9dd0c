// The game's configstrings: what each number from 2 up means, the ranges that map
// small indexes to names of models, sounds, shaders and the like (index 0 of a
// range stands for no name), the shader remap list, and "servermenu", which asks
// one client to show one of its stock messages.
#ifndef GAME_G_CONFIGSTRINGS_H
#define GAME_G_CONFIGSTRINGS_H

#include "zu_shared.h"

#define CONFIGSTRING_MUSIC 2
#define CONFIGSTRING_MESSAGE 3
#define CONFIGSTRING_MOTD 4
#define CONFIGSTRING_WARMUP 5             // "%i", "-1" for none
#define CONFIGSTRING_VOTE_TIME 6          // one per vote slot, 3 each
#define CONFIGSTRING_VOTE_STRING 9
#define CONFIGSTRING_VOTE_YES 12
#define CONFIGSTRING_VOTE_NO 15
#define CONFIGSTRING_VOTE_CALLER 18
#define CONFIGSTRING_GAME_NAME 21
#define CONFIGSTRING_LEVEL_START_TIME 22
#define CONFIGSTRING_INTERMISSION 23
#define CONFIGSTRING_GAME_END_TEXT 24
#define CONFIGSTRING_SHADER_STATE 25      // G_BuildShaderRemapString
#define CONFIGSTRING_CLIENTS_READY 27
#define CONFIGSTRING_ALIEN_STAGES 28
#define CONFIGSTRING_HUMAN_STAGES 29

// Ranges: a base and its slot count; names sit at base + 1 .. base + count - 1.
#define CONFIGSTRING_MODELS 30
#define MAX_MODELS 256
#define CONFIGSTRING_SOUNDS (CONFIGSTRING_MODELS + MAX_MODELS)
#define MAX_SOUNDS 256
#define CONFIGSTRING_SHADERS (CONFIGSTRING_SOUNDS + MAX_SOUNDS)
#define MAX_GAME_SHADERS 64
// The base itself holds the level's global grading texture.
#define CONFIGSTRING_GRADING_TEXTURES (CONFIGSTRING_SHADERS + MAX_GAME_SHADERS)
#define MAX_GRADING_TEXTURES 64
#define CONFIGSTRING_PARTICLE_SYSTEMS (CONFIGSTRING_GRADING_TEXTURES + MAX_GRADING_TEXTURES)
#define MAX_GAME_PARTICLE_SYSTEMS 64
// One per client number: "" while the slot is free.
#define CONFIGSTRING_PLAYERS (CONFIGSTRING_PARTICLE_SYSTEMS + MAX_GAME_PARTICLE_SYSTEMS)
#define CONFIGSTRING_LOCATIONS 862
#define MAX_LOCATIONS 64

static_assert(CONFIGSTRING_SHADERS == 542 && CONFIGSTRING_GRADING_TEXTURES == 606 &&
                  CONFIGSTRING_PARTICLE_SYSTEMS == 670 && CONFIGSTRING_PLAYERS == 734,
              "the game's configstring layout is shared with clients");
static_assert(CONFIGSTRING_LOCATIONS + MAX_LOCATIONS <= MAX_CONFIGSTRINGS, "the locations fit");

// ---- Indexes ----
// The index of the name in the range at base: its slot when the name is there
// (compared exactly), else, with create, the first free slot, which gets the name.
// 0 for a null or empty name, or when the name is missing and create is off. A full
// range ends the level.
int G_FindConfigstringIndex(const char *name, int base, int slots, bool create);
int G_ModelIndex(const char *name);
int G_SoundIndex(const char *name);
int G_ShaderIndex(const char *name);
int G_GradingTextureIndex(const char *name);
int G_ParticleSystemIndex(const char *name);
int G_LocationIndex(const char *text);

// ---- Shader remaps ----
#define MAX_SHADER_REMAPS 128
// One "old=new:offset@" entry: room for two whole names and any offset.
#define SHADER_REMAP_ENTRY_CHARS (2 * MAX_QPATH + 48)
#define SHADER_REMAP_TEXT_CHARS 4096  // the whole text, with its NUL

typedef struct {
  char oldShader[MAX_QPATH];  // names are cut to MAX_QPATH - 1 characters
  char newShader[MAX_QPATH];
  float timeOffset;  // seconds
} shaderRemap_t;

// Replaces the entry of oldShader (compared without regard to case) or appends one
// while fewer than MAX_SHADER_REMAPS exist.
void G_AddShaderRemap(const char *oldShader, const char *newShader, float timeOffset);
// The list as "old=new:offset@" entries, for CONFIGSTRING_SHADER_STATE; valid until
// the next call. An entry that would not fit whole is left out.
const char *G_BuildShaderRemapString(void);

// ---- Server menus ----
// "servermenu %d" and "servermenu %d %d" to that client only.
void G_SendServerMenu(int clientNum, int menu);
void G_SendServerMenuItem(int clientNum, int menu, int item);

#endif
