// Message catalogues: the reader of gettext .po files and the lookups over a loaded
// catalogue.
//
// The reader takes msgctxt, msgid, msgid_plural, msgstr and msgstr[n] with their
// continuation lines and C escapes, skips comments, obsolete and fuzzy entries and
// entries without a translation, reads the header's charset and Plural-Forms, and
// converts every text to UTF-8. Catalogues come from archives anyone can publish,
// so an entry is dropped, never trusted, when:
//   - its printf conversions differ from those of its msgid (msgid_plural for the
//     forms of a plural entry): a translation must never decide how a format's
//     arguments are read;
//   - its text is not valid in the catalogue's charset, or holds a NUL;
//   - it is malformed. The reader reports the problem and goes on with the next
//     entry, so one bad line costs one message, not the catalogue.
#ifndef COMMON_PO_H
#define COMMON_PO_H

#include "zu_shared.h"
#include "common/plural.h"

// Limits.
#define PO_MAX_FILE_SIZE (16 * 1024 * 1024)  // bytes of one catalogue
#define PO_MAX_ENTRIES 65536                 // translated messages of one catalogue
#define PO_MAX_STRING 65536                  // bytes of one msgid, msgstr or context
#define PO_MAX_REPORT 512                    // one problem report, with its NUL
#define PO_MAX_CHARSET 64                    // the header's charset name, with its NUL

// Severity of a report.
typedef enum { PO_ERROR = 0, PO_WARNING = 1, PO_NOTE = 2 } poLevel_t;
// Receives one problem report (ending in a newline) while a catalogue loads.
typedef void (*poReport_t)(int level, const char *text);

typedef struct {
  int key;         // offset of "context\x04msgid" (or "msgid") in the text block
  int strings;     // offset of the first translation; the others follow, each after a NUL
  int numStrings;  // 1, or the forms of a plural entry
} poEntry_t;

typedef struct {
  char *text;           // every key and translation, NUL-terminated
  int textSize;
  poEntry_t *entries;   // sorted by key (bytes compared unsigned)
  int numEntries;
  bool pluralValid;     // false when the header's Plural-Forms could not be parsed
  pluralForms_t plural;
  char charset[PO_MAX_CHARSET];  // as the header named it ("UTF-8" when it named none)
} poCatalogue_t;

// Reads a catalogue from memory; name only labels reports. Never null: a catalogue
// that cannot be read at all is empty. report may be null.
poCatalogue_t *Po_Load(const char *data, int length, const char *name, poReport_t report);
void Po_Free(poCatalogue_t *catalogue);

// The translation of msgid (in context, when not null), or null when there is none.
// A plural entry answers with its first form.
const char *Po_Translate(const poCatalogue_t *catalogue, const char *context, const char *msgid);
// The form of msgid's translation for count n, or null when there is none or the
// catalogue's plural rule gives no usable form for n.
const char *Po_TranslatePlural(const poCatalogue_t *catalogue, const char *context, const char *msgid,
                               unsigned long n);

// The next printf conversion of a format at *cursor: its length (and *conv its
// start), 0 at the end. "%%" is not a conversion. The catalogue check compares
// these runs one by one.
int Po_NextConversion(const char **cursor, const char **conv);
// True when both formats have the same conversions in the same order.
bool Po_SameConversions(const char *a, const char *b);

#endif
