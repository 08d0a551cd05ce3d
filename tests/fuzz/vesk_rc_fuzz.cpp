// The parameter file "vesk.rc" of any text, read as start-up reads it. Worked out from the
// file's text by the format alone (rc_fields.h): each setting and parameter the file sets
// takes the value of its last line with usable numbers, as written when in its range and
// the nearest bound when not; the piece-square values are those written, and the tables
// are used as read exactly when all twelve are complete; SyzygyPath and the book name are
// as written when within their fields. The messages are exactly those the lines give, in
// order, each an "info string" line: the "set to" of a value kept at a bound shows the
// value written and the bound. A parameter whose key the file never names keeps its
// default, and a file that names no key leaves the whole parameter block (the reduction
// tables with it) and every setting as they start.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "board/types.h"
#include "eval/eval_tables.h"
#include "eval/params.h"
#include "fuzz_files.h"
#include "rc_fields.h"
#include "search/draw.h"
#include "search/engine_init.h"

using namespace fuzz;

namespace {

// ---- the keys and their ranges ----

// The words of its line a key takes.
enum class Takes { first, pair, second };

constexpr int WORD_MIN = -32768, WORD_MAX = 32767;

// A key of numbers: the words it takes, the range it is kept in, and where the engine keeps
// it (a setting outside the parameter block has no words there).
struct NumberKey {
    const char* key;
    Takes takes;
    int low, high;
    // False when the reader keeps a value outside the range in a way left unjudged here.
    bool judged_outside;
    int16_t ParamBlock::*first;
    int16_t ParamBlock::*second;  // a pair's second word
    int (*setting)();             // a setting outside the block
};

constexpr NumberKey word(const char* key, int16_t ParamBlock::*field, int low = WORD_MIN) {
    return {key, Takes::first, low, WORD_MAX, true, field, nullptr, nullptr};
}
constexpr NumberKey pair(const char* key, int16_t ParamBlock::*first, int16_t ParamBlock::*second) {
    return {key, Takes::pair, WORD_MIN, WORD_MAX, true, first, second, nullptr};
}
constexpr NumberKey setting(const char* key, int (*now)(), int low, int high, bool judged_outside = true) {
    return {key, Takes::first, low, high, judged_outside, nullptr, nullptr, now};
}

#define PAIR(key) pair(#key, &ParamBlock::key##_op, &ParamBlock::key##_en)

// The ranges: BookVariety at least 1 (README, "Opening book"), the probe depths 1 to 100 (the
// options "uci" shows), LMR_strength not negative (the reduction grows with its square
// root); none above beyond the number's own. BookDepth counts plies in a byte: a value
// beyond 0 to 255 the reader keeps without a word as its low byte, which is left unjudged.
const NumberKey number_keys[] = {
    setting("BookVariety", [] { return int(book_variety); }, 1, WORD_MAX),
    setting("BookDepth", [] { return int(book_depth); }, 0, 255, false),
    setting("SyzygyProbeDepth5", [] { return int(syzygy_probe_depth5.load()); }, 1, 100),
    setting("SyzygyProbeDepth6", [] { return int(syzygy_probe_depth6.load()); }, 1, 100),
    word("NMP_depth", &ParamBlock::NMP_depth), word("SEP_depth", &ParamBlock::SEP_depth),
    word("SEP_margin", &ParamBlock::SEP_margin), word("FP_depth", &ParamBlock::FP_depth),
    word("FP_margin", &ParamBlock::FP_margin), word("LMP_depth", &ParamBlock::LMP_depth),
    word("LMP_count", &ParamBlock::LMP_count), word("LMR_depth", &ParamBlock::LMR_depth),
    word("LMR_strength", &ParamBlock::LMR_strength, 0), word("draw_score", &ParamBlock::draw_score),
    PAIR(pawn_value), PAIR(knight_value), PAIR(bishop_value), PAIR(rook_value), PAIR(queen_value),
    PAIR(bishop_pair), PAIR(knight_mobility), PAIR(bishop_mobility), PAIR(rook_mobility), PAIR(queen_mobility),
    PAIR(pawn_doubled), PAIR(pawn_backward), PAIR(pawn_isolated), PAIR(pawn_weak), PAIR(rook_open_file),
    PAIR(rook_half_open_file), PAIR(rook_rank7), PAIR(queen_rank7), PAIR(hung), PAIR(pinned),
    word("passed_pawn_rank2", &ParamBlock::ppawn_r2), word("passed_pawn_rank3", &ParamBlock::ppawn_r3),
    word("passed_pawn_rank4", &ParamBlock::ppawn_r4), word("passed_pawn_rank5", &ParamBlock::ppawn_r5),
    word("passed_pawn_rank6", &ParamBlock::ppawn_r6), word("passed_pawn_rank7", &ParamBlock::ppawn_r7),
    // written as a pair of which only the second counts
    {"pawn_candidate", Takes::second, WORD_MIN, WORD_MAX, true, &ParamBlock::pawn_candidate, nullptr, nullptr},
    pair("knight_outpost", &ParamBlock::knight_outpost, &ParamBlock::knight_outpost_en),
    word("rook_trapped", &ParamBlock::rook_trapped), word("king_safety", &ParamBlock::king_safety),
    word("pawn_shield", &ParamBlock::pawn_shield), word("pawn_storm", &ParamBlock::pawn_storm),
    word("tune", &ParamBlock::tune),
};

#undef PAIR

constexpr int KEYS = int(sizeof number_keys / sizeof number_keys[0]);

// The longest values of the text settings: SyzygyPath's documented 127, the book's field.
constexpr size_t PATH_MAX_CHARS = 127, BOOK_MAX_CHARS = 139;

// What the engine marks a square of a table no line gave with (params.h).
constexpr int NOT_GIVEN = -1000;

// ---- the start ----

// The start: block and settings after a start-up without a file.
ParamBlock default_block;
int16_t default_variety;
uint8_t default_depth;
char default_book[BOOK_FILE_NAME_SIZE];
int default_numbers[KEYS][2];

bool names(const std::string& text, const char* key) { return text.find(key) != std::string::npos; }

bool same_words(const ParamBlock& a, const ParamBlock& b, int16_t ParamBlock::*field) { return a.*field == b.*field; }

// ---- what the file's lines give ----

struct Expected {
    int numbers[KEYS][2];  // each key's value, a pair's second word second
    bool number_judged[KEYS];
    std::string path, book;
    bool path_judged = true;
    int tables[7][64][2];       // [piece type][square][phase], NOT_GIVEN for a square no line gave
    bool given[7][64][2] = {};  // ... and whether a line gave it
    bool tables_judged = true;  // whether the tables count as complete is judged
    bool tables_complete = false;
    std::vector<std::string> messages;  // without "info string "
    std::vector<std::string> unjudged;  // the heads of messages left unjudged
};

void read_numbers(Expected& e, const RcLine& line) {
    for (int i = 0; i < KEYS; i++) {
        const NumberKey& k = number_keys[i];
        if (line.key != k.key) continue;
        const RcNumber a = rc_number(line.values[0]), b = rc_number(line.values[1]);
        const bool bad_first = k.takes != Takes::second && !a.is_number;
        const bool bad_second = k.takes != Takes::first && !b.is_number;
        if (bad_first || bad_second) {
            e.messages.push_back("vesk.rc: value out of range for " + line.key + ", line ignored");
            return;
        }
        int value = k.takes == Takes::second ? b.value : a.value;
        if (value < k.low || value > k.high) {
            if (!k.judged_outside) {
                e.number_judged[i] = false;
                e.unjudged.push_back("vesk.rc: " + line.key + " ");
                return;
            }
            const int kept = value < k.low ? k.low : k.high;
            e.messages.push_back("vesk.rc: " + line.key + " " + std::to_string(value) + " out of range, set to " +
                                 std::to_string(kept));
            value = kept;
        }
        e.numbers[i][0] = value;
        if (k.takes == Takes::pair) e.numbers[i][1] = b.value;
        e.number_judged[i] = true;
        return;
    }
}

void read_text(Expected& e, const RcLine& line) {
    const bool path = line.key == "SyzygyPath";
    if (path && !line.separated) {
        // The reader drops the character after the name whatever it is ("SyzygyPath/tb"
        // sets "tb"): left unjudged.
        e.path_judged = false;
        e.unjudged.push_back("vesk.rc: SyzygyPath ");
        e.unjudged.push_back("vesk.rc: no value for SyzygyPath");
        return;
    }
    const size_t most = path ? PATH_MAX_CHARS : BOOK_MAX_CHARS;
    if (line.text.empty()) {
        e.messages.push_back("vesk.rc: no value for " + line.key + ", line ignored");
    } else if (line.text.size() > most) {
        e.messages.push_back("vesk.rc: " + line.key + " value longer than " + std::to_string(most) +
                             " characters, line ignored");
    } else if (path) {
        e.path = line.text;
        e.path_judged = true;
    } else {
        e.book = line.text;
    }
}

void read_table(Expected& e, const RcLine& line) {
    const int piece = rc_table_piece(line.table), phase = rc_table_phase(line.table);
    for (size_t k = 0; k < line.ranks.size(); k++)
        for (size_t f = 0; f < line.ranks[k].size(); f++) {
            const RcNumber n = rc_number(line.ranks[k][f]);
            const int sq = 56 - 8 * int(k) + int(f);
            if (n.is_number) {
                e.tables[piece][sq][phase] = n.value;
                e.given[piece][sq][phase] = true;
            } else {
                e.messages.push_back("vesk.rc: piece-square value " + rc_shown(line.ranks[k][f]) +
                                     " out of range, ignored");
            }
        }
}

Expected expected_of(const uint8_t* data, size_t size) {
    Expected e;
    std::memcpy(e.numbers, default_numbers, sizeof e.numbers);
    for (bool& judged : e.number_judged) judged = true;
    e.book = default_book;
    for (auto& square : e.tables)
        for (auto& phases : square) phases[0] = phases[1] = NOT_GIVEN;
    for (const RcLine& line : rc_lines(data, size)) {
        switch (line.kind) {
            case RcKind::key: read_numbers(e, line); break;
            case RcKind::text: read_text(e, line); break;
            case RcKind::table: read_table(e, line); break;
        }
    }
    e.messages.push_back("loaded parameters from vesk.rc");
    bool complete = true, holds_mark = false;
    for (int piece = PAWN; piece <= KING; piece++)
        for (int sq = 0; sq < 64; sq++)
            for (int phase = 0; phase < 2; phase++) {
                complete = complete && e.given[piece][sq][phase];
                holds_mark = holds_mark || (e.given[piece][sq][phase] && e.tables[piece][sq][phase] == NOT_GIVEN);
            }
    e.tables_complete = complete;
    if (!complete) {
        e.messages.push_back("file vesk.rc contains invalid PST");
    } else if (holds_mark) {
        // The reader takes a square written as its mark for one not given: left unjudged.
        e.tables_judged = false;
        e.unjudged.push_back("file vesk.rc contains invalid PST");
    }
    return e;
}

// The messages printed (without "info string ") or expected, those left unjudged taken out.
std::vector<std::string> judged_messages(const std::vector<std::string>& messages, const Expected& e) {
    std::vector<std::string> kept;
    for (const std::string& m : messages) {
        bool judged = true;
        for (const std::string& head : e.unjudged) judged = judged && !starts_with(m, head.c_str());
        if (judged) kept.push_back(m);
    }
    return kept;
}

void check_messages(const std::vector<std::string>& printed, const Expected& e) {
    const std::vector<std::string> got = judged_messages(printed, e), want = judged_messages(e.messages, e);
    for (size_t i = 0; i < got.size() || i < want.size(); i++) {
        const std::string g = i < got.size() ? got[i] : "(none)", w = i < want.size() ? want[i] : "(none)";
        if (g == w) continue;
        std::fprintf(stderr, "message %zu: printed \"%s\", the file gives \"%s\"\n", i + 1, g.c_str(), w.c_str());
        const bool set_to = g.find(", set to ") != std::string::npos || w.find(", set to ") != std::string::npos;
        FUZZ_CHECK(!set_to, "a \"set to\" message is not the one the file's line gives");
        FUZZ_CHECK(false, "the messages are not those the file's lines give");
    }
}

void check_values(const Expected& e) {
    for (int i = 0; i < KEYS; i++) {
        const NumberKey& k = number_keys[i];
        if (!e.number_judged[i]) continue;
        bool kept;
        if (k.setting != nullptr) {
            kept = k.setting() == e.numbers[i][0];
        } else {
            kept = param_block.*k.first == e.numbers[i][0] && pristine_params.*k.first == e.numbers[i][0];
            if (k.second != nullptr)
                kept = kept && param_block.*k.second == e.numbers[i][1] && pristine_params.*k.second == e.numbers[i][1];
        }
        if (!kept) std::fprintf(stderr, "%s: the file gives %d %d\n", k.key, e.numbers[i][0], e.numbers[i][1]);
        FUZZ_CHECK(kept, "a value is not the one the file's last usable line gives");
    }
    if (e.path_judged) FUZZ_CHECK(e.path == syzygy_path, "SyzygyPath is not the one the file gives");
    FUZZ_CHECK(e.book == book_file_name, "the book is not the one the file gives");

    for (int piece = PAWN; piece <= KING; piece++)
        for (int sq = 0; sq < 64; sq++)
            for (int phase = 0; phase < 2; phase++)
                FUZZ_CHECK(pristine_params.pst[piece][sq][phase] == e.tables[piece][sq][phase],
                           "a piece-square value read is not the one the file gives");
    if (!e.tables_judged) return;
    FUZZ_CHECK(derive_pst == (e.tables_complete ? 0 : 1),
               "the tables are derived though the file has them all, or not derived though it has not");
    if (e.tables_complete)
        for (int piece = PAWN; piece <= KING; piece++)
            FUZZ_CHECK(std::memcmp(param_block.pst[piece], pristine_params.pst[piece], sizeof param_block.pst[0]) == 0,
                       "a complete set of tables is not used as read");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    protocol_mode = PROTOCOL_UCI;  // the file's messages as a GUI gets them
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    default_block = param_block;
    default_variety = book_variety;
    default_depth = book_depth;
    std::memcpy(default_book, book_file_name, sizeof default_book);
    for (int i = 0; i < KEYS; i++) {
        const NumberKey& k = number_keys[i];
        default_numbers[i][0] = k.setting != nullptr ? k.setting() : default_block.*k.first;
        default_numbers[i][1] = k.second != nullptr ? default_block.*k.second : 0;
    }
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
    std::vector<std::string> messages;
    for (const std::string& line : lines_of(printed)) {
        FUZZ_CHECK(starts_with(line, "info string "), "the parameter file printed a line that is no protocol line");
        messages.push_back(line.substr(std::strlen("info string ")));
    }

    // What the file's lines give, and what they say of it.
    const Expected expected = expected_of(data, size);
    check_messages(messages, expected);
    check_values(expected);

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
    for (const NumberKey& k : number_keys) {
        if (k.first == nullptr) continue;
        if (names(text, k.key)) {
            any_key = true;
            continue;
        }
        FUZZ_CHECK(same_words(param_block, default_block, k.first) &&
                       (k.second == nullptr || same_words(param_block, default_block, k.second)),
                   "a parameter the file does not name changed");
    }
    for (const char* key : {"BookVariety", "BookDepth", "SyzygyProbeDepth5", "SyzygyProbeDepth6", "SyzygyPath",
                            "VeskBook", "PST_"})
        any_key = any_key || names(text, key);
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
