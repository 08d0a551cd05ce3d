// An EPD file of any text, read by the runner ("-anepd" with searches of depth 1, or 0 for
// a file of many positions so that an input stays quick) and by the console's "tune"
// (depth 0): the run's report counts exactly the records that set up as positions, each
// line it skips (too long, or no position) gets its message, and the tuner either refuses
// the file with one line and changes nothing, or tunes and puts the parameter back, the
// parameter block unchanged byte for byte.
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
#include "fuzz_files.h"
#include "search/engine_init.h"
#include "search/timecontrol.h"
#include "search/tt.h"
#include "tools/epd_suite.h"
#include "tools/tune.h"

using namespace fuzz;

namespace {

constexpr int SEARCHED_POSITIONS = 12;  // more, and the run scores them statically

struct Expected {
    int too_long = 0;   // lines past EPD_LINE_LENGTH
    int records = 0;    // lines read as records: not a comment, not too short
    int positions = 0;  // records that set up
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
        if (set_position_from_fen(check, line.c_str(), false)) e.positions++;
    }
    return e;
}

int count_lines(const std::vector<std::string>& lines, const char* text) {
    int n = 0;
    for (const std::string& line : lines) n += line == text;
    return n;
}

void check_run(const Expected& e) {
    std::snprintf(epd_file_name, sizeof epd_file_name, "%s", "suite.epd");
    depth_limit = e.positions <= SEARCHED_POSITIONS ? 1 : 0;
    print_threshold = NEVER_PRINT;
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
