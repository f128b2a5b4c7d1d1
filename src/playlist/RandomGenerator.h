#pragma once

#include <cstdint>

// The program's one pseudo-random generator (xorshift-style, seedable, so tests can replay it).
class RandomGenerator {
  public:
    virtual ~RandomGenerator() = default;

    void Seed(uint32_t seed);
    // Seeds from the low 32 bits of the monotonic high-resolution clock.
    void SeedFromClock();
    // A value in [0, m), every value equally likely; m must be positive.
    virtual int32_t Draw(int32_t m);

  private:
    uint64_t Next();
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};
