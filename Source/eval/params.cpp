#include "eval/params.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/types.h"
#include "eval/eval_tables.h"
#include "eval/evaluate.h"
#include "base/line_reader.h"
#include "base/output.h"
#include "base/read_file.h"

ParamBlock param_block;
ParamBlock pristine_params;

uint8_t derive_pst = 1;
int16_t book_variety = 30;
uint8_t book_depth = 24;
std::atomic<int16_t> syzygy_probe_depth5{DEFAULT_PROBE_DEPTH5};
std::atomic<int16_t> syzygy_probe_depth6{DEFAULT_PROBE_DEPTH6};
char syzygy_path[SYZYGY_PATH_SIZE] = "";
char book_file_name[BOOK_FILE_NAME_SIZE] = "vesk.opn";

void set_default_settings() {
    derive_pst = 1;
    book_variety = 30;
    book_depth = 24;
    syzygy_probe_depth5 = DEFAULT_PROBE_DEPTH5;
    syzygy_probe_depth6 = DEFAULT_PROBE_DEPTH6;
    syzygy_path[0] = 0;
    snprintf(book_file_name, sizeof book_file_name, "%s", "vesk.opn");
}

void set_default_params(ParamBlock& b) {
    memset(&b, 0, sizeof b);
    b.draw_score = 0;
    b.SEP_depth = 3;
    b.NMP_depth = 3;
    b.FP_depth = 3;
    b.LMP_depth = 4;
    b.LMR_depth = 3;
    b.LMP_count = 3;
    b.LMR_strength = 100;
    b.SEP_margin = 75;
    b.FP_margin = 150;

    b.pawn_value_op = 90, b.pawn_value_en = 110;
    b.knight_value_op = 380, b.knight_value_en = 360;
    b.bishop_value_op = 390, b.bishop_value_en = 370;
    b.rook_value_op = 530, b.rook_value_en = 650;
    b.queen_value_op = 1150, b.queen_value_en = 1190;
    b.bishop_pair_op = 30, b.bishop_pair_en = 50;
    b.ppawn_r2 = 7, b.ppawn_r3 = 7;
    b.ppawn_r4 = 18, b.ppawn_r5 = 38;
    b.ppawn_r6 = 78, b.ppawn_r7 = 138;
    b.pawn_candidate = 48;
    b.pawn_isolated_op = -8, b.pawn_isolated_en = -8;
    b.pawn_backward_op = -4, b.pawn_backward_en = -4;
    b.pawn_doubled_op = -5, b.pawn_doubled_en = -5;
    b.pawn_weak_op = -8, b.pawn_weak_en = -4;
    b.knight_mobility_op = 44, b.knight_mobility_en = 56;
    b.knight_outpost = 16, b.knight_outpost_en = 0;
    b.bishop_mobility_op = 40, b.bishop_mobility_en = 54;
    b.rook_mobility_op = 40, b.rook_mobility_en = 54;
    b.rook_open_file_op = 14, b.rook_open_file_en = 7;
    b.rook_half_open_file_op = 7, b.rook_half_open_file_en = 7;
    b.rook_rank7_op = 16, b.rook_rank7_en = 16;
    b.rook_trapped = -25;
    b.queen_mobility_op = 40, b.queen_mobility_en = 90;
    b.queen_rank7_op = 0, b.queen_rank7_en = 14;
    b.pawn_shield = 6, b.pawn_storm = -12;
    b.king_safety = 100;
    b.hung_op = -16, b.hung_en = -24;
    b.pinned_op = -16, b.pinned_en = -24;
    b.PST_P_op = 40, b.PST_P_en = 10;
    b.PST_N_op = 44, b.PST_N_en = 44;
    b.PST_B_op = 12, b.PST_B_en = 12;
    b.PST_R_op = 14, b.PST_R_en = 0;
    b.PST_Q_op = 12, b.PST_Q_en = 20;
    b.PST_K_op = 42, b.PST_K_en = 58;
    b.tune = 256;
}

void fill_pst_sq(ParamBlock& b) {
    // The tuning handles cover 64 consecutive words of the king's rows (a1 to h4, both phases).
    const int16_t* words = &b.pst[KING][0][0];
    for (int i = 0; i < 64; i++) b.pst_sq[i] = words[i];
}

void init_parameters(const char* file_name) {
    set_default_settings();
    set_default_params(param_block);
    if (file_name != nullptr) load_parameter_file(file_name, param_block);
    pristine_params = param_block;
    fill_pst_sq(param_block);
}

void install_param_block(const ParamBlock& block) {
    if (&block != &param_block) param_block = block;
    init_eval_tables();
    clear_eval_caches();
}

// ---- parameter file ----

namespace {

constexpr int LINE_CHARS = 254;  // characters kept of one line

// Decimal value of a word: optional sign and leading digits, 0 without digits. False when
// the digits do not fit a signed 16-bit word.
bool parse_word(const char* word, int& value) {
    const char* p = word;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int v = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); p++) {
        v = v * 10 + (*p - '0');
        if (v > 32768) return false;
    }
    if (negative) v = -v;
    if (v > 32767) return false;
    value = v;
    return true;
}

// Splits line in place at blanks into at most max_words words; the rest stay empty.
int split_in_place(char* line, const char** words, int max_words) {
    static const char empty[] = "";
    int count = 0;
    char* p = line;
    while (count < max_words) {
        while (*p == ' ') p++;
        if (!*p) break;
        words[count++] = p;
        while (*p && *p != ' ') p++;
        if (*p) *p++ = 0;
    }
    for (int i = count; i < max_words; i++) words[i] = empty;
    return count;
}

// Value token of a SyzygyPath/VeskBook line: the first run of characters that are neither
// blanks nor double quotes from start on. Empty when there is none.
void value_token(const char* start, const char*& token, int& length) {
    while (*start == ' ' || *start == '"') start++;
    const char* end = start;
    while (*end && *end != ' ' && *end != '"') end++;
    token = start;
    length = int(end - start);
}

void set_text_setting(const char* file_name, const char* key, const char* start, char* field, int size) {
    const char* token;
    int length;
    value_token(start, token, length);
    if (length == 0) {
        print_message("%s: no value for %s, line ignored", file_name, key);
        return;
    }
    if (length >= size) {
        print_message("%s: %s value longer than %d characters, line ignored", file_name, key, size - 1);
        return;
    }
    memcpy(field, token, size_t(length));
    field[length] = 0;
}

enum KeyKind { FIRST, PAIR, SECOND, PST_TABLE };

struct KeyRule {
    const char* key;
    KeyKind kind;
    int16_t ParamBlock::*first;
    int16_t ParamBlock::*second;
    int pst_type;
    int pst_phase;
};

#define RULE1(key, field) {key, FIRST, &ParamBlock::field, nullptr, 0, 0}
#define RULE2(key) {#key, PAIR, &ParamBlock::key##_op, &ParamBlock::key##_en, 0, 0}
#define RULE_PST(key, type, phase) {key, PST_TABLE, nullptr, nullptr, type, phase}

const KeyRule key_rules[] = {
    RULE1("NMP_depth", NMP_depth),
    RULE1("SEP_depth", SEP_depth),
    RULE1("SEP_margin", SEP_margin),
    RULE1("FP_depth", FP_depth),
    RULE1("FP_margin", FP_margin),
    RULE1("LMP_depth", LMP_depth),
    RULE1("LMP_count", LMP_count),
    RULE1("LMR_depth", LMR_depth),
    RULE1("LMR_strength", LMR_strength),
    RULE1("draw_score", draw_score),
    RULE2(pawn_value),
    RULE2(knight_value),
    RULE2(bishop_value),
    RULE2(rook_value),
    RULE2(queen_value),
    RULE2(bishop_pair),
    RULE2(knight_mobility),
    RULE2(bishop_mobility),
    RULE2(rook_mobility),
    RULE2(queen_mobility),
    RULE2(pawn_doubled),
    RULE2(pawn_backward),
    RULE2(pawn_isolated),
    RULE2(pawn_weak),
    RULE2(rook_open_file),
    RULE2(rook_half_open_file),
    RULE2(rook_rank7),
    RULE2(queen_rank7),
    RULE2(hung),
    RULE2(pinned),
    RULE1("passed_pawn_rank2", ppawn_r2),
    RULE1("passed_pawn_rank3", ppawn_r3),
    RULE1("passed_pawn_rank4", ppawn_r4),
    RULE1("passed_pawn_rank5", ppawn_r5),
    RULE1("passed_pawn_rank6", ppawn_r6),
    RULE1("passed_pawn_rank7", ppawn_r7),
    {"pawn_candidate", SECOND, &ParamBlock::pawn_candidate, nullptr, 0, 0},
    {"knight_outpost", PAIR, &ParamBlock::knight_outpost, &ParamBlock::knight_outpost_en, 0, 0},
    RULE1("rook_trapped", rook_trapped),
    RULE1("king_safety", king_safety),
    RULE1("pawn_shield", pawn_shield),
    RULE1("pawn_storm", pawn_storm),
    RULE1("tune", tune),
    RULE_PST("PST_pawn_op", 1, 0),
    RULE_PST("PST_pawn_en", 1, 1),
    RULE_PST("PST_knight_op", 2, 0),
    RULE_PST("PST_knight_en", 2, 1),
    RULE_PST("PST_bishop_op", 3, 0),
    RULE_PST("PST_bishop_en", 3, 1),
    RULE_PST("PST_rook_op", 4, 0),
    RULE_PST("PST_rook_en", 4, 1),
    RULE_PST("PST_queen_op", 5, 0),
    RULE_PST("PST_queen_en", 5, 1),
    RULE_PST("PST_king_op", 6, 0),
    RULE_PST("PST_king_en", 6, 1),
};

#undef RULE1
#undef RULE2
#undef RULE_PST

// The next 8 lines of the file, rank 8 first, files a to h; short lines leave squares as
// they were, words beyond the eighth are ignored.
void read_pst_block(ParamBlock& b, int type, int phase, LineReader& lines, const char* file_name) {
    char line[LINE_CHARS + 1];
    Line got;
    for (int k = 0; k < 8; k++) {
        if (read_line(lines, line, LINE_CHARS, got) != LineRead::line) return;
        const char* words[8];
        int n = split_in_place(line, words, 8);
        for (int f = 0; f < n; f++) {
            int value;
            if (parse_word(words[f], value))
                b.pst[type][56 - 8 * k + f][phase] = int16_t(value);
            else {
                char shown[LINE_CHARS + 1];
                print_message("%s: piece-square value %s out of range, ignored", file_name,
                              printable(words[f], shown, sizeof shown));
            }
        }
    }
}

// Clamps a setting whose out-of-range values would break the program, saying so.
int clamp_setting(const char* file_name, const char* key, int value, int low, int high) {
    int clamped = value < low ? low : value > high ? high : value;
    if (clamped != value) print_message("%s: %s %d out of range, set to %d", file_name, key, value, clamped);
    return clamped;
}

void handle_key_line(char* line, ParamBlock& b, LineReader& lines, const char* file_name) {
    const char* words[3];
    split_in_place(line, words, 3);
    const char* key = words[0];
    int values[2] = {0, 0};
    bool valid[2] = {parse_word(words[1], values[0]), parse_word(words[2], values[1])};
    // Only the values a key uses are checked: a bad one leaves the line without effect.
    auto usable = [&](bool first, bool second) {
        if ((first && !valid[0]) || (second && !valid[1])) {
            print_message("%s: value out of range for %s, line ignored", file_name, key);
            return false;
        }
        return true;
    };
    const int first = values[0], second = values[1];

    if (!strcmp(key, "BookVariety")) {
        // the book's random term divides by it
        if (usable(true, false)) book_variety = int16_t(clamp_setting(file_name, key, first, 1, 32767));
        return;
    }
    if (!strcmp(key, "BookDepth")) {
        if (usable(true, false)) book_depth = uint8_t(first & 0xFF);
        return;
    }
    if (!strcmp(key, "SyzygyProbeDepth5")) {
        if (usable(true, false))
            syzygy_probe_depth5 = int16_t(clamp_setting(file_name, key, first, PROBE_DEPTH_MIN, PROBE_DEPTH_MAX));
        return;
    }
    if (!strcmp(key, "SyzygyProbeDepth6")) {
        if (usable(true, false))
            syzygy_probe_depth6 = int16_t(clamp_setting(file_name, key, first, PROBE_DEPTH_MIN, PROBE_DEPTH_MAX));
        return;
    }
    for (const KeyRule& rule : key_rules) {
        if (strcmp(key, rule.key)) continue;
        switch (rule.kind) {
            case FIRST:
                if (!usable(true, false)) break;
                // a negative strength would take the square root of a negative number
                if (rule.first == &ParamBlock::LMR_strength)
                    b.*rule.first = int16_t(clamp_setting(file_name, key, first, 0, 32767));
                else
                    b.*rule.first = int16_t(first);
                break;
            case PAIR:
                if (!usable(true, true)) break;
                b.*rule.first = int16_t(first);
                b.*rule.second = int16_t(second);
                break;
            case SECOND:
                if (usable(false, true)) b.*rule.first = int16_t(second);
                break;
            case PST_TABLE:
                read_pst_block(b, rule.pst_type, rule.pst_phase, lines, file_name);
                break;
        }
        return;
    }
}

}  // namespace

int load_parameter_file(const char* file_name, ParamBlock& b) {
    // Read at start-up, before the first command: a named pipe would hang the start, and
    // the command input would give up the commands as parameters.
    ReadRefusal why;
    FILE* file = open_read(file_name, ReadKind::regular, why);
    if (!file) {
        // No file is the usual case and says nothing; anything else in its place is a mistake.
        if (why.error == 0) report_read_refusal(file_name, why);
        return 0;
    }
    for (int type = 0; type < 7; type++)
        for (int sq = 0; sq < 64; sq++) b.pst[type][sq][0] = b.pst[type][sq][1] = PST_MISSING;

    static LineReader lines;
    start_line_reader(lines, file);
    char line[LINE_CHARS + 1];
    Line got;
    // The rest of a longer line is passed over, never read as a line of its own.
    while (read_line(lines, line, LINE_CHARS, got) == LineRead::line) {
        if (line[0] == 0 || line[0] == '#') continue;
        for (char* p = line; *p; p++)
            if (*p == ',' || *p == '=') *p = ' ';
        if (const char* at = strstr(line, "SyzygyPath")) {
            const char* after = at + strlen("SyzygyPath");
            // the value starts after the key and the one separator that follows it
            set_text_setting(file_name, "SyzygyPath", *after ? after + 1 : after, syzygy_path, SYZYGY_PATH_SIZE);
        } else if (const char* at2 = strstr(line, "VeskBook")) {
            set_text_setting(file_name, "VeskBook", at2 + strlen("VeskBook"), book_file_name, BOOK_FILE_NAME_SIZE);
        } else {
            handle_key_line(line, b, lines, file_name);
        }
    }
    fclose(file);
    // A GUI reads only protocol lines; the console keeps the text and its empty line.
    if (protocol_mode.load(std::memory_order_relaxed) == PROTOCOL_UCI)
        print_message("loaded parameters from %s", file_name);
    else
        print_format("loaded parameters from %s\n", file_name);

    for (int type = 1; type <= 6; type++)
        for (int sq = 0; sq < 64; sq++)
            if (b.pst[type][sq][0] == PST_MISSING || b.pst[type][sq][1] == PST_MISSING) {
                print_message("file %s contains invalid PST", file_name);
                return 0;
            }
    derive_pst = 0;
    return 1;
}
