// The string table of a GIF LZW coder, shared by the encoder and the size counting of the
// optimiser so that both see the same strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

// A string is a known code followed by one pixel. Entries live in an open-addressed hash
// table; clear() only moves to a new generation, so starting the table again costs nothing.
class LzwStrings {
public:
    // The code of `prefix` followed by `pixel`, or -1 when that string is not known.
    int find(int prefix, int pixel) const {
        const uint32_t key = keyOf(prefix, pixel);
        for (uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
            const Slot& s = m_slots[slot];
            if (s.generation != m_generation) return -1;
            if (s.key == key) return s.code;
        }
    }
    void add(int prefix, int pixel, int code) {
        const uint32_t key = keyOf(prefix, pixel);
        uint32_t slot = hash(key);
        while (m_slots[slot].generation == m_generation)
            slot = (slot + 1) & kMask;
        m_slots[slot] = {key, code, m_generation};
    }
    void clear() { ++m_generation; }

private:
    // 8192 slots for at most 4096 codes keeps the probe runs short.
    static constexpr int kHashBits = 13;
    static constexpr uint32_t kMask = (1u << kHashBits) - 1;
    struct Slot {
        uint32_t key = 0;
        int code = 0;
        uint32_t generation = 0;
    };
    static uint32_t keyOf(int prefix, int pixel) {
        return (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(pixel);
    }
    static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> (32 - kHashBits); }

    uint32_t m_generation = 1;
    std::vector<Slot> m_slots = std::vector<Slot>(size_t{1} << kHashBits);
};

} // namespace kv
