#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class THashTable;

// The hash that selects a key's bucket; fixed, because bucket placement and so the iteration
// order depend on it.
std::int32_t HashKey(std::string_view key);

class THashEntry
{
public:
    THashEntry(std::string &&key, std::string &&value, std::int32_t hash)
        : Key(std::move(key)), Value(std::move(value)), Hash(hash)
    {}
    THashEntry(const THashEntry &) = delete;
    THashEntry &operator=(const THashEntry &) = delete;

    const std::string Key;
    std::string Value;
    THashEntry *Next = nullptr;
    // HashKey(Key), kept so that growing hashes no key again and a chain walk compares whole
    // keys only where the hashes match.
    const std::int32_t Hash;
};

// Walks a map and stands on its first entry from the start. Every operation except IsValid
// raises "Iterator no longer valid" once the map was changed structurally behind its back.
class TMapIterator
{
public:
    virtual ~TMapIterator() = default;

    virtual void Next() = 0;
    virtual void RemoveCurrent() = 0;
    virtual bool HasNext() = 0;
    virtual std::string GetKey() = 0;
    virtual std::string GetValue() = 0;
    virtual bool EntryIsValid() = 0;
    virtual void SetValue(std::string value) = 0;
    virtual bool IsValid() = 0;
};

// A chained String-to-String hash table. Keys and values are byte strings compared exactly.
// Small tables, such as the fields of one alert, live entirely inside the object: no allocation
// happens until a table outgrows its inline buckets or entries.
class THashTable
{
public:
    explicit THashTable(int initialBucketCount);
    virtual ~THashTable();
    THashTable(const THashTable &) = delete;
    THashTable &operator=(const THashTable &) = delete;

    virtual void Rehash(int newBucketCount);
    virtual void Grow();
    virtual void Put(std::string key, std::string value);
    virtual std::unique_ptr<TMapIterator> GetIterator();
    virtual bool ContainsKey(std::string_view key);
    virtual bool ContainsValue(std::string_view value);
    virtual std::string Get(std::string_view key);
    // True when a new entry was made, false when an existing key's value was replaced.
    virtual bool Add(std::string key, std::string value);
    // The removed value, or the empty string when the key was absent.
    virtual std::string Remove(std::string_view key);
    virtual int Count();
    // Keeps the bucket count: the table never shrinks.
    virtual void Clear();

    int BucketCount() const { return BucketsLength; }

private:
    friend class THashTableIterator;

    // Enough for a full alert line: 13 buckets carry up to 9 entries before the next growth.
    static constexpr int InlineBucketCount = 16;
    static constexpr int InlineEntryCount = 9;

    union TEntrySlot {
        TEntrySlot() {}
        ~TEntrySlot() {}
        THashEntry Entry;
        TEntrySlot *NextFree;
    };

    int BucketOf(std::int32_t hash) const;
    // Needs at least one bucket.
    THashEntry *Find(std::string_view key, std::int32_t hash) const;
    THashEntry *NewEntry(std::string &&key, std::string &&value, std::int32_t hash);
    void FreeEntry(THashEntry *entry);
    void FreeAllEntries();

    // One chain head per bucket; points into InlineBuckets or HeapBuckets.
    THashEntry **Buckets;
    int BucketsLength = 0;
    std::uint32_t ChangeCount = 0;
    std::int32_t EntryCount = 0;

    std::unique_ptr<THashEntry *[]> HeapBuckets;
    THashEntry *InlineBuckets[InlineBucketCount];
    TEntrySlot InlineSlots[InlineEntryCount];
    int InlineSlotsUsed = 0;
    TEntrySlot *FreeInlineSlots = nullptr;
};

class THashTableIterator : public TMapIterator
{
public:
    // The table must outlive the iterator.
    explicit THashTableIterator(THashTable &table);

    void Next() override;
    void RemoveCurrent() override;
    bool HasNext() override;
    std::string GetKey() override;
    std::string GetValue() override;
    bool EntryIsValid() override;
    // Raises "The entry is not valid" when the iterator stands on no live entry.
    void SetValue(std::string value) override;
    bool IsValid() override;

private:
    void CheckValid();
    void Step();

    std::int32_t BucketIndex = 0;
    THashEntry *Current = nullptr;
    std::uint32_t ExpectedChangeCount;
    bool CurrentRemoved = false;
    std::int32_t Position = 0;
    THashTable &Table;
};
