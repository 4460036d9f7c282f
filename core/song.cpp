#include "core/song.h"

#include <cstdlib>
#include <limits>
#include <utility>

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

SampleStore::~SampleStore() { std::free(data); }

SampleStore::SampleStore(SampleStore&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      capacity(std::exchange(other.capacity, 0)),
      used(std::exchange(other.used, 0)) {}

SampleStore& SampleStore::operator=(SampleStore&& other) noexcept {
    if (this != &other) {
        std::free(data);
        data = std::exchange(other.data, nullptr);
        capacity = std::exchange(other.capacity, 0);
        used = std::exchange(other.used, 0);
    }
    return *this;
}

bool store_reserve(Song& song, int32_t n) {
    SampleStore& store = song.store;
    int64_t new_capacity = capacity_for(store.capacity, store.used, n);
    if (new_capacity == store.capacity) return true;
    // Sizes and offsets in the store are signed 32-bit: a store that would pass that is a
    // failed growth like any other.
    if (new_capacity > std::numeric_limits<int32_t>::max()) return false;

    void* grown = std::realloc(store.data, size_t(new_capacity));
    if (grown == nullptr) return false;
    store.data = static_cast<uint8_t*>(grown);
    store.capacity = int32_t(new_capacity);
    return true;
}

bool budget_take(Song& song, int32_t n) {
    StoreBudget& budget = song.budget;
    int64_t new_capacity = capacity_for(budget.capacity, budget.used, n);
    if (new_capacity > std::numeric_limits<int32_t>::max()) return false;
    budget.capacity = int32_t(new_capacity);
    budget.used += n;
    return true;
}

}  // namespace s3m2qrn
