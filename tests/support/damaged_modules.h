// The damaged Quarnel modules of the reader's tests, also the seeds of the module fuzz target:
// a small valid module and a table of damages, each with the violation the reader must report.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace s3m2qrn::testing {

// The base of the damaged files: nch 4, two instruments, two patterns. Pattern 0's stream is
// E0 81 3C 41 8A 0F 22 01 00 and 63 row ends; pattern 1 is 64 row ends.
namespace damage_base {
constexpr uint32_t p0 = 1087 + 2 * 33;  // 1153
constexpr uint32_t p1 = p0 + 72;        // 1225
constexpr uint32_t samples = p1 + 64;   // 1289: instrument 1's 10 bytes, a gap, instrument 2's 20
constexpr uint32_t table = 24 + 4 + 2 * 2;
}  // namespace damage_base

// The base, as the converter writes it.
std::vector<uint8_t> base_module();

struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint64_t offset;
    const char* message;  // a part of the violation's message
};

// Every damage, one violation each.
const std::vector<Damage>& module_damages();

}  // namespace s3m2qrn::testing
