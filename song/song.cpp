#include "song/song.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace s3m2qrn {

namespace {

// The capacity that n more bytes need, in whole steps worked out from n alone; the same
// capacity when they fit.
int64_t capacity_for(int32_t capacity, int32_t used, int32_t n) {
    if (n <= capacity - used) return capacity;
    int64_t steps = n / store_step + (n % store_step != 0 ? 1 : 0);
    return int64_t(capacity) + steps * store_step;
}

}  // namespace

int store_reserve(Song& song, int32_t n) {
    SampleStore& store = song.store;
    int64_t new_capacity = capacity_for(store.capacity, store.used, n);
    if (new_capacity == store.capacity) return 0;
    // Sizes and offsets in the store are signed 32-bit: a store that would pass that is a
    // failed growth like any other.
    if (new_capacity > std::numeric_limits<int32_t>::max()) return 1;

    void* grown = std::realloc(store.data, size_t(new_capacity));
    if (grown == nullptr) return 1;
    store.data = static_cast<uint8_t*>(grown);
    store.capacity = int32_t(new_capacity);
    return 0;
}

int budget_take(Song& song, int32_t n) {
    StoreBudget& budget = song.budget;
    int64_t new_capacity = capacity_for(budget.capacity, budget.used, n);
    if (new_capacity > std::numeric_limits<int32_t>::max()) return 1;
    budget.capacity = int32_t(new_capacity);
    budget.used += n;
    return 0;
}

void store_release(Song& song) {
    std::free(song.store.data);
    song.store = SampleStore{nullptr, 0, 0};
}

void song_clear(Song& song) { std::memset(&song, 0, sizeof song); }

}  // namespace s3m2qrn
