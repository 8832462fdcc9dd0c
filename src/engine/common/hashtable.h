// A table mapping string keys to fixed-size value records: prime bucket counts, a
// one-at-a-time hash, and an entry list in insertion or key order. Entries are never
// removed on their own, so a value's address stays valid for the table's life.
// Tables, entries, values and key copies come from the main zone.
#ifndef COMMON_HASHTABLE_H
#define COMMON_HASHTABLE_H

#include "zu_shared.h"

// Creation flags.
#define HT_VALUES_INLINE 1    // value bytes live inside each entry
#define HT_OWN_VALUES 2       // separately allocated values are freed with the table
#define HT_CASE_SENSITIVE 4   // else ASCII case is ignored by hash and comparison
#define HT_SORTED 8           // the entry list is kept in ascending key order

#define HT_HASH_SEED 111119u
#define HT_MAX_SIZE_HINT (1 << 20)   // buckets of one table
#define HT_MAX_VALUE_SIZE (1 << 20)  // bytes of one value

typedef struct hashEntry_t {
  struct hashEntry_t *bucketPrev, *bucketNext;  // the bucket, in ascending hash order
  struct hashEntry_t *listPrev, *listNext;      // the table's entry list
  uint32_t hash;
  // Followed by the value bytes (inline values) or a pointer to the value.
} hashEntry_t;

typedef struct hashTable_t hashTable_t;
typedef uint32_t (*hashFunc_t)(const char *key);
typedef const char *(*hashKeyFunc_t)(const hashTable_t *table, const void *value);
typedef int (*hashCompareFunc_t)(const char *a, const char *b);

struct hashTable_t {
  unsigned numBuckets;   // prime
  int flags;
  int valueSize;
  int keyOffset;         // where the key (or a pointer to it) lies inside a value
  int inlineKey;         // non-zero: the key's characters are stored at keyOffset
  hashFunc_t hash;
  hashKeyFunc_t getKey;
  hashCompareFunc_t compare;
  hashEntry_t list;      // head of the circular entry list
  hashEntry_t *buckets;  // numBuckets circular list heads, after the header
};

hashTable_t *HashTable_Create(int sizeHint, int flags, int valueSize, int keyOffset,
                              int inlineKey);
// The value for key. When it is absent: with created, a new zero-filled value holding
// the key (and *created = 1); without, null. *created = 0 when found.
void *HashTable_FindOrInsert(hashTable_t *table, const char *key, int *created);
void HashTable_Destroy(hashTable_t *table);

// Walks the entry list: the first entry, then each next one, null at the end.
hashEntry_t *HashTable_FirstEntry(hashTable_t *table);
hashEntry_t *HashTable_NextEntry(hashTable_t *table, hashEntry_t *entry);
void *HashTable_EntryValue(const hashTable_t *table, hashEntry_t *entry);
const char *HashTable_EntryKey(const hashTable_t *table, hashEntry_t *entry);

// The bucket count for a size hint, and the hash of a key (both exposed for callers
// that size or debug tables).
unsigned HashTable_BucketCount(int sizeHint);
uint32_t HashTable_Hash(const char *key, bool caseSensitive);

#endif
