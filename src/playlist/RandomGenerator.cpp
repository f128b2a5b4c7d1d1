#include "playlist/RandomGenerator.h"

#include <chrono>
#include <stdexcept>

void RandomGenerator::Seed(uint32_t seed) {
    // splitmix64 spreads a small seed over the whole state, and never leaves it zero.
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    state_ = (z ^ (z >> 31)) | 1;
}

void RandomGenerator::SeedFromClock() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    Seed(static_cast<uint32_t>(ticks));
}

uint64_t RandomGenerator::Next() {
    // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
}

int32_t RandomGenerator::Draw(int32_t m) {
    if (m <= 0) throw std::invalid_argument("RandomGenerator::Draw needs a positive bound");
    // Rejection keeps every value equally likely: a plain modulo would favour the low ones.
    const uint64_t bound = static_cast<uint64_t>(m);
    const uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
    uint64_t x;
    do {
        x = Next();
    } while (x >= limit);
    return static_cast<int32_t>(x % bound);
}
