// A person at the console: the engine started with "-c", driven a line at a time.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "blackbox_helpers.h"

class ConsoleTest : public testing::Test {
protected:
    EngineProcess engine{std::vector<std::string>{"-c"}};
    Referee referee;

    void SetUp() override {
        std::string fen;
        ASSERT_TRUE(read_board(fen)) << "no board at start";
        EXPECT_EQ(fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    }

    // Lines until one that pred accepts (included); false at time-out.
    bool read_until(const std::function<bool(const std::string&)>& pred, std::vector<std::string>& seen,
                    double timeout = LONG_WAIT) {
        std::string line;
        double end = now_seconds() + timeout;
        while (now_seconds() < end) {
            if (!engine.read_line(line, end - now_seconds())) return false;
            seen.push_back(line);
            if (pred(line)) return true;
        }
        return false;
    }

    // Reads up to the end of a board display ("white" or "black"); fen is its first line.
    bool read_board(std::string& fen, std::vector<std::string>* lines = nullptr) {
        std::vector<std::string> seen;
        bool ok = read_until([](const std::string& l) { return l == "white" || l == "black"; }, seen);
        // The empty line that ends the previous display belongs to it.
        size_t first = 0;
        while (first < seen.size() && seen[first].empty()) first++;
        if (lines) lines->insert(lines->end(), seen.begin() + long(first), seen.end());
        if (!ok || seen.size() < 10) return false;
        fen = seen[seen.size() - 10];
        return true;
    }

    // Sends a command that shows the board and returns the FEN of the board shown.
    std::string board_after(const std::string& command, std::vector<std::string>* lines = nullptr) {
        engine.send(command);
        std::string fen;
        EXPECT_TRUE(read_board(fen, lines)) << "no board after " << command;
        return fen;
    }

    // Sends a command and returns the first line starting with prefix ("" at time-out).
    std::string answer(const std::string& command, const std::string& prefix,
                       std::vector<std::string>* seen = nullptr, double timeout = LONG_WAIT) {
        engine.send(command);
        std::string line;
        if (!engine.wait_for(prefix, line, timeout, seen)) return "";
        return line;
    }

    // The game position now, through "bd".
    std::string current_fen() { return board_after("bd"); }

    void write_file(const std::string& name, const std::string& bytes) { engine.write_file(name, bytes); }

    // The move of a console report line ("move= e2e4, ..."), in UCI form (e7e8=Q -> e7e8q).
    static std::string reported_move(const std::string& line) {
        std::string move = line.substr(6, line.find(',') - 6);
        size_t eq = move.find('=');
        if (eq != std::string::npos) move = move.substr(0, eq) + char(std::tolower(move[eq + 1]));
        return move;
    }

    void quit() {
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(LONG_WAIT), 0);
    }
};

inline std::string fen_of_game_record() {
    char fen[128];
    position_to_fen(game_record()->pos, fen);
    return fen;
}
