// An EPD file of any text, read by the runner ("-anepd" with searches of depth 1, or 0 for
// a file of many positions so that an input stays quick) and by the console's "tune"
// (depth 0): the run's report counts exactly the records that set up as positions, each
// line it skips (too long, or no position) gets its message, every move it prints is legal
// in its record, and its count of solved records is the one worked out here from those
// moves and the records' own "bm" words (the operations read by the EPD format, the
// position by the FEN format (fen_fields.h), the words judged by move_words.h); the tuner
// either refuses the file with one line and changes nothing, or tunes and puts the
// parameter back, the parameter block unchanged byte for byte.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/output.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "eval/params.h"
#include "eval/tunable.h"
#include "fen_fields.h"
#include "fuzz_files.h"
#include "move_words.h"
#include "position_text.h"
#include "search/engine_init.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "tools/epd_suite.h"
#include "tools/tune.h"

using namespace fuzz;

namespace {

constexpr int SEARCHED_POSITIONS = 12;  // more, and the run scores them statically
constexpr int CHECK_SLOT = 2;           // a thread record of the target's own, to read records on

struct Expected {
    int too_long = 0;   // lines past EPD_LINE_LENGTH
    int records = 0;    // lines read as records: not a comment, not too short
    int positions = 0;  // records that set up
    std::vector<std::string> set_up;  // those records, in order
};

Expected expected_counts(const uint8_t* data, size_t size) {
    Expected e;
    for (const std::string& line : file_lines(data, size)) {
        if (line.size() > size_t(EPD_LINE_LENGTH)) {
            e.too_long++;
            continue;
        }
        if (line.size() <= 8 || line[0] == ' ' || line[0] == '#' || line[0] == ';') continue;
        e.records++;
        Position check{};
        if (set_position_from_fen(check, line.c_str(), false)) {
            e.positions++;
            e.set_up.push_back(line);
        }
    }
    return e;
}

int count_lines(const std::vector<std::string>& lines, const char* text) {
    int n = 0;
    for (const std::string& line : lines) n += line == text;
    return n;
}

// ---- what a record's "bm" operation names, read by the EPD format ----

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What the "bm" operation of a record names in its position. After the four FEN fields (and
// the two counters some files keep there) come operations, each an opcode and its operands
// up to ';' or the line's end; a string in quotes may hold anything. clear is false where
// the text leaves room for doubt about which words are the operation's: "bm" standing
// anywhere but as the opcode of one operation set off by spaces, or a quote among its
// operands.
struct BestMoves {
    bool clear = true;
    std::vector<Move> named;  // the moves its words name, each naming one
    bool unjudged = false;    // a word of no form move_words.h judges, or too long to be read
};

// A longer word is not judged: a reader may pass it over, and 15 characters hold any move
// with its marks.
constexpr size_t LONGEST_MOVE_WORD = 15;

BestMoves best_moves_of(Position& pos, const std::string& whole) {
    const std::string line(whole.c_str());
    BestMoves b;
    // The end of the FEN fields and of counters after them.
    size_t at = 0;
    auto skip_field = [&] {
        while (at < line.size() && is_blank(line[at])) at++;
        while (at < line.size() && !is_blank(line[at])) at++;
    };
    for (int field = 0; field < 4; field++) skip_field();
    for (int counter = 0; counter < 2; counter++) {
        size_t start = at;
        while (start < line.size() && is_blank(line[start])) start++;
        size_t end = start;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) end++;
        if (end == start || (end < line.size() && !is_blank(line[end]) && line[end] != ';')) break;
        at = end;
    }
    // Where the opcodes stand: the first word of each operation, outside quotes.
    std::vector<size_t> opcodes;
    bool quoted = false, opening = true;
    for (size_t i = at; i < line.size(); i++) {
        const char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted || c == '"') {
            opening = false;
        } else if (c == ';') {
            opening = true;
        } else if (!is_blank(c) && opening) {
            opcodes.push_back(i);
            opening = false;
        }
    }
    // Every "bm" of the line that could be taken for the opcode.
    auto parts = [](char c) { return c == 0 || is_blank(c) || c == ';' || c == '"'; };
    std::vector<size_t> bm;
    for (size_t i = 0; i + 1 < line.size(); i++)
        if (line.compare(i, 2, "bm") == 0 && (i == 0 || parts(line[i - 1])) && (i + 2 == line.size() || parts(line[i + 2])))
            bm.push_back(i);
    if (bm.empty()) return b;
    const size_t p = bm[0];
    bool is_opcode = false;
    for (size_t o : opcodes) is_opcode |= o == p;
    size_t end = line.find(';', p);
    if (end == std::string::npos) end = line.size();
    const std::string operands = p + 3 <= end ? line.substr(p + 3, end - p - 3) : "";
    if (bm.size() > 1 || !is_opcode || p == 0 || line[p - 1] != ' ' || p + 2 >= line.size() || line[p + 2] != ' ' ||
        operands.find('"') != std::string::npos) {
        b.clear = false;
        return b;
    }
    std::string words = operands;
    for (char& c : words)
        if (c == '\t') c = ' ';
    for (const std::string& word : words_of(words)) {
        if (word.size() > LONGEST_MOVE_WORD) {
            b.unjudged = true;
            continue;
        }
        const WordReading reading = read_move_word(pos, word, true);
        if (!reading.judged) b.unjudged = true;
        else if (reading.moves.size() == 1) b.named.push_back(reading.moves[0]);
    }
    return b;
}

// A record's text as the run shows it: up to a NUL byte, control bytes as '?'.
std::string shown(const std::string& line) {
    std::string text(line.c_str());
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text;
}

// The solved records of a run, from the move it printed for each record set up: at least
// those certainly solved, at most those not certainly unsolved. A record is solved when
// the move found is one that its "bm" operation names; a run of depth 0 finds none.
struct Solved {
    int least = 0, most = 0;
};

Solved solved_records(const Expected& e, const std::vector<std::string>& lines, bool searched) {
    ThreadData& check = *thread_record(CHECK_SLOT);
    Solved solved;
    size_t record = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        int number = 0;
        if (std::sscanf(lines[i].c_str(), "pos= %d", &number) != 1) continue;
        FUZZ_CHECK(record < e.set_up.size() && number == int(record) + 1, "the run numbered its positions otherwise");
        const std::string& text = e.set_up[record++];
        FUZZ_CHECK(i + 1 < lines.size() && lines[i + 1] == shown(text), "the run showed another record than it set up");
        size_t m = i + 2;
        while (m < lines.size() && !starts_with(lines[m], "move= ")) m++;
        FUZZ_CHECK(m < lines.size(), "a record's search printed no move");
        std::string word = lines[m].substr(6);
        word = word.substr(0, word.find(','));
        FUZZ_CHECK(set_position_from_fen(check.pos, text.c_str(), false), "a record set up by the run is refused");
        check_read_as_text(check.pos, text);
        if (!searched) {
            FUZZ_CHECK(word == "null", "a run of depth 0 printed a move");
            continue;
        }
        Move found = MOVE_NONE;
        if (word != "null") {
            found = legal_move_named(check.pos, word, false);
            if (found == MOVE_NONE) found = legal_move_named(check.pos, word, true);
        }
        FUZZ_CHECK(word == "null" || found != MOVE_NONE, "the run printed a move that is not legal in its record");
        const BestMoves b = best_moves_of(check.pos, text);
        bool named = false;
        for (Move n : b.named) named |= n == found;
        if (b.clear && named) {
            solved.least++;
            solved.most++;
        } else if (!b.clear || b.unjudged) {
            solved.most++;
        } else if (found == MOVE_NONE && b.named.empty()) {
            // No move found (no legal move) and none named: the two "none"s match.
            solved.least++;
            solved.most++;
        }
    }
    FUZZ_CHECK(record == e.set_up.size(), "the run did not show every record it set up");
    return solved;
}

void check_run(const Expected& e) {
    std::snprintf(epd_file_name, sizeof epd_file_name, "%s", "suite.epd");
    depth_limit = e.positions <= SEARCHED_POSITIONS ? 1 : 0;
    // Each record shown with its move, no analysis lines.
    print_threshold = 1000;
    std::string printed;
    {
        Captured out;
        run_epd_suite(0);
        printed = out.text();
    }
    const std::vector<std::string> lines = lines_of(printed);
    int correct = -1, positions = -1, xcnt = -1;
    for (const std::string& line : lines) {
        std::sscanf(line.c_str(), "%d / %d correct best moves", &correct, &positions);
        std::sscanf(line.c_str(), "xcnt= %d", &xcnt);
    }
    FUZZ_CHECK(positions == e.positions, "the run counted other positions than the file's records hold");
    FUZZ_CHECK(correct >= 0 && correct <= positions, "more best moves found than positions");
    const Solved solved = solved_records(e, lines, depth_limit > 0);
    FUZZ_CHECK(correct >= solved.least && correct <= solved.most,
               "the solved count differs from the records whose bm names the move found");
    FUZZ_CHECK(xcnt >= 0 && xcnt <= positions, "more error terms than positions");
    FUZZ_CHECK(count_lines(lines, "EPD line longer than 1023 characters skipped") == e.too_long,
               "an overlong line was not reported once");
    // A record that is no position says so; one that sets up with rights it cannot have
    // does too.
    const int bad = count_lines(lines, "Illegal EPD record");
    FUZZ_CHECK(bad >= e.records - e.positions && bad <= e.records, "a record skipped without its message");
}

void check_tune() {
    // What stays as it is after a refusal.
    std::snprintf(epd_file_name, sizeof epd_file_name, "%s", "other.epd");
    depth_limit = 3;
    print_threshold = 1;
    const ParamBlock before = param_block;
    std::string printed;
    {
        Captured out;
        tune_one_parameter("pawn_value_en");
        printed = out.text();
    }
    const std::vector<std::string> lines = lines_of(printed);
    FUZZ_CHECK(std::memcmp(&before, &param_block, sizeof before) == 0, "tune left the parameters changed");
    if (!lines.empty() && starts_with(lines[0], "cannot read tune.epd: ")) {
        FUZZ_CHECK(lines.size() == 1, "a refused tune.epd said more than one line");
        FUZZ_CHECK(std::strcmp(epd_file_name, "other.epd") == 0 && depth_limit == 3 && print_threshold == 1,
                   "a refused tune.epd changed the settings");
        return;
    }
    FUZZ_CHECK(!lines.empty() && lines[lines.size() - 1] == "" && lines[lines.size() - 2] == "done!",
               "tune did not end with done");
    FUZZ_CHECK(std::strcmp(epd_file_name, "tune.epd") == 0 && depth_limit == 0, "tune did not keep its file and depth");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_enabled = 0;
    FUZZ_CHECK(init_engine(nullptr) == 0, "no game record");
    FUZZ_CHECK(alloc_thread_data(1) == 0, "no search record");
    FUZZ_CHECK(alloc_thread_data(CHECK_SLOT) == 0, "no thread record to read records on");
    hash_size_mb = 1;
    FUZZ_CHECK(alloc_hash_table() == 0, "no hash table");
    fixed_time = NO_TIME_LIMIT;  // the depth ends every search
    protocol_mode = PROTOCOL_CONSOLE;
    if (params_registered <= 0) register_parameters();
    make_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder in;
    write_file("suite.epd", data, size);
    write_file("tune.epd", data, size);
    check_run(expected_counts(data, size));
    check_tune();
    return 0;
}
