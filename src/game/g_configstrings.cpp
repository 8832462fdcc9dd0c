// Configstring indexes, shader remaps and server menus.
#include <cstdio>
#include <cstring>

#include "g_local.h"

// ---- Indexes ----

int G_FindConfigstringIndex(const char *name, int base, int slots, bool create) {
  if (!name || !*name) return 0;
  char text[MAX_STRING_CHARS];
  int i;
  // Slots fill in order of first use and are never emptied during a level, so the
  // first empty one ends the search.
  for (i = 1; i < slots; i++) {
    trap_GetConfigstring(base + i, text, sizeof(text));
    if (!text[0]) break;
    if (!strcmp(text, name)) return i;
  }
  // Comes before the overflow test, so a plain lookup in a full range answers 0 and does not end
  // the level.
  if (!create) return 0;
  // With all slots taken, i equals slots and base + i is the next range's base: for models 30 +
  // 256 = 286, where the sounds begin. G_Error does not return, so that string is never written.
  if (i == slots) G_Error("G_FindConfigstringIndex: overflow");
  trap_SetConfigstring(base + i, name);
  return i;
}

int G_ModelIndex(const char *name) { return G_FindConfigstringIndex(name, CONFIGSTRING_MODELS, MAX_MODELS, true); }

int G_SoundIndex(const char *name) { return G_FindConfigstringIndex(name, CONFIGSTRING_SOUNDS, MAX_SOUNDS, true); }

int G_ShaderIndex(const char *name) {
  return G_FindConfigstringIndex(name, CONFIGSTRING_SHADERS, MAX_GAME_SHADERS, true);
}

int G_GradingTextureIndex(const char *name) {
  return G_FindConfigstringIndex(name, CONFIGSTRING_GRADING_TEXTURES, MAX_GRADING_TEXTURES, true);
}

int G_ParticleSystemIndex(const char *name) {
  return G_FindConfigstringIndex(name, CONFIGSTRING_PARTICLE_SYSTEMS, MAX_GAME_PARTICLE_SYSTEMS, true);
}

int G_LocationIndex(const char *text) {
  return G_FindConfigstringIndex(text, CONFIGSTRING_LOCATIONS, MAX_LOCATIONS, true);
}

// ---- Shader remaps ----

void G_AddShaderRemap(const char *oldShader, const char *newShader, float timeOffset) {
  // Compared as stored: a long name matches its own earlier entry.
  char oldName[MAX_QPATH];
  Zu_strncpyz(oldName, oldShader, sizeof(oldName));
  shaderRemap_t *remap = nullptr;
  for (int i = 0; i < level.numShaderRemaps; i++) {
    if (!Zu_stricmp(level.shaderRemaps[i].oldShader, oldName)) {
      remap = &level.shaderRemaps[i];
      break;
    }
  }
  if (!remap) {
    // A full list drops a new name without notice, while entries already in it can still be
    // changed.
    if (level.numShaderRemaps >= MAX_SHADER_REMAPS) return;
    remap = &level.shaderRemaps[level.numShaderRemaps++];
    Zu_strncpyz(remap->oldShader, oldName, sizeof(remap->oldShader));
  }
  // Reached for found and new entries alike: a repeated remap replaces the target and offset and
  // keeps its place in the list.
  Zu_strncpyz(remap->newShader, newShader, sizeof(remap->newShader));
  remap->timeOffset = timeOffset;
}

const char *G_BuildShaderRemapString(void) {
  static char text[SHADER_REMAP_TEXT_CHARS];
  size_t length = 0;
  text[0] = '\0';
  // An entry that does not fit is passed over, not the end of the loop, so a shorter one after it
  // may still get in.
  for (int i = 0; i < level.numShaderRemaps; i++) {
    const shaderRemap_t *remap = &level.shaderRemaps[i];
    char entry[SHADER_REMAP_ENTRY_CHARS + 1];
    // The offset is padded to five characters: rock, ice and 2.5 give "rock=ice: 2.50@", with a
    // space after the colon.
    int n = snprintf(entry, sizeof(entry), "%s=%s:%5.2f@", remap->oldShader, remap->newShader, remap->timeOffset);
    // Clients split the text at its separators: a cut entry would be misread.
    if (n < 0 || (size_t)n >= sizeof(entry) || length + (size_t)n >= sizeof(text)) continue;
    // The NUL is copied too, so the text is complete after each entry; the next one starts on top
    // of it.
    memcpy(text + length, entry, (size_t)n + 1);
    length += (size_t)n;
  }
  return text;
}

// ---- Server menus ----

void G_SendServerMenu(int clientNum, int menu) {
  // The range test matters because a client number of -1 would send the command to every client.
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  trap_SendServerCommand(clientNum, va("servermenu %d", menu));
}

void G_SendServerMenuItem(int clientNum, int menu, int item) {
  // Same rule as in G_SendServerMenu: only a real client slot is addressed.
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return;
  trap_SendServerCommand(clientNum, va("servermenu %d %d", menu, item));
}
