// The parameter file reader: keys, piece-square blocks, line handling and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/output.h"
#include "eval_helpers.h"
#include "work_dir.h"

namespace {

// Fixture for the parameter reader: SetUp resets the global settings and fills block with defaults
// before every test, and TearDown calls init_evaluation with a null path afterwards, because
// several tests change globals such as param_block, protocol_mode and the book and Syzygy
// settings.
class ParameterFile : public ::testing::Test {
  protected:
    WorkDir dir;
    ParamBlock block;

    void SetUp() override {
        set_default_settings();
        set_default_params(block);
    }
    void TearDown() override { init_evaluation(nullptr); }

    // The file is opened in binary mode so that "\r\n" line ends and embedded '\0' bytes reach the
    // disk exactly as the test wrote them.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }

    // Loads the text as a parameter file; returns the result, output in out.
    int load(const std::string& text, std::string* out = nullptr, const char* name = "vesk.rc") {
        // The reader returns 1 only when all twelve piece-square blocks were read complete, and 0
        // otherwise, including when the file is missing.
        std::string path = write(name, text);
        ::testing::internal::CaptureStdout();
        int result = load_parameter_file(path.c_str(), block);
        // The output is captured even when out is null, so the reader's messages never reach the
        // test log.
        std::string printed = ::testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return result;
    }
};

// Twelve piece-square blocks, every value distinct: type t, phase h, square s -> t*1000+h*100+s.
std::string full_pst_text(const char* line_end = "\n") {
    static const char* const keys[12] = {"PST_pawn_op",   "PST_pawn_en",   "PST_knight_op", "PST_knight_en",
                                         "PST_bishop_op", "PST_bishop_en", "PST_rook_op",   "PST_rook_en",
                                         "PST_queen_op",  "PST_queen_en",  "PST_king_op",   "PST_king_en"};
    std::string text;
    for (int i = 0; i < 12; i++) {
        text += std::string(keys[i]) + line_end;
        for (int k = 0; k < 8; k++) {
            for (int f = 0; f < 8; f++) {
                // Ranks are written from the top down: k = 0 gives squares 56..63 and k = 7 gives
                // squares 0..7, so each block reads like a board.
                int sq = 56 - 8 * k + f;
                // The value is -(type)*100 - phase*70 + sq, with type = i/2 + 1 and phase = i%2.
                // For example, i = 3 (knight ending) on square 10 gives -200 - 70 + 10 = -260. No
                // space follows the eighth value.
                text += std::to_string(-(i / 2 + 1) * 100 - (i % 2) * 70 + sq) + (f < 7 ? " " : "");
            }
            text += line_end;
        }
    }
    return text;
}

// Gives the same formula by type (1..6), phase and square. For example, expected_pst(2, 1, 63) =
// -200 - 70 + 63 = -207.
int expected_pst(int type, int phase, int sq) { return -type * 100 - phase * 70 + sq; }

TEST_F(ParameterFile, MissingFileChangesNothing) {
    ParamBlock before = block;
    ::testing::internal::CaptureStdout();
    // A file that does not exist returns 0, prints nothing, leaves block byte for byte as it was,
    // and leaves derive_pst at 1.
    EXPECT_EQ(load_parameter_file(dir.file("none.rc").c_str(), block), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(memcmp(&before, &block, sizeof block), 0);
    EXPECT_EQ(derive_pst, 1);
}

TEST_F(ParameterFile, OneValueChangesExactlyThatValue) {
    ParamBlock before = block;
    std::string out;
    EXPECT_EQ(load("pawn_value 95 115\n", &out), 0);
    // A GUI gets protocol lines only.
    EXPECT_EQ(out, "info string loaded parameters from " + dir.file("vesk.rc") + "\ninfo string file " + dir.file("vesk.rc") + " contains invalid PST\n");
    EXPECT_EQ(block.pawn_value_op, 95);
    EXPECT_EQ(block.pawn_value_en, 115);
    before.pawn_value_op = 95;
    before.pawn_value_en = 115;
    // everything else as before, except the piece-square words the file left unset
    memcpy(before.pst, block.pst, sizeof before.pst);
    EXPECT_EQ(memcmp(&before, &block, sizeof block), 0);
    EXPECT_EQ(block.pst[PAWN][12][0], PST_MISSING);
    EXPECT_EQ(derive_pst, 1);
}

TEST_F(ParameterFile, ConsoleKeepsThePlainMessages) {
    std::string out;
    // protocol_mode 0 prints the messages without the "info string" prefix, with a blank line
    // after the first. The mode is set back to 2 before the assertion, so later tests see it even
    // if the check fails.
    protocol_mode = 0;
    EXPECT_EQ(load("pawn_value 95 115\n", &out), 0);
    protocol_mode = 2;
    EXPECT_EQ(out, "loaded parameters from " + dir.file("vesk.rc") + "\n\nfile " + dir.file("vesk.rc") + " contains invalid PST\n");
}

TEST_F(ParameterFile, IncompleteTablesAreDerivedAtStartUp) {
    std::string path = write("vesk.rc", "pawn_value 95 115\n");
    ::testing::internal::CaptureStdout();
    // init_parameters keeps an unchanged copy in pristine_params. init_eval_tables then derives
    // the missing squares in param_block only, so e4 gets 10 there while the pristine copy still
    // holds PST_MISSING.
    init_parameters(path.c_str());
    ::testing::internal::GetCapturedStdout();
    init_eval_tables();
    EXPECT_EQ(param_block.pawn_value_op, 95);
    EXPECT_EQ(param_block.pst[PAWN][28][0], 10);  // e4, derived
    EXPECT_EQ(pristine_params.pst[PAWN][28][0], PST_MISSING);
}

TEST_F(ParameterFile, TwelveTablesInstallVerbatim) {
    std::string out;
    EXPECT_EQ(load("# a complete set\n" + full_pst_text(), &out), 1);
    EXPECT_EQ(out, "info string loaded parameters from " + dir.file("vesk.rc") + "\n");
    // A complete set turns derive_pst off, and the table builder below must leave the loaded
    // knight values as they are.
    EXPECT_EQ(derive_pst, 0);
    for (int type = 1; type <= 6; type++)
        for (int phase = 0; phase < 2; phase++)
            for (int sq = 0; sq < 64; sq++)
                ASSERT_EQ(block.pst[type][sq][phase], expected_pst(type, phase, sq)) << type << phase << sq;
    // not derived over by the table builder
    param_block = block;
    init_eval_tables();
    EXPECT_EQ(param_block.pst[KNIGHT][0][0], expected_pst(KNIGHT, 0, 0));
}

TEST_F(ParameterFile, ShortPieceSquareBlockIsInvalid) {
    std::string text = full_pst_text();
    // drop the last line of the king's ending block
    text.erase(text.rfind('\n', text.size() - 2) + 1);
    std::string out;
    EXPECT_EQ(load(text, &out, "test1.rc"), 0);
    EXPECT_NE(out.find("file " + dir.file("test1.rc") + " contains invalid PST"), std::string::npos) << out;
    EXPECT_EQ(derive_pst, 1);
    // Ranks read before the block ran short are kept: a2 (square 8) still has its file value.
    EXPECT_EQ(block.pst[KING][7][1], PST_MISSING);  // h1, the dropped rank
    EXPECT_EQ(block.pst[KING][8][1], expected_pst(KING, 1, 8));
}

struct KeyCase {
    const char* text;
    // This member pointer selects which int16_t field of ParamBlock each case checks.
    int16_t ParamBlock::*field;
    int value;
};

TEST_F(ParameterFile, KeyLines) {
    // These cases show several rules. With only one number, the second field of a key gets 0.
    // pawn_candidate takes its second number. '=' and ',' separate words, but tabs do not. A later
    // line overrides an earlier one. Leading digits are read and the rest is ignored. An unmatched
    // key leaves the default, 90 for pawn_value_op.
    const KeyCase cases[] = {
        {"pawn_candidate 48\n", &ParamBlock::pawn_candidate, 0},
        {"pawn_candidate 0 48\n", &ParamBlock::pawn_candidate, 48},
        {"pawn_value 95\n", &ParamBlock::pawn_value_op, 95},
        {"pawn_value 95\n", &ParamBlock::pawn_value_en, 0},
        {"LMR_strength=120\n", &ParamBlock::LMR_strength, 120},
        {"LMR_strength 120\n", &ParamBlock::LMR_strength, 120},
        {"rook_value=500,640\n", &ParamBlock::rook_value_en, 640},
        {"draw_score 5\ndraw_score -7\n", &ParamBlock::draw_score, -7},
        {"passed_pawn_rank5 40\n", &ParamBlock::ppawn_r5, 40},
        {"knight_outpost 20 3\n", &ParamBlock::knight_outpost_en, 3},
        {"king_safety 80 1\n", &ParamBlock::king_safety, 80},
        {"tune 300\n", &ParamBlock::tune, 300},
        {"hung -20 -30\n", &ParamBlock::hung_en, -30},
        {"Pawn_value 1 1\n", &ParamBlock::pawn_value_op, 90},  // keys are case-sensitive
        {"pawn_value\t95 5\n", &ParamBlock::pawn_value_op, 90},  // tabs do not separate
        {"draw_score 12abc\n", &ParamBlock::draw_score, 12},
        {"draw_score abc\n", &ParamBlock::draw_score, 0},
    };
    for (const KeyCase& c : cases) {
        // Each case starts from defaults, so no value from an earlier case carries over.
        set_default_params(block);
        std::string out;
        load(c.text, &out);
        EXPECT_EQ(block.*c.field, c.value) << c.text;
    }
}

TEST_F(ParameterFile, SettingsOutsideTheBlock) {
    load("BookVariety 44\nBookDepth 300\nSyzygyProbeDepth5 7\nSyzygyProbeDepth6 9\n", nullptr, "test1.rc");
    EXPECT_EQ(book_variety, 44);
    // BookDepth keeps only the low byte of its value: 300 & 0xFF = 44.
    EXPECT_EQ(book_depth, 300 & 0xFF);
    EXPECT_EQ(syzygy_probe_depth5.load(), 7);
    EXPECT_EQ(syzygy_probe_depth6.load(), 9);
}

TEST_F(ParameterFile, PathAndBookValues) {
    // Quotes are stripped, but the value still ends at the first space, so "/tables/a b" stores
    // "/tables/a". Colons are kept.
    load("SyzygyPath \"/tables/a b\"\nVeskBook=my.opn\n");
    EXPECT_STREQ(syzygy_path, "/tables/a");
    EXPECT_STREQ(book_file_name, "my.opn");
    load("SyzygyPath=/t1:/t2\nVeskBook \"other.opn\"\n");
    EXPECT_STREQ(syzygy_path, "/t1:/t2");
    EXPECT_STREQ(book_file_name, "other.opn");
}

TEST_F(ParameterFile, WindowsLineEndsReadTheSame) {
    // With CRLF line ends the complete set still returns 1, and no '\r' stays on the path "/tb".
    std::string text = full_pst_text("\r\n") + "pawn_value 95 115\r\nSyzygyPath /tb\r\n";
    EXPECT_EQ(load(text), 1);
    EXPECT_EQ(block.pawn_value_en, 115);
    EXPECT_EQ(block.pst[QUEEN][63][1], expected_pst(QUEEN, 1, 63));
    EXPECT_STREQ(syzygy_path, "/tb");
}

TEST_F(ParameterFile, LastLineWithoutNewlineKeepsItsDigits) {
    load("pawn_value 95 115\ndraw_score 25");
    EXPECT_EQ(block.draw_score, 25);
}

TEST_F(ParameterFile, EmptyLinesAreSkipped) {
    std::string text("\n\n\r\n");
    // The '\0' ends the line as C text, so the line is skipped as empty.
    text += std::string(1, '\0') + "\n";  // a line that reads as empty text
    text += "draw_score 3\n\n";
    load(text);
    EXPECT_EQ(block.draw_score, 3);
}

TEST_F(ParameterFile, OverlongLineIsDiscardedWhole) {
    // The comment line is 267 characters long. Its tail past 254 characters is not read as a line
    // of its own, so draw_score keeps 0. Likewise, queen_value at the end of the 332-character
    // second line is not applied (queen_value_op keeps its default 1150). The next line is still
    // read normally.
    std::string comment = std::string(1, '#') + std::string(253, 'x') + "draw_score 77";  // tail past 254 characters
    std::string long_value = "pawn_value 95 115" + std::string(300, ' ') + "queen_value 1 1";
    load(comment + "\n" + long_value + "\nbishop_pair 1 2\n");
    EXPECT_EQ(block.draw_score, 0);
    EXPECT_EQ(block.pawn_value_op, 95);
    EXPECT_EQ(block.queen_value_op, 1150);
    EXPECT_EQ(block.bishop_pair_en, 2);
}

TEST_F(ParameterFile, EmptyOrOverlongTextValuesAreIgnored) {
    snprintf(syzygy_path, sizeof syzygy_path, "/keep");
    std::string out;
    // Empty values, whether missing, quoted empty or after '=', keep the old path and book name,
    // and report "no value for".
    load("SyzygyPath\nVeskBook\nVeskBook \"\"\nSyzygyPath=\n", &out);
    EXPECT_STREQ(syzygy_path, "/keep");
    EXPECT_STREQ(book_file_name, "vesk.opn");
    EXPECT_NE(out.find("no value for SyzygyPath"), std::string::npos);
    load("SyzygyPath /" + std::string(127, 'p') + "\nVeskBook " + std::string(140, 'b') + "\n", &out);
    EXPECT_STREQ(syzygy_path, "/keep");
    EXPECT_STREQ(book_file_name, "vesk.opn");
    EXPECT_NE(out.find("longer than 127"), std::string::npos);
    load("SyzygyPath /" + std::string(126, 'p') + "\n");
    EXPECT_EQ(strlen(syzygy_path), 127u);
}

struct ClampCase {
    const char* text;
    int book_variety, probe5, probe6, lmr_strength;
};

TEST_F(ParameterFile, DangerousValuesAreClamped) {
    const ClampCase cases[] = {
        {"BookVariety 0\n", 1, 1, 3, 100},
        {"BookVariety -9\n", 1, 1, 3, 100},
        {"LMR_strength -5\n", 30, 1, 3, 0},
        {"SyzygyProbeDepth5 0\nSyzygyProbeDepth6 500\n", 30, 1, 100, 100},
        {"SyzygyProbeDepth5 101\nSyzygyProbeDepth6 -1\n", 30, 100, 1, 100},
    };
    for (const ClampCase& c : cases) {
        set_default_settings();
        set_default_params(block);
        std::string out;
        load(c.text, &out);
        EXPECT_EQ(book_variety, c.book_variety) << c.text;
        EXPECT_EQ(syzygy_probe_depth5.load(), c.probe5) << c.text;
        EXPECT_EQ(syzygy_probe_depth6.load(), c.probe6) << c.text;
        EXPECT_EQ(block.LMR_strength, c.lmr_strength) << c.text;
        EXPECT_NE(out.find("out of range"), std::string::npos) << c.text;
    }
}

TEST_F(ParameterFile, NumbersBeyondSixteenBitsAreRefused) {
    std::string out;
    // A number outside int16_t refuses its whole line: pawn_value_en keeps 110 even though 5 fits.
    // -32768 is accepted as the lower bound.
    load("pawn_value 99999999999999999999 5\nknight_value 40000 1\nrook_value 500 -32768\n", &out);
    EXPECT_EQ(block.pawn_value_op, 90);
    EXPECT_EQ(block.pawn_value_en, 110);
    EXPECT_EQ(block.knight_value_op, 380);
    EXPECT_EQ(block.rook_value_en, -32768);
    EXPECT_NE(out.find("value out of range for pawn_value"), std::string::npos);
    // an unused value does not matter
    load("pawn_candidate 99999 50\n");
    EXPECT_EQ(block.pawn_candidate, 50);
}

TEST_F(ParameterFile, PieceSquareLinesAreTakenAsTheyAre) {
    std::string text = full_pst_text();
    // a comment-looking, short line inside a block is read as a rank of values
    size_t at = text.find("PST_rook_op\n") + strlen("PST_rook_op\n");
    size_t end = text.find('\n', at);
    // Piece-square lines get no comment handling: "# 5,6 7" is three words filling squares 56..58
    // of the rook opening block. The remaining squares 59..63 stay PST_MISSING, so the file
    // returns 0.
    text.replace(at, end - at, "# 5,6 7");
    EXPECT_EQ(load(text), 0);  // the short line leaves squares unset
    EXPECT_EQ(block.pst[ROOK][56][0], 0);  // "#" has no digits
    EXPECT_EQ(block.pst[ROOK][57][0], 5);  // "5,6" is one word
    EXPECT_EQ(block.pst[ROOK][58][0], 7);
    EXPECT_EQ(block.pst[ROOK][59][0], PST_MISSING);
    // The next line still fills the seventh rank, so a short line does not shift the ranks after
    // it.
    EXPECT_EQ(block.pst[ROOK][48][0], expected_pst(ROOK, 0, 48));
    EXPECT_EQ(block.pst[ROOK][0][1], expected_pst(ROOK, 1, 0));
}

TEST_F(ParameterFile, PristineCopyAndKingHandles) {
    std::string path = write("vesk.rc", full_pst_text() + "draw_score 9\n");
    ::testing::internal::CaptureStdout();
    init_parameters(path.c_str());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(pristine_params.draw_score, 9);
    // pst_sq interleaves the king table by square and phase: entry 2*sq + phase, so entry 63 is
    // square 31 (h4), ending. It is filled in param_block, while pristine_params' pst_sq stays 0.
    EXPECT_EQ(param_block.pst_sq[0], expected_pst(KING, 0, 0));   // a1 opening
    EXPECT_EQ(param_block.pst_sq[1], expected_pst(KING, 1, 0));   // a1 ending
    EXPECT_EQ(param_block.pst_sq[2], expected_pst(KING, 0, 1));   // b1 opening
    EXPECT_EQ(param_block.pst_sq[63], expected_pst(KING, 1, 31)); // h4 ending
    EXPECT_EQ(pristine_params.pst_sq[0], 0);
    EXPECT_EQ(param_block.tune, 256);
}

}  // namespace
