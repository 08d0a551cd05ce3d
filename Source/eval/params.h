// The parameter block (search parameters, reduction table, evaluation parameters, piece-square
// tables and the tables derived from them), its defaults, the parameter file reader, and the
// engine settings that the parameter file sets besides the block.
#pragma once
#include <atomic>
#include <cstdint>

// One plain block of 16-bit words, copied as a unit (pristine copy, match players). Every
// parameter is a named int16_t field, so a table of named parameters can point into it.
struct ParamBlock {
    // search parameters
    int16_t draw_score;
    int16_t SEP_depth;
    int16_t NMP_depth;
    int16_t FP_depth;
    int16_t LMP_depth;
    int16_t LMR_depth;
    int16_t LMP_count;
    int16_t LMR_strength;
    int16_t SEP_margin;
    int16_t FP_margin;

    uint8_t lmr_table[2][70][32];  // [0 pv, 1 other][depth][move number], filled by init_lmr_tables

    // evaluation parameters: "_op" opening half, "_en" ending half
    int16_t pawn_value_op, pawn_value_en;
    int16_t knight_value_op, knight_value_en;
    int16_t bishop_value_op, bishop_value_en;
    int16_t rook_value_op, rook_value_en;
    int16_t queen_value_op, queen_value_en;
    int16_t bishop_pair_op, bishop_pair_en;
    int16_t ppawn_r2, ppawn_r3;
    int16_t ppawn_r4, ppawn_r5;
    int16_t ppawn_r6, ppawn_r7;
    int16_t pawn_candidate;
    int16_t pawn_isolated_op, pawn_isolated_en;
    int16_t pawn_backward_op, pawn_backward_en;
    int16_t pawn_doubled_op, pawn_doubled_en;
    int16_t pawn_weak_op, pawn_weak_en;
    int16_t knight_mobility_op, knight_mobility_en;
    int16_t knight_outpost, knight_outpost_en;
    int16_t bishop_mobility_op, bishop_mobility_en;
    int16_t rook_mobility_op, rook_mobility_en;
    int16_t rook_open_file_op, rook_open_file_en;
    int16_t rook_half_open_file_op, rook_half_open_file_en;
    int16_t rook_rank7_op, rook_rank7_en;
    int16_t rook_trapped;
    int16_t queen_mobility_op, queen_mobility_en;
    int16_t queen_rank7_op, queen_rank7_en;
    int16_t pawn_shield, pawn_storm;
    int16_t king_safety;
    int16_t hung_op, hung_en;
    int16_t pinned_op, pinned_en;
    // scale factors of the derived piece-square tables
    int16_t PST_P_op, PST_P_en;
    int16_t PST_N_op, PST_N_en;
    int16_t PST_B_op, PST_B_en;
    int16_t PST_R_op, PST_R_en;
    int16_t PST_Q_op, PST_Q_en;
    int16_t PST_K_op, PST_K_en;

    int16_t pst_sq[64];  // pst_a1 .. pst_h8: tuning handles onto the king's table, read by nothing else
    int16_t tune;

    int16_t pst[7][64][2];  // [piece type][square, white's view][0 opening, 1 ending]; -1000 = not given

    // derived by init_eval_tables
    int16_t ppawn[8];
    int16_t ppawnx[8];
    int16_t pawn_phalanx[8];
    int16_t knight_mob[16][2];
    int16_t bishop_mob[16][2];
    int16_t rook_mob[16][2];
    int16_t queen_mob[32][2];
    int16_t KingDanger[64];
};

constexpr int16_t PST_MISSING = -1000;

extern ParamBlock param_block;      // live block, read by every search thread
extern ParamBlock pristine_params;  // as read from the parameter file at start-up

// Engine settings the parameter file sets (start values: vesk.opn, 24, 30, empty, 1, 3).
// derive_pst: while set, init_eval_tables derives the piece-square tables.
constexpr int BOOK_FILE_NAME_SIZE = 140;
constexpr int SYZYGY_PATH_SIZE = 128;
extern uint8_t derive_pst;
extern int16_t book_variety;  // at least 1
extern uint8_t book_depth;
constexpr int PROBE_DEPTH_MIN = 1, PROBE_DEPTH_MAX = 100;  // of the two below
constexpr int DEFAULT_PROBE_DEPTH5 = 1, DEFAULT_PROBE_DEPTH6 = 3;
extern std::atomic<int16_t> syzygy_probe_depth5;  // read by the search threads
extern std::atomic<int16_t> syzygy_probe_depth6;
extern char syzygy_path[SYZYGY_PATH_SIZE];
extern char book_file_name[BOOK_FILE_NAME_SIZE];

// Stores the start values of the settings above.
void set_default_settings();
// Stores the default parameters into block: zeros in the tables, pst_sq 0, tune 256.
void set_default_params(ParamBlock& block);
// Start-up sequence: default settings and parameters, the parameter file (none when
// file_name is null) into param_block, the pristine copy, then pst_sq. Part of
// init_evaluation; init_engine then fills the reduction tables (init_lmr_tables).
void init_parameters(const char* file_name);
// pst_sq := the first 64 words of the king's piece-square rows.
void fill_pst_sq(ParamBlock& block);

// Reads a parameter file over block and sets the settings it names. 1 when the file was read
// and all twelve piece-square tables are complete (derive_pst is then cleared), else 0.
// A file that does not open changes nothing and prints nothing.
int load_parameter_file(const char* file_name, ParamBlock& block);

// Makes block the live parameter block: rebuilds the derived tables and clears every
// thread's evaluation caches. The caller runs init_lmr_tables before the next search.
void install_param_block(const ParamBlock& block);
