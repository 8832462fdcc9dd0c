/*
 * Checks a hash table whose values carry their own key, either as text inside the value or as a
 * pointer to a copy the table keeps. HashTable_FindOrInsert is the centre of it: with a created
 * flag it adds a missing key, without one it only looks. The tests cover hashing, case folding,
 * the order of the entry list, the memory given back on destruction, and the errors for keys or
 * value sizes that don't fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/hashtable.h"
#include "common/memory.h"
#include "support/error_trap.h"

namespace {

// The layout the IRC client uses: a 32-character key at the start of a 40-byte value.
struct Handler {
  char name[32];
  int a, b;
};
static_assert(sizeof(Handler) == 40, "fixture value size");

// A value that holds a pointer to the table's copy of its key.
struct Named {
  // The payload comes first so that the key pointer sits at an offset other than zero, which the
  // table has to honour.
  int payload;
  const char *key;
};

std::vector<std::string> Order(hashTable_t *table) {
  std::vector<std::string> keys;
  for (hashEntry_t *e = HashTable_FirstEntry(table); e; e = HashTable_NextEntry(table, e))
    keys.push_back(HashTable_EntryKey(table, e));
  return keys;
}

TEST(HashTable, BucketCountsAndHash) {
  struct Case {
    int hint;
    unsigned buckets;
  } cases[] = {{100, 101}, {2, 3}, {0, 1}, {-5, 1}, {1, 1}, {4, 5}, {24, 29}, {25, 29}, {121, 127}};
  // The count is the first odd number from the hint upwards that has no smaller divisor except 1,
  // and hints below 1 give 1. For 24, the candidates 25 and 27 fail and 29 is taken; 25 and 121
  // are squares of primes, which a divisor loop that stops too early would accept.
  for (const Case &c : cases) EXPECT_EQ(HashTable_BucketCount(c.hint), c.buckets) << c.hint;

  EXPECT_EQ(HashTable_Hash("", true), 2714157935u);
  EXPECT_EQ(HashTable_Hash("", false), 2714157935u);
  EXPECT_EQ(HashTable_Hash("ping", true), 3387065561u);
  EXPECT_EQ(HashTable_Hash("PING", false), 3387065561u);
  // The second argument asks for case to count. Without it "PING" hashes like "ping", so folding
  // goes to lower case.
  EXPECT_EQ(HashTable_Hash("PING", true), 1957852345u);
}

TEST(HashTable, CaseModesAndLookups) {
  // The last argument is 1 where the key is text inside the value, as in Handler, and 0 where the
  // value holds a pointer, as in Named.
  hashTable_t *folded = HashTable_Create(100, HT_VALUES_INLINE, sizeof(Handler),
                                         offsetof(Handler, name), 1);
  hashTable_t *exact = HashTable_Create(100, HT_VALUES_INLINE | HT_CASE_SENSITIVE,
                                        sizeof(Handler), offsetof(Handler, name), 1);
  EXPECT_EQ(folded->numBuckets, 101u);

  for (hashTable_t *t : {folded, exact}) {
    int created = -1;
    Handler *h = static_cast<Handler *>(HashTable_FindOrInsert(t, "PING", &created));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_STREQ(h->name, "PING");
    EXPECT_EQ(h->a, 0);  // new values are zeroed
    h->a = 7;

    Handler *again = static_cast<Handler *>(HashTable_FindOrInsert(t, "PING", &created));
    EXPECT_EQ(again, h);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(again->a, 7);
  }

  int created = -1;
  EXPECT_EQ(HashTable_FindOrInsert(folded, "ping", &created),
            HashTable_FindOrInsert(folded, "PING", nullptr));
  EXPECT_EQ(created, 0);
  // The lookup must fail before the insert below, which shows that "ping" isn't taken for the
  // stored "PING" when case counts.
  EXPECT_EQ(HashTable_FindOrInsert(exact, "ping", nullptr), nullptr);
  HashTable_FindOrInsert(exact, "ping", &created);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(Order(exact), (std::vector<std::string>{"PING", "ping"}));

  // A lookup without a created flag adds nothing.
  EXPECT_EQ(HashTable_FindOrInsert(folded, "missing", nullptr), nullptr);
  // The entry keeps the spelling it was first inserted with, although "ping" finds it too.
  EXPECT_EQ(Order(folded), std::vector<std::string>{"PING"});

  HashTable_Destroy(folded);
  HashTable_Destroy(exact);
}

TEST(HashTable, EntryListOrder) {
  for (int flags : {HT_VALUES_INLINE, HT_VALUES_INLINE | HT_SORTED}) {
    hashTable_t *t = HashTable_Create(1, flags, sizeof(Handler), 0, 1);  // one bucket: every entry collides
    int created;
    // "B" folds onto the existing "b", so four calls leave three entries. Without HT_SORTED they
    // stay in order of insertion.
    for (const char *k : {"b", "c", "a", "B"}) HashTable_FindOrInsert(t, k, &created);
    if (flags & HT_SORTED)
      EXPECT_EQ(Order(t), (std::vector<std::string>{"a", "b", "c"}));
    else
      EXPECT_EQ(Order(t), (std::vector<std::string>{"b", "c", "a"}));
    for (const char *k : {"a", "b", "c"}) EXPECT_NE(HashTable_FindOrInsert(t, k, nullptr), nullptr);
    HashTable_Destroy(t);
  }
}

TEST(HashTable, StoredKeysAndOwnedValuesAreFreed) {
  // Both zones are summed, so the check holds whichever of the two an allocation comes from.
  int before = Z_ZoneUsed(TAG_GENERAL) + Z_ZoneUsed(TAG_SMALL);
  for (int flags : {HT_VALUES_INLINE, HT_OWN_VALUES}) {
    hashTable_t *t = HashTable_Create(10, flags, sizeof(Named), offsetof(Named, key), 0);
    int created;
    // Fifty keys in a table made for ten must share buckets, so lookups have to walk chains here
    // as well.
    for (int i = 0; i < 50; i++) {
      // This string dies at the end of each pass, so the stored key has to be a copy.
      std::string key = "key" + std::to_string(i);
      Named *n = static_cast<Named *>(HashTable_FindOrInsert(t, key.c_str(), &created));
      ASSERT_EQ(created, 1);
      EXPECT_STREQ(n->key, key.c_str());
      n->payload = i;
    }
    Named *n = static_cast<Named *>(HashTable_FindOrInsert(t, "KEY17", nullptr));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->payload, 17);
    HashTable_Destroy(t);
    EXPECT_EQ(Z_ZoneUsed(TAG_GENERAL) + Z_ZoneUsed(TAG_SMALL), before) << "flags " << flags;
  }
}

TEST(HashTable, KeysThatDoNotFitAreRefused) {
  hashTable_t *t = HashTable_Create(10, HT_VALUES_INLINE, sizeof(Handler), 0, 1);
  // Forty characters and the NUL need 41 bytes, one more than the whole value from key offset 0.
  std::string longKey(40, 'k');
  CaughtError e = CatchError([&] {
    int created;
    HashTable_FindOrInsert(t, longKey.c_str(), &created);
  });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "HashTable_FindOrInsert: key \"" + longKey + "\" does not fit in 40 bytes");
  // The refused key must leave no half-made entry behind, and the table can still be destroyed
  // normally below.
  EXPECT_EQ(HashTable_FirstEntry(t), nullptr);

  e = CatchError([] { HashTable_Create(10, 0, 4, 0, 0); });  // no room for a key pointer
  EXPECT_EQ(e.code, ERR_FATAL);
  HashTable_Destroy(t);
}

}  // namespace
