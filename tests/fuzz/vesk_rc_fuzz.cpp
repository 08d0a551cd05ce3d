// The parameter file "vesk.rc" of any text, read as start-up reads it: the settings with a
// documented range (BookVariety at least 1, the probe depths 1 to 100, LMR_strength not
// negative) stay in it, the names stay within their fields, every message is a protocol
// line, and a parameter whose key the file never names keeps its default; a file that
// names no key at all leaves the whole parameter block (the reduction tables with it) and
// every setting as they start.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/output.h"
#include "eval/eval_tables.h"
#include "eval/params.h"
#include "fuzz_files.h"
#include "search/draw.h"
#include "search/engine_init.h"

using namespace fuzz;

namespace {

// The words of the parameter block each key of the file sets.
struct KeyFields {
    const char* key;
    int16_t ParamBlock::*first;
    int16_t ParamBlock::*second;  // null for a key of one word
};

#define ONE(key, field) {key, &ParamBlock::field, nullptr}
#define PAIR(key) {#key, &ParamBlock::key##_op, &ParamBlock::key##_en}

const KeyFields key_fields[] = {
    ONE("NMP_depth", NMP_depth), ONE("SEP_depth", SEP_depth), ONE("SEP_margin", SEP_margin),
    ONE("FP_depth", FP_depth), ONE("FP_margin", FP_margin), ONE("LMP_depth", LMP_depth),
    ONE("LMP_count", LMP_count), ONE("LMR_depth", LMR_depth), ONE("LMR_strength", LMR_strength),
    ONE("draw_score", draw_score), PAIR(pawn_value), PAIR(knight_value), PAIR(bishop_value),
    PAIR(rook_value), PAIR(queen_value), PAIR(bishop_pair), PAIR(knight_mobility), PAIR(bishop_mobility),
    PAIR(rook_mobility), PAIR(queen_mobility), PAIR(pawn_doubled), PAIR(pawn_backward), PAIR(pawn_isolated),
    PAIR(pawn_weak), PAIR(rook_open_file), PAIR(rook_half_open_file), PAIR(rook_rank7), PAIR(queen_rank7),
    PAIR(hung), PAIR(pinned), ONE("passed_pawn_rank2", ppawn_r2), ONE("passed_pawn_rank3", ppawn_r3),
    ONE("passed_pawn_rank4", ppawn_r4), ONE("passed_pawn_rank5", ppawn_r5), ONE("passed_pawn_rank6", ppawn_r6),
    ONE("passed_pawn_rank7", ppawn_r7), ONE("pawn_candidate", pawn_candidate),
    {"knight_outpost", &ParamBlock::knight_outpost, &ParamBlock::knight_outpost_en},
    ONE("rook_trapped", rook_trapped), ONE("king_safety", king_safety), ONE("pawn_shield", pawn_shield),
    ONE("pawn_storm", pawn_storm), ONE("tune", tune),
};

#undef ONE
#undef PAIR

// Keys of the file besides the block's words: the settings and the piece-square tables.
const char* const other_keys[] = {"BookVariety", "BookDepth", "SyzygyProbeDepth5", "SyzygyProbeDepth6",
                                  "SyzygyPath", "VeskBook", "PST_"};

// The start: block and settings after a start-up without a file.
ParamBlock default_block;
int16_t default_variety;
uint8_t default_depth;
char default_book[BOOK_FILE_NAME_SIZE];

bool names(const std::string& text, const char* key) { return text.find(key) != std::string::npos; }

bool same_words(const ParamBlock& a, const ParamBlock& b, int16_t ParamBlock::*field) { return a.*field == b.*field; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    protocol_mode = PROTOCOL_UCI;  // the file's messages as a GUI gets them
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    default_block = param_block;
    default_variety = book_variety;
    default_depth = book_depth;
    std::memcpy(default_book, book_file_name, sizeof default_book);
    make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder in;
    write_file("vesk.rc", data, size);
    std::string printed;
    {
        Captured out;
        // What start-up (init_engine) does with the file; the tables it makes before do
        // not depend on the file and take long to make again.
        init_parameters("vesk.rc");
        init_eval_tables();
        init_lmr_tables();
        printed = out.text();
    }
    for (const std::string& line : lines_of(printed))
        FUZZ_CHECK(starts_with(line, "info string "), "the parameter file printed a line that is no protocol line");

    // Settings within the ranges the reader keeps them in.
    FUZZ_CHECK(book_variety >= 1, "BookVariety below 1");
    FUZZ_CHECK(syzygy_probe_depth5 >= PROBE_DEPTH_MIN && syzygy_probe_depth5 <= PROBE_DEPTH_MAX,
               "SyzygyProbeDepth5 out of range");
    FUZZ_CHECK(syzygy_probe_depth6 >= PROBE_DEPTH_MIN && syzygy_probe_depth6 <= PROBE_DEPTH_MAX,
               "SyzygyProbeDepth6 out of range");
    FUZZ_CHECK(param_block.LMR_strength >= 0, "LMR_strength negative");
    FUZZ_CHECK(std::memchr(syzygy_path, 0, sizeof syzygy_path) != nullptr, "SyzygyPath not ended in its field");
    FUZZ_CHECK(std::memchr(book_file_name, 0, sizeof book_file_name) != nullptr, "VeskBook not ended in its field");

    // What the file does not name keeps its default.
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool any_key = false;
    for (const KeyFields& k : key_fields) {
        if (names(text, k.key)) {
            any_key = true;
            continue;
        }
        FUZZ_CHECK(same_words(param_block, default_block, k.first) &&
                       (k.second == nullptr || same_words(param_block, default_block, k.second)),
                   "a parameter the file does not name changed");
    }
    for (const char* key : other_keys) any_key = any_key || names(text, key);
    if (!names(text, "BookVariety")) FUZZ_CHECK(book_variety == default_variety, "BookVariety changed unnamed");
    if (!names(text, "BookDepth")) FUZZ_CHECK(book_depth == default_depth, "BookDepth changed unnamed");
    if (!names(text, "SyzygyProbeDepth5"))
        FUZZ_CHECK(syzygy_probe_depth5 == DEFAULT_PROBE_DEPTH5, "SyzygyProbeDepth5 changed unnamed");
    if (!names(text, "SyzygyProbeDepth6"))
        FUZZ_CHECK(syzygy_probe_depth6 == DEFAULT_PROBE_DEPTH6, "SyzygyProbeDepth6 changed unnamed");
    if (!names(text, "SyzygyPath")) FUZZ_CHECK(syzygy_path[0] == 0, "SyzygyPath changed unnamed");
    if (!names(text, "VeskBook"))
        FUZZ_CHECK(std::strcmp(book_file_name, default_book) == 0, "VeskBook changed unnamed");
    // Read by nothing: row 0 of the tables (no piece), which a file marks "not given", and
    // the tuning handles, which take the file's king rows as read (see fill_pst_sq).
    ParamBlock block = param_block;
    std::memcpy(block.pst[0], default_block.pst[0], sizeof block.pst[0]);
    std::memcpy(block.pst_sq, default_block.pst_sq, sizeof block.pst_sq);
    if (!names(text, "PST_"))
        FUZZ_CHECK(std::memcmp(block.pst, default_block.pst, sizeof block.pst) == 0,
                   "the piece-square tables changed without a table in the file");
    if (!names(text, "LMR_strength"))
        FUZZ_CHECK(std::memcmp(param_block.lmr_table, default_block.lmr_table, sizeof param_block.lmr_table) == 0,
                   "the reduction tables changed without LMR_strength in the file");
    if (!any_key)
        FUZZ_CHECK(std::memcmp(&block, &default_block, sizeof block) == 0,
                   "a file that names no key changed the parameters");
    return 0;
}
