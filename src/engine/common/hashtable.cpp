/*
 * Keeps each entry on two circular lists at once: its bucket, ordered by hash for lookup, and one
 * table-wide list used for walking and teardown. Creation picks the hash, comparison and
 * key-reading functions, and later calls go through those pointers. A failed lookup ends at the
 * place where the new entry belongs, so finding and inserting share one scan. The list heads are
 * entries that serve as sentinels, so linking needs no null checks.
 */
#include "common/hashtable.h"

#include <cstring>

#include "common/memory.h"

// Value bytes (or the value pointer) start here inside an entry, aligned for any type.
#define HT_ENTRY_DATA_OFFSET \
  ((static_cast<int>(sizeof(hashEntry_t)) + 15) & ~15)

// Bytes are read unsigned, so characters above 127 hash alike whether char is signed or not. Case
// folding here has to agree with the table's comparison, or equal keys would land in different
// buckets.
uint32_t HashTable_Hash(const char *key, bool caseSensitive) {
  uint32_t h = HT_HASH_SEED;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; p++) {
    uint32_t c = *p;
    if (!caseSensitive && c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h += c;
    h *= 1025u;
    h ^= h >> 6;
  }
  h *= 9u;
  h ^= h >> 11;
  h *= 32769u;
  return h;
}

static uint32_t HashExact(const char *key) { return HashTable_Hash(key, true); }
static uint32_t HashFolded(const char *key) { return HashTable_Hash(key, false); }

static int CompareExact(const char *a, const char *b) { return strcmp(a, b); }
static int CompareFolded(const char *a, const char *b) { return Zu_stricmp(a, b); }

static const char *InlineKey(const hashTable_t *table, const void *value) {
  return static_cast<const char *>(value) + table->keyOffset;
}

// The pointer is copied out bytewise because keyOffset need not be aligned for one.
static const char *StoredKey(const hashTable_t *table, const void *value) {
  const char *key;
  memcpy(&key, static_cast<const char *>(value) + table->keyOffset, sizeof(key));
  return key;
}

// Searches upward from the hint: 8 gives 11, 2 gives 3, and anything below 2 gives a single
// bucket.
unsigned HashTable_BucketCount(int sizeHint) {
  if (sizeHint < 1) sizeHint = 1;
  for (uint64_t n = static_cast<uint64_t>(sizeHint);; n++) {
    bool prime = true;
    // Trial divisors 2, 3, 5, 7, 9, ... up to ceil(sqrt(n)).
    for (uint64_t d = 2; (d - 1) * (d - 1) < n; d += (d == 2 ? 1 : 2)) {
      if (n % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return static_cast<unsigned>(n);
  }
}

hashTable_t *HashTable_Create(int sizeHint, int flags, int valueSize, int keyOffset,
                              int inlineKey) {
  if (sizeHint > HT_MAX_SIZE_HINT)
    Com_Error(ERR_FATAL, "HashTable_Create: size hint %d above %d", sizeHint, HT_MAX_SIZE_HINT);
  // An inline key needs room for at least its terminator, a stored key for a whole pointer.
  int keyRoom = inlineKey ? 1 : static_cast<int>(sizeof(char *));
  if (valueSize < 0 || valueSize > HT_MAX_VALUE_SIZE || keyOffset < 0 ||
      keyOffset > valueSize - keyRoom)
    Com_Error(ERR_FATAL, "HashTable_Create: no room for the key at offset %d of a %d-byte value",
              keyOffset, valueSize);

  unsigned numBuckets = HashTable_BucketCount(sizeHint);
  // Header and buckets share one block; rounding to 16 keeps the bucket array aligned.
  int headerSize = (static_cast<int>(sizeof(hashTable_t)) + 15) & ~15;
  hashTable_t *table = static_cast<hashTable_t *>(
      Z_Malloc(headerSize + static_cast<int>(numBuckets * sizeof(hashEntry_t))));
  table->numBuckets = numBuckets;
  table->flags = flags;
  table->valueSize = valueSize;
  table->keyOffset = keyOffset;
  table->inlineKey = inlineKey;
  bool caseSensitive = (flags & HT_CASE_SENSITIVE) != 0;
  table->hash = caseSensitive ? HashExact : HashFolded;
  table->compare = caseSensitive ? CompareExact : CompareFolded;
  table->getKey = inlineKey ? InlineKey : StoredKey;
  table->list.listPrev = table->list.listNext = &table->list;
  table->buckets = reinterpret_cast<hashEntry_t *>(reinterpret_cast<char *>(table) + headerSize);
  for (unsigned i = 0; i < numBuckets; i++) {
    hashEntry_t *head = &table->buckets[i];
    head->bucketPrev = head->bucketNext = head;
  }
  return table;
}

void *HashTable_EntryValue(const hashTable_t *table, hashEntry_t *entry) {
  char *data = reinterpret_cast<char *>(entry) + HT_ENTRY_DATA_OFFSET;
  if (table->flags & HT_VALUES_INLINE) return data;
  void *value;
  memcpy(&value, data, sizeof(value));
  return value;
}

const char *HashTable_EntryKey(const hashTable_t *table, hashEntry_t *entry) {
  return table->getKey(table, HashTable_EntryValue(table, entry));
}

static void LinkBefore(hashEntry_t *entry, hashEntry_t *at) {
  entry->bucketNext = at;
  entry->bucketPrev = at->bucketPrev;
  at->bucketPrev->bucketNext = entry;
  at->bucketPrev = entry;
}

static void ListBefore(hashEntry_t *entry, hashEntry_t *at) {
  entry->listNext = at;
  entry->listPrev = at->listPrev;
  at->listPrev->listNext = entry;
  at->listPrev = entry;
}

// A null table or key returns null and leaves *created unwritten.
void *HashTable_FindOrInsert(hashTable_t *table, const char *key, int *created) {
  if (!table || !key) return nullptr;
  uint32_t h = table->hash(key);
  hashEntry_t *head = &table->buckets[h % table->numBuckets];
  hashEntry_t *at = head->bucketNext;
  // Stopping at the first larger hash keeps the bucket sorted. With 7 buckets, hashes 5, 12 and 40
  // share bucket 5; a new key hashing to 19 stops at 40 and is linked before it.
  for (; at != head && at->hash <= h; at = at->bucketNext) {
    if (at->hash == h && table->compare(HashTable_EntryKey(table, at), key) == 0) {
      if (created) *created = 0;
      return HashTable_EntryValue(table, at);
    }
  }
  if (!created) return nullptr;

  size_t keyLen = strlen(key);
  // Equality is refused too, because the terminator needs a byte: 16 bytes of room hold 15
  // characters. Checking before the allocation leaves the table's lists untouched on error.
  if (table->inlineKey &&
      keyLen >= static_cast<size_t>(table->valueSize - table->keyOffset))
    Com_Error(ERR_DROP, "HashTable_FindOrInsert: key \"%s\" does not fit in %d bytes", key,
              table->valueSize - table->keyOffset);

  *created = 1;
  bool inlineValue = (table->flags & HT_VALUES_INLINE) != 0;
  int dataSize = inlineValue ? table->valueSize : static_cast<int>(sizeof(void *));
  hashEntry_t *entry = static_cast<hashEntry_t *>(Z_Malloc(HT_ENTRY_DATA_OFFSET + dataSize));
  entry->hash = h;
  LinkBefore(entry, at);

  // Inserting before the head appends at the tail, which gives insertion order.
  hashEntry_t *before = &table->list;
  // A linear walk, so each sorted insert costs more as the table grows. The new entry is not on
  // this list yet, so its unset key is never read.
  if (table->flags & HT_SORTED) {
    before = table->list.listNext;
    while (before != &table->list &&
           table->compare(HashTable_EntryKey(table, before), key) <= 0)
      before = before->listNext;
  }

  if (!inlineValue) {
    void *value = Z_Malloc(table->valueSize);
    memcpy(reinterpret_cast<char *>(entry) + HT_ENTRY_DATA_OFFSET, &value, sizeof(value));
  }
  char *value = static_cast<char *>(HashTable_EntryValue(table, entry));
  if (table->inlineKey) {
    memcpy(value + table->keyOffset, key, keyLen + 1);
  } else {
    // The value gets its own copy, so the caller's string may go away afterwards.
    char *copy = Z_CopyString(key);
    memcpy(value + table->keyOffset, &copy, sizeof(copy));
  }
  ListBefore(entry, before);
  return value;
}

hashEntry_t *HashTable_FirstEntry(hashTable_t *table) {
  // The head stands in as the entry before the first, so an empty table yields null.
  return HashTable_NextEntry(table, &table->list);
}

hashEntry_t *HashTable_NextEntry(hashTable_t *table, hashEntry_t *entry) {
  hashEntry_t *next = entry->listNext;
  return next == &table->list ? nullptr : next;
}

void HashTable_Destroy(hashTable_t *table) {
  if (!table) return;
  bool inlineValue = (table->flags & HT_VALUES_INLINE) != 0;
  // Separate values that the table does not own outlive it and still point at their key copies, so
  // those copies are kept as well.
  bool freeKeys = !table->inlineKey && (table->flags & (HT_VALUES_INLINE | HT_OWN_VALUES));
  bool freeValues = !inlineValue && (table->flags & HT_OWN_VALUES);
  hashEntry_t *entry = table->list.listNext;
  while (entry != &table->list) {
    hashEntry_t *next = entry->listNext;
    void *value = HashTable_EntryValue(table, entry);
    // The key pointer lies inside the value, so it must be read and freed before the value or
    // entry goes.
    if (freeKeys) Z_Free(const_cast<char *>(StoredKey(table, value)));
    if (freeValues) Z_Free(value);
    Z_Free(entry);
    entry = next;
  }
  Z_Free(table);
}
