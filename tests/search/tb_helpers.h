// Shared pieces of the tablebase tests: the test tables, positions from FEN, and the outside
// oracle (Debian's `fathom` program, which answers from the same tables).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "board/notation.h"
#include "board/position.h"
#include "board/thread_data.h"
#include "search/tablebase.h"
#include "test_setup.h"

inline std::string syzygy_dir() { return testdata_path("syzygy"); }

// Initialises the kit; returns what it printed on standard output.
inline std::string init_tables_captured(const std::string& path) {
    testing::internal::CaptureStdout();
    init_tablebases(path.c_str());
    return testing::internal::GetCapturedStdout();
}

inline void load_test_tables() {
    static std::string loaded;
    if (loaded == syzygy_dir() && tb_largest == 4) return;
    std::string out = init_tables_captured(syzygy_dir());
    ASSERT_EQ(out, "info string found 35 tablebases\n");
    loaded = syzygy_dir();
}

// A position record standing alone (no thread record) from FEN; the FEN's halfmove field,
// when given, becomes the fifty-move counter.
inline Position position_from(const char* fen) {
    Position pos{};
    clear_position(pos);
    EXPECT_TRUE(set_position_from_fen(pos, fen)) << fen;
    std::istringstream fields(fen);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; i++)
        if (i == 4) pos.rule50 = uint8_t(std::stoi(field));
    return pos;
}

inline std::string move_name(Move m) {
    char text[MOVE_TEXT_SIZE];
    return move_to_text(m, text);
}

// What the oracle says about a position: its class (0 loss .. 4 win; a cursed win or blessed
// loss counts its moves as drawing) and the moves of each outcome.
struct OracleAnswer {
    bool answered = false;
    int wdl_class = -1;
    std::vector<Move> winning, drawing, losing;
    Move first_pv_move = MOVE_NONE;
};

constexpr const char* ORACLE_PROGRAM = "/usr/games/fathom";

inline bool oracle_available() { return access(ORACLE_PROGRAM, X_OK) == 0; }

// SAN words of the oracle into moves of the game record's position.
inline std::vector<Move> oracle_moves(const std::string& list) {
    std::vector<Move> moves;
    size_t i = 0;
    while (i < list.size()) {
        size_t end = list.find(", ", i);
        std::string word = list.substr(i, end == std::string::npos ? std::string::npos : end - i);
        // The oracle names both squares where one would do ("Nb1c3"): read those as "b1c3".
        if (word.size() == 5 && std::strchr("KQRBN", word[0]) && word[1] >= 'a' && word[1] <= 'h' &&
            word[2] >= '1' && word[2] <= '8')
            word = word.substr(1);
        Move m = MOVE_NONE;
        EXPECT_EQ(parse_move(word.c_str(), m), 1) << "oracle move " << word;
        moves.push_back(m);
        if (end == std::string::npos) break;
        i = end + 2;
    }
    return moves;
}

inline std::string tag_value(const std::string& text, const std::string& tag) {
    size_t at = text.find("[" + tag + " \"");
    if (at == std::string::npos) return "";
    at += tag.size() + 3;
    return text.substr(at, text.find('"', at) - at);
}

// Runs the oracle on fen (which carries its fifty-move counter in the halfmove field).
inline OracleAnswer ask_oracle(const char* fen) {
    OracleAnswer answer;
    std::string command = std::string(ORACLE_PROGRAM) + " --path=" + syzygy_dir() + " \"" + fen + "\" 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return answer;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);

    static const char* const classes[5] = {"Loss", "BlessedLoss", "Draw", "CursedWin", "Win"};
    std::string wdl = tag_value(text, "WDL");
    for (int c = 0; c < 5; c++)
        if (wdl == classes[c]) answer.wdl_class = c;
    if (answer.wdl_class < 0) return answer;

    ThreadData& game = *game_record();
    EXPECT_TRUE(set_position_from_fen(game.pos, fen));
    answer.winning = oracle_moves(tag_value(text, "WinningMoves"));
    answer.drawing = oracle_moves(tag_value(text, "DrawingMoves"));
    answer.losing = oracle_moves(tag_value(text, "LosingMoves"));
    // The line after the tags: "1. Qe4 Kb3 ..." or "1... Kc4 ...".
    size_t line = text.find("\n1.");
    if (line != std::string::npos) {
        size_t start = text.find_first_not_of(". ", line + 2);
        std::string word = text.substr(start, text.find(' ', start) - start);
        Move m = MOVE_NONE;
        if (parse_move(word.c_str(), m) == 1) answer.first_pv_move = m;
    }
    answer.answered = true;
    return answer;
}

inline bool contains(const std::vector<Move>& moves, Move m) {
    for (Move x : moves)
        if (x == m) return true;
    return false;
}
