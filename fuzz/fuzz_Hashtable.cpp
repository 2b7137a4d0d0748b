// Random sequences of table operations and iterator walks, checked against std::unordered_map.
#include "shared/Exception.h"
#include "shared/StringStringHashtables.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// Aborts rather than returning an error, so the fuzzer keeps the input; unlike assert, it also
// works in builds that define NDEBUG.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads the fuzz input front to back, one choice at a time. Past the end every read yields 0, so
// an operation that starts near the end still completes with zero bytes.
class TInput
{
public:
    TInput(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    // Mostly keys from a small pool, so that operations meet the same keys again; sometimes
    // arbitrary bytes, zero bytes included.
    std::string Key()
    {
        // 0 to 199 picks one of k0 to k39 (87 gives "k7"), 200 to 209 the empty key, and the rest
        // up to 23 raw bytes.
        const std::uint8_t choice = Byte();
        if (choice < 200)
            return "k" + std::to_string(choice % 40);
        if (choice < 210)
            return {};
        return Bytes(Byte() % 24);
    }
    // The first byte picks the form: 4 leads to raw bytes, while 5 followed by 65 gives the text
    // "65".
    std::string Value() { return Byte() % 4 == 0 ? Bytes(Byte() % 40) : std::to_string(Byte()); }

private:
    std::string Bytes(std::size_t length)
    {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i)
            bytes += char(Byte());
        return bytes;
    }

    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

using TModel = std::unordered_map<std::string, std::string>;

// Equal counts together with a lookup of each model key also rule out surplus entries in the
// table.
void CheckSame(THashTable &table, const TModel &model)
{
    Check(table.Count() == int(model.size()));
    for (const auto &[key, value] : model)
        Check(table.Get(key) == value);
}

// Walks the whole table, removing or changing entries as the input says; a second iterator
// opened before the walk must end up invalid exactly when the walk removed something.
void Walk(TInput &input, THashTable &table, TModel &model)
{
    auto bystander = table.GetIterator();
    auto it = table.GetIterator();
    std::unordered_set<std::string> seen;
    bool removed = false;
    while (it->EntryIsValid()) {
        const std::string key = it->GetKey();
        // Fails if the walk meets a key twice, which also keeps a cyclic walk from running
        // forever.
        Check(seen.insert(key).second);
        Check(model.count(key) == 1 && model.at(key) == it->GetValue());
        // Taken before the entry may be removed: removal must change neither this answer nor where
        // Next() leads.
        const bool hasNext = it->HasNext();
        switch (input.Byte() % 4) {
        case 0:
            it->RemoveCurrent();
            // After a removal the iterator stands on no entry, with an empty key, until Next()
            // moves it on.
            Check(!it->EntryIsValid() && it->GetKey().empty() && it->HasNext() == hasNext);
            model.erase(key);
            removed = true;
            break;
        case 1: {
            const std::string value = input.Value();
            it->SetValue(value);
            model[key] = value;
            break;
        }
        default:
            break;
        }
        it->Next();
        Check(it->EntryIsValid() == hasNext);
    }
    // The iterator's own removals and value changes must leave it valid; only other iterators are
    // invalidated.
    Check(it->IsValid());
    // Removed keys are in seen but no longer in the model, so only this direction can be compared.
    for (const auto &entry : model)
        Check(seen.count(entry.first) == 1);
    Check(bystander->IsValid() == !removed);
    if (removed) {
        bool raised = false;
        try {
            bystander->Next();
        } catch (const Exception &e) {
            raised = e.Message() == "Iterator no longer valid";
        }
        Check(raised);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TInput input(data, size);
    THashTable table(input.Byte() % 20);
    TModel model;
    // Each pass consumes at least the operation byte, so the loop ends.
    while (!input.Empty()) {
        switch (input.Byte() % 10) {
        case 0: {
            const std::string key = input.Key(), value = input.Value();
            const bool isNew = model.count(key) == 0;
            // Opened just before Add() to show its effect: a new key invalidates the iterator,
            // while replacing the value of an existing key does not.
            auto it = table.GetIterator();
            Check(table.Add(key, value) == isNew);
            Check(it->IsValid() == !isNew);
            model[key] = value;
            break;
        }
        case 1: {
            const std::string key = input.Key(), value = input.Value();
            table.Put(key, value);
            model[key] = value;
            break;
        }
        case 2: {
            const std::string key = input.Key();
            const auto found = model.find(key);
            // Remove() hands back the removed value, or an empty string when the key was absent.
            Check(table.Remove(key) == (found == model.end() ? "" : found->second));
            if (found != model.end())
                model.erase(found);
            break;
        }
        case 3: {
            const std::string key = input.Key();
            const auto found = model.find(key);
            Check(table.ContainsKey(key) == (found != model.end()));
            Check(table.Get(key) == (found == model.end() ? "" : found->second));
            break;
        }
        case 4: {
            const std::string value = input.Value();
            bool present = false;
            for (const auto &entry : model)
                present = present || entry.second == value;
            Check(table.ContainsValue(value) == present);
            break;
        }
        case 5:
            // Clears for only one byte value in eight, so that the table has a chance to fill up.
            // Clearing must keep the bucket count.
            if (input.Byte() % 8 == 0) {
                const int buckets = table.BucketCount();
                table.Clear();
                model.clear();
                Check(table.BucketCount() == buckets);
            }
            break;
        case 6: {
            const int buckets = input.Byte() % 50;
            // Zero buckets are requested only while the table is empty.
            if (buckets > 0 || model.empty())
                table.Rehash(buckets);
            break;
        }
        case 7:
            // Growth is exponential: a long run of it would only exhaust memory.
            if (table.BucketCount() < 10000)
                table.Grow();
            break;
        default:
            Walk(input, table, model);
            break;
        }
        // Compares the full contents after each operation, so a failure points at the operation
        // that caused it.
        CheckSame(table, model);
    }
    return 0;
}
