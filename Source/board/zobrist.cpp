/*
 * Fills the Zobrist table once from a 32-bit linear congruential generator: 1024 piece keys first,
 * each redrawn when too close to an earlier one, then 66 en-passant and castling keys.
 */
#include "board/zobrist.h"

#include <bit>

#include "base/output.h"

uint64_t zobrist[1092];
uint32_t zobrist_seed = 1;

namespace {

uint32_t next_output() {
    zobrist_seed = zobrist_seed * 98765u + 123456789u;
    return zobrist_seed;
}

uint64_t draw_key() {
    uint64_t high = next_output();
    // The first output becomes the high half, so the draw order fixes every key.
    return (high << 32) | next_output();
}

// Keys too close to an earlier one (few differing bits in either half) weaken the XOR sums.
bool too_close(uint64_t key, int drawn) {
    for (int i = 0; i < drawn; i++) {
        uint64_t d = key ^ zobrist[68 + i];
        if (std::popcount(uint32_t(d >> 32)) <= 3 || std::popcount(uint32_t(d)) <= 3) return true;
    }
    return false;
}

bool keys_made = false;

}  // namespace

void init_zobrist_keys() {
    if (keys_made) return;
    keys_made = true;
    for (int i = 0; i < 1024; i++) {
        uint64_t key = draw_key();
        // At most four redraws: a fifth close key is kept after the message.
        for (int tries = 1; i > 0 && too_close(key, i); tries++) {
            if (tries == 5) {
                print_line("bad hashcode");
                break;
            }
            key = draw_key();
        }
        zobrist[68 + i] = key;
    }
    for (int i = 0; i < 66; i++) zobrist[i] = draw_key();
}
