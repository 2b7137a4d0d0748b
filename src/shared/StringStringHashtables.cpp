/*
 * A chained hash table from string to string, with an iterator over it. Small tables live in
 * arrays inside the object; more buckets or entries go to the heap. Entries keep their hash, so a
 * search compares numbers before strings and Rehash relinks entries without hashing again. Adding,
 * removing, clearing and rehashing raise ChangeCount, and an iterator that finds it changed
 * throws; overwriting a value leaves it alone. RemoveCurrent adopts the new count, so an iterator
 * survives its own removals but not those of others.
 */
#include "shared/StringStringHashtables.h"

#include "shared/Exception.h"

#include <algorithm>
#include <functional>
#include <new>

namespace {

// The table and the iterator touch keys and values only through these.
bool KeysEqual(std::string_view a, std::string_view b)
{
    return a == b;
}
bool ValuesEqual(std::string_view a, std::string_view b)
{
    return a == b;
}
std::string EmptyKey()
{
    return {};
}
std::string EmptyValue()
{
    return {};
}
const std::string &EntryKey(const THashEntry &entry)
{
    return entry.Key;
}
const std::string &EntryValue(const THashEntry &entry)
{
    return entry.Value;
}
void SetEntryValue(THashEntry &entry, std::string value)
{
    entry.Value = std::move(value);
}

} // namespace

// Mixes in four bytes at a time, low byte first, with arithmetic that wraps at 32 bits. One or two
// bytes left over are added singly: "a" gives 97 and "ab" gives 97 * 33 + 98 = 3299. "abc" counts
// as one word, 0x636261. The result may be negative, which BucketOf allows for.
std::int32_t HashKey(std::string_view key)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(key.data());
    const std::size_t length = key.size();
    // Built by shifts from unsigned bytes, so the hash depends neither on the machine's byte order
    // nor on the key's alignment.
    const auto word = [bytes](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
               std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
    };
    std::uint32_t h = 0;
    std::uint32_t i = 0;
    std::size_t at = 0;
    for (; at + 4 <= length; at += 4, ++i)
        h = (h * 9 + i) ^ word(at);
    // Words are counted as if the key carried its terminating zero byte, so three bytes left
    // over make one more whole word whose high byte is that zero.
    if (length - at == 3) {
        const std::uint32_t last = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                   std::uint32_t(bytes[at + 2]) << 16;
        return static_cast<std::int32_t>((h * 9 + i) ^ last);
    }
    for (; at < length; ++at)
        h = h * 33 + bytes[at];
    return static_cast<std::int32_t>(h);
}

// Zero buckets are allowed: the lookups test for that, and the first Add grows the table.
THashTable::THashTable(int initialBucketCount) : Buckets(InlineBuckets)
{
    PRAVEL_ASSERT(initialBucketCount >= 0);
    if (initialBucketCount > InlineBucketCount) {
        // The trailing parentheses zero the array; without them the chains would start at garbage
        // pointers.
        HeapBuckets.reset(new THashEntry *[initialBucketCount]());
        Buckets = HeapBuckets.get();
    } else {
        std::fill(InlineBuckets, InlineBuckets + initialBucketCount, nullptr);
    }
    BucketsLength = initialBucketCount;
}

THashTable::~THashTable()
{
    FreeAllEntries();
}

// Needs at least one bucket, or the remainder would divide by zero. With 5 buckets, hashes 7 and
// -7 both land in bucket 2.
int THashTable::BucketOf(std::int32_t hash) const
{
    // Through unsigned arithmetic the most negative hash has an absolute value too (2^31).
    const std::uint32_t magnitude =
        hash < 0 ? 0u - static_cast<std::uint32_t>(hash) : static_cast<std::uint32_t>(hash);
    return static_cast<int>(magnitude % static_cast<std::uint32_t>(BucketsLength));
}

// Needs at least one bucket. The stored hash is compared first, so strings are compared only when
// the full hashes agree.
THashEntry *THashTable::Find(std::string_view key, std::int32_t hash) const
{
    for (THashEntry *entry = Buckets[BucketOf(hash)]; entry; entry = entry->Next)
        if (entry->Hash == hash && KeysEqual(EntryKey(*entry), key))
            return entry;
    return nullptr;
}

// Takes a freed inline slot first, then one not yet used, then the heap. Linking and counting are
// left to the caller.
THashEntry *THashTable::NewEntry(std::string &&key, std::string &&value, std::int32_t hash)
{
    TEntrySlot *slot = nullptr;
    if (FreeInlineSlots) {
        slot = FreeInlineSlots;
        FreeInlineSlots = slot->NextFree;
    } else if (InlineSlotsUsed < InlineEntryCount) {
        slot = &InlineSlots[InlineSlotsUsed++];
    }
    if (slot)
        return new (&slot->Entry) THashEntry(std::move(key), std::move(value), hash);
    return new THashEntry(std::move(key), std::move(value), hash);
}

// Tells by its address where an entry lives. The caller must have unlinked it or be dropping its
// whole chain.
void THashTable::FreeEntry(THashEntry *entry)
{
    // std::less orders pointers into unrelated memory consistently, which the built-in comparison
    // does not promise.
    const std::less<const void *> before;
    const bool isInline =
        !before(entry, InlineSlots) && before(entry, InlineSlots + InlineEntryCount);
    if (!isInline) {
        delete entry;
        return;
    }
    // An inline entry was built in place, so its destructor is run by hand and its memory goes
    // onto the free list rather than to delete.
    entry->~THashEntry();
    auto *slot = reinterpret_cast<TEntrySlot *>(entry);
    slot->NextFree = FreeInlineSlots;
    FreeInlineSlots = slot;
}

// Empties the chains but leaves the bucket array and EntryCount as they are; Clear resets the
// count itself.
void THashTable::FreeAllEntries()
{
    for (int i = 0; i < BucketsLength; ++i) {
        for (THashEntry *entry = Buckets[i]; entry;) {
            // Read before FreeEntry, which destroys the entry holding the link.
            THashEntry *next = entry->Next;
            FreeEntry(entry);
            entry = next;
        }
        Buckets[i] = nullptr;
    }
    // Every inline slot is free again: start over at the first for locality.
    InlineSlotsUsed = 0;
    FreeInlineSlots = nullptr;
}

// Changes the links only: entries stay at their addresses, though their order within a bucket may
// change. No buckets at all is accepted only for an empty table, as entries need somewhere to go.
void THashTable::Rehash(int newBucketCount)
{
    PRAVEL_ASSERT(newBucketCount >= 0);
    PRAVEL_ASSERT(newBucketCount >= 1 || EntryCount == 0);

    // Allocated before anything changes, so that a failed allocation leaves the table intact.
    std::unique_ptr<THashEntry *[]> newHeap;
    if (newBucketCount > InlineBucketCount)
        newHeap.reset(new THashEntry *[newBucketCount]());

    // Old and new buckets may both be the inline array, and clearing it would lose the old chain
    // heads without this copy.
    THashEntry *savedInline[InlineBucketCount];
    THashEntry **old = Buckets;
    const int oldLength = BucketsLength;
    // Keeps the old heap array alive to the end of the function, since the loop below still reads
    // it through old.
    std::unique_ptr<THashEntry *[]> oldHeap = std::move(HeapBuckets);
    if (old == InlineBuckets) {
        std::copy(InlineBuckets, InlineBuckets + oldLength, savedInline);
        old = savedInline;
    }

    if (newHeap) {
        HeapBuckets = std::move(newHeap);
        Buckets = HeapBuckets.get();
    } else {
        std::fill(InlineBuckets, InlineBuckets + newBucketCount, nullptr);
        Buckets = InlineBuckets;
    }
    BucketsLength = newBucketCount;
    ++ChangeCount;

    for (int i = 0; i < oldLength; ++i) {
        for (THashEntry *entry = old[i]; entry;) {
            THashEntry *next = entry->Next;
            const int bucket = BucketOf(entry->Hash);
            entry->Next = Buckets[bucket];
            Buckets[bucket] = entry;
            entry = next;
        }
    }
}

// Integer division rounds down, so a table starting at 0 buckets goes to 3, 7, then 13. The 64-bit
// product cannot overflow before the limit is checked.
void THashTable::Grow()
{
    const std::int64_t grown = std::int64_t(BucketsLength) * 3 / 2 + 3;
    PRAVEL_ASSERT(grown <= INT32_MAX);
    Rehash(static_cast<int>(grown));
}

void THashTable::Put(std::string key, std::string value)
{
    Add(std::move(key), std::move(value));
}

std::unique_ptr<TMapIterator> THashTable::GetIterator()
{
    return std::make_unique<THashTableIterator>(*this);
}

bool THashTable::ContainsKey(std::string_view key)
{
    if (BucketsLength == 0)
        return false;
    return Find(key, HashKey(key)) != nullptr;
}

bool THashTable::ContainsValue(std::string_view value)
{
    for (int i = 0; i < BucketsLength; ++i)
        for (THashEntry *entry = Buckets[i]; entry; entry = entry->Next)
            if (ValuesEqual(EntryValue(*entry), value))
                return true;
    return false;
}

// Returns a copy. A missing key gives the same result as a stored value equal to EmptyValue;
// ContainsKey tells them apart.
std::string THashTable::Get(std::string_view key)
{
    if (BucketsLength == 0)
        return EmptyValue();
    const THashEntry *entry = Find(key, HashKey(key));
    return entry ? EntryValue(*entry) : EmptyValue();
}

// True for a new key, false when an existing value was overwritten. The table grows when entries
// would exceed three quarters of the buckets: with 3 buckets, the third entry makes 3 * 3 < 3 * 4
// and Grow goes to 7 first.
bool THashTable::Add(std::string key, std::string value)
{
    const std::int32_t hash = HashKey(key);
    if (BucketsLength > 0) {
        if (THashEntry *entry = Find(key, hash)) {
            SetEntryValue(*entry, std::move(value));
            return false;
        }
    }
    // The counts are raised only once the entry is linked in, so that a failed allocation
    // leaves them true; the load test counts the entry about to be added.
    if (std::int64_t(BucketsLength) * 3 < (std::int64_t(EntryCount) + 1) * 4)
        Grow();
    // Worked out after Grow, because the bucket depends on the bucket count.
    const int bucket = BucketOf(hash);
    THashEntry *entry = NewEntry(std::move(key), std::move(value), hash);
    entry->Next = Buckets[bucket];
    Buckets[bucket] = entry;
    ++EntryCount;
    ++ChangeCount;
    return true;
}

std::string THashTable::Remove(std::string_view key)
{
    std::string result = EmptyValue();
    if (BucketsLength == 0)
        return result;
    const std::int32_t hash = HashKey(key);
    // Follows the pointers that lead to entries, not the entries, so the head of a chain is
    // unlinked in the same way as one further in.
    for (THashEntry **link = &Buckets[BucketOf(hash)]; *link; link = &(*link)->Next) {
        THashEntry *entry = *link;
        if (entry->Hash != hash || !KeysEqual(EntryKey(*entry), key))
            continue;
        ++ChangeCount;
        // Moved out before FreeEntry destroys the entry.
        result = std::move(entry->Value);
        *link = entry->Next;
        FreeEntry(entry);
        --EntryCount;
        break;
    }
    return result;
}

int THashTable::Count()
{
    return EntryCount;
}

// Keeps the bucket array for reuse, and invalidates iterators even if the table was already empty.
void THashTable::Clear()
{
    FreeAllEntries();
    EntryCount = 0;
    ++ChangeCount;
}

// Starts on the first entry in bucket order; an empty table leaves no current entry. The table is
// held by reference and must outlive the iterator.
THashTableIterator::THashTableIterator(THashTable &table)
    : ExpectedChangeCount(table.ChangeCount), Table(table)
{
    if (Table.Count() <= 0)
        return;
    for (int i = 0; i < Table.BucketsLength; ++i) {
        if (Table.Buckets[i]) {
            Current = Table.Buckets[i];
            BucketIndex = i;
            return;
        }
    }
}

bool THashTableIterator::IsValid()
{
    return Table.ChangeCount == ExpectedChangeCount;
}

void THashTableIterator::CheckValid()
{
    if (!IsValid())
        throw Exception("Iterator no longer valid");
}

// Needs a current entry. Follows its chain, then looks for the next filled bucket; past the last
// one Current is null.
void THashTableIterator::Step()
{
    Current = Current->Next;
    if (Current)
        return;
    for (int i = BucketIndex + 1; i < Table.BucketsLength; ++i) {
        if (Table.Buckets[i]) {
            Current = Table.Buckets[i];
            BucketIndex = i;
            return;
        }
    }
}

// Throws if the table was changed from elsewhere; false means the end was reached or the current
// entry was removed.
bool THashTableIterator::EntryIsValid()
{
    CheckValid();
    return Current && Position < Table.Count() && !CurrentRemoved;
}

std::string THashTableIterator::GetKey()
{
    CheckValid();
    if (!Current || CurrentRemoved)
        return EmptyKey();
    return EntryKey(*Current);
}

std::string THashTableIterator::GetValue()
{
    CheckValid();
    if (!Current || CurrentRemoved)
        return EmptyValue();
    return EntryValue(*Current);
}

void THashTableIterator::SetValue(std::string value)
{
    if (!IsValid())
        throw Exception("Iterator no longer valid");
    if (!EntryIsValid())
        throw Exception("The entry is not valid");
    SetEntryValue(*Current, std::move(value));
}

// After RemoveCurrent the following entry has moved down to Position itself. Of 3 entries,
// removing the one at Position 1 leaves 2, and 1 < 2 says one is still to come; removing the one
// at Position 2 gives 2 < 2, the end.
bool THashTableIterator::HasNext()
{
    CheckValid();
    const int count = Table.Count();
    return Position < count - 1 || (CurrentRemoved && Position < count);
}

void THashTableIterator::Next()
{
    CheckValid();
    // RemoveCurrent has already stepped on, so only the mark is cleared; stepping again would skip
    // an entry.
    if (CurrentRemoved) {
        CurrentRemoved = false;
        return;
    }
    if (!Current || Position >= Table.Count())
        return;
    Step();
    if (Current)
        ++Position;
}

void THashTableIterator::RemoveCurrent()
{
    CheckValid();
    if (CurrentRemoved || !Current)
        return;
    // The key is copied because Remove frees the entry that holds it. Position always lies
    // below Count while the iterator is valid and stands on an entry, so the step is never
    // skipped, and Current never points at the freed entry.
    const std::string key = EntryKey(*Current);
    Step();
    Table.Remove(key);
    CurrentRemoved = true;
    // Takes over the count that Remove has just raised. Other iterators on this table keep the old
    // one and become invalid.
    ExpectedChangeCount = Table.ChangeCount;
}
