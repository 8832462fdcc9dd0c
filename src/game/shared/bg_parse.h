// The attribute and model files of the game's objects: one keyword file per
// record, read whole and taken apart with the shared simple tokeniser. A key is
// followed by the value tokens its kind takes; keys and enumerated words compare
// without regard to case, and a key given twice keeps its last value.
//
// Problems are console messages only ("^1ERROR: ^7..."): a record keeps what it held
// before its file was read, and the level goes on.
#ifndef GAME_BG_PARSE_H
#define GAME_BG_PARSE_H

#include "shared/bg_public.h"

// A file is read into this many bytes: 1 to BG_CONFIG_FILE_CHARS - 2 bytes of text.
#define BG_CONFIG_FILE_CHARS 20000

// Reads a file whole and ends it with a NUL; false, with the message, when it is
// missing, empty or too long for the buffer. The messages call it what ("file").
bool BG_ReadWholeFile(const char *path, char *buffer, int size, const char *what = "file");

// "aliens" or "humans"; anything else is reported and gives -1.
int BG_ParseTeam(const char *token);
// A count followed by that many slot words, from the text at *text; an unknown
// word is reported, an empty count or word ends the list.
int BG_ParseSlotList(const char **text);

// Each fills the record from the file. Its texts must be null or the pool's: a text
// given again replaces and frees the one before.
void BG_ParseBuildableAttrFile(const char *path, buildableAttr_t *attr);
void BG_ParseBuildableModelFile(const char *path, buildableModel_t *model);
void BG_ParseClassAttrFile(const char *path, classAttr_t *attr);
void BG_ParseClassModelFile(const char *path, classModel_t *model);
void BG_ParseWeaponAttrFile(const char *path, weaponAttr_t *attr);
void BG_ParseUpgradeAttrFile(const char *path, upgradeAttr_t *attr);

#endif
