// Translation of engine and module texts.
#ifndef COMMON_TRANSLATE_H
#define COMMON_TRANSLATE_H

#include "zu_shared.h"

// Client domain: the translation of text, or text itself when there is none.
const char *Trans_Translate(const char *text);

#endif
