// The workbench tools through the real binary: the benchmark, EPD suite runs and the tuning
// driver, their reports, their exit statuses and "quit" while they run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "blackbox_helpers.h"
#include "test_setup.h"

namespace {

double bench_nodes(const EngineRun& run) {
    static const std::regex total("total time= [0-9]+\\.[0-9]{2} seconds, nodes= ([0-9]+), nps= ([0-9]+)");
    std::smatch m;
    std::string line = run.first_starting("total time=");
    if (!std::regex_match(line, m, total)) return -1;
    return std::stod(m[1]);
}

TEST(BlackboxBench, TenPositionsAndOneThreadGivesTheSameNodesTwice) {
    const std::vector<std::string> args = {"-bench", "-d", "5", "-threads", "1", "-hash", "16"};
    EngineRun first = run_to_end({args});
    ASSERT_EQ(first.status, 0);
    ASSERT_FALSE(first.lines.empty());
    EXPECT_EQ(first.lines[0], "running benchmark");
    static const std::regex position("pos [ 0-9][0-9]: +[0-9]+\\.[0-9]{2} seconds");
    ASSERT_EQ(first.count_starting("pos "), 10);
    for (int i = 0; i < 10; i++) {
        const std::string& line = first.lines[size_t(i) + 1];
        EXPECT_TRUE(std::regex_match(line, position)) << line;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "pos %2d:", i);
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    }
    EXPECT_EQ(first.lines.size(), 12u);
    const double nodes = bench_nodes(first);
    EXPECT_GT(nodes, 0) << first.first_starting("total");

    EngineRun second = run_to_end({args});
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(bench_nodes(second), nodes);
}

TEST(BlackboxBench, Bench2RunsTwentyPositionsAndSeveralThreadsWork) {
    EngineRun run = run_to_end({{"-bench2", "-d", "2", "-threads", "2"}});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.count_starting("pos "), 20);
    EXPECT_EQ(run.first_starting("pos 19:").empty(), false);
    EXPECT_GT(bench_nodes(run), 0);
}

TEST(BlackboxBench, PbenchCountsTheNodesOfTheGameRecord) {
    EngineRun run = run_to_end({{"-pbench", "-n", "3000"}});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.count_starting("pos "), 10);
    // Each search stops shortly after its node limit: the total is there and above 0.
    const double nodes = bench_nodes(run);
    EXPECT_GE(nodes, 10 * 3000);
    EXPECT_LT(nodes, 10 * 30000);
}

TEST(BlackboxBench, QuitEndsTheRunWithTheTotalSoFar) {
    EngineProcess engine(std::vector<std::string>{"-bench", "-d", "30"});
    std::string line;
    ASSERT_TRUE(engine.wait_for("running benchmark", line, LONG_WAIT));
    engine.send("quit");
    EngineRun run = read_to_end(engine);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count_starting("pos "), 1);
    EXPECT_GT(bench_nodes(run), 0);
}

// A run started without input (a background job, "< /dev/null") is not a "quit".
TEST(BlackboxBench, EndOfInputDoesNotStopTheRun) {
    EngineProcess engine(std::vector<std::string>{"-bench", "-d", "3"});
    engine.close_input();
    EngineRun run = read_to_end(engine);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count_starting("pos "), 10);
    EXPECT_GT(bench_nodes(run), 0);
}

TEST(BlackboxEpd, BratkoKopecReportsEveryRecordAndTheSolvedCount) {
    EngineRun run = run_to_end({{"-anepd", testdata_path("epd/bratko-kopec.epd"), "-d", "1"}});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.lines[0], "Analyzing " + testdata_path("epd/bratko-kopec.epd") + "...");
    EXPECT_EQ(run.count_starting("pos= "), 24);
    EXPECT_EQ(run.count_starting("move= "), 24);
    static const std::regex solved("[0-9]+ / 24 correct best moves");
    std::string report;
    for (const std::string& l : run.lines)
        if (l.find("correct best moves") != std::string::npos) report = l;
    EXPECT_TRUE(std::regex_match(report, solved)) << report;
    for (const char* prefix : {"total nodes= ", "total time= ", "avg depth= 1.0", "avg nodes= ", "node_rate= ",
                               "avg bf= ", "avg error= ", "xcnt= "})
        EXPECT_FALSE(run.first_starting(prefix).empty()) << prefix;
}

// "bm" moves in SAN with check, mate and annotation marks, and two moves in one "bm".
TEST(BlackboxEpd, MatesInOneAreSolvedAtDepthOne) {
    EngineRun run = run_to_end({{"-anepd", testdata_path("epd/mate-in-one.epd"), "-d", "1"}});
    ASSERT_EQ(run.status, 0);
    EXPECT_FALSE(run.first_starting("3 / 3 correct best moves").empty());
    EXPECT_EQ(run.first_starting("avg depth="), "avg depth= 1.0");
}

TEST(BlackboxEpd, FilesThatCannotBeReadEndWithOneLineAndStatusOne) {
    WorkDir dir;
    std::filesystem::create_directory(dir.file("folder.epd"));
    const std::vector<std::vector<std::string>> cases = {
        {"-anepd", dir.file("absent.epd")},
        {"-tune", dir.file("absent.epd")},
        {"-anepd", dir.file("folder.epd")},
        {"-tune", dir.file("folder.epd")},
        {"-bench2", "-anepd", dir.file("absent.epd")},  // the EPD run is chosen before the benchmark
    };
    for (const auto& args : cases) {
        EngineRun run = run_to_end({args});
        EXPECT_EQ(run.status, 1) << args[0] << " " << args.back();
        ASSERT_EQ(run.lines.size(), 1u) << args.back();
        EXPECT_TRUE(run.lines[0].rfind("cannot ", 0) == 0) << run.lines[0];
        EXPECT_NE(run.lines[0].find(args.back()), std::string::npos) << run.lines[0];
    }
}

TEST(BlackboxEpd, EmptyAndBinaryFilesReportNoneOfNone) {
    WorkDir dir;
    dir.write("empty.epd", "");
    std::string binary;
    for (int i = 0; i < 3000; i++) binary += char((i * 97 + 13) % 256);
    dir.write("binary.epd", binary);
    for (const char* name : {"empty.epd", "binary.epd"}) {
        EngineRun run = run_to_end({{"-anepd", dir.file(name), "-d", "1"}});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_FALSE(run.first_starting("0 / 0 correct best moves").empty()) << name;
    }
}

// A stray line, a PGN given by mistake and an overlong line each give one message; the
// good record after them is still searched and solved.
TEST(BlackboxEpd, LinesThatAreNoRecordsAreSkippedWithOneMessageEach) {
    WorkDir dir;
    const std::string mate = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - bm Rd8#;";
    dir.write("mixed.epd", "just some stray text here\n[Event \"Casual game\"]\n1. e4 e5 2. Nf3 Nc6 3. Bb5 *\n" +
                               mate + " c0 \"" + std::string(5000, 'z') + "\";\n" + mate + "\r\n");
    EngineRun run = run_to_end({{"-anepd", dir.file("mixed.epd"), "-d", "1"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count_starting("Illegal EPD record"), 3);
    EXPECT_EQ(run.count_starting("EPD line longer than"), 1);
    EXPECT_FALSE(run.first_starting("1 / 1 correct best moves").empty());
}

TEST(BlackboxEpd, QuitStopsTheRunAtTheNextPositionWithItsReport) {
    WorkDir dir;
    std::string suite = read_text(testdata_path("epd/bratko-kopec.epd"));
    std::string many;
    for (int i = 0; i < 20; i++) many += suite;
    dir.write("many.epd", many);
    EngineProcess engine(std::vector<std::string>{"-anepd", dir.file("many.epd"), "-d", "4"});
    std::string line;
    ASSERT_TRUE(engine.wait_for("move= ", line, LONG_WAIT));
    engine.send("quit");
    EngineRun run = read_to_end(engine);
    EXPECT_EQ(run.status, 0);
    std::string report;
    for (const std::string& l : run.lines)
        if (l.find("correct best moves") != std::string::npos) report = l;
    ASSERT_FALSE(report.empty());
    int solved = 0, searched = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%d / %d", &solved, &searched), 2);
    EXPECT_LT(searched, 480);
}

// What the searches of a tool run found: each "move= " line without its times, and the
// benchmark's node total.
std::vector<std::string> search_results(const EngineRun& run) {
    static const std::regex move_line("move= ([^,]+), time= [0-9.]+, score= (-?[0-9]+), nodes= ([0-9]+),.*");
    std::vector<std::string> results;
    std::smatch m;
    for (const std::string& l : run.lines)
        if (std::regex_match(l, m, move_line)) results.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    if (bench_nodes(run) >= 0) results.push_back("total nodes " + std::to_string((long long)bench_nodes(run)));
    return results;
}

// UCI lines typed during a tool run wait, as the console's lines wait during "mkbook": they
// get no answer and change nothing, so the run finds what it finds without them.
TEST(BlackboxToolInput, LinesTypedDuringARunChangeNothing) {
    WorkDir dir;
    std::istringstream suite(read_text(testdata_path("epd/bratko-kopec.epd")));
    std::string records, record;
    for (int i = 0; i < 3 && std::getline(suite, record); i++) records += record + "\n";
    dir.write("three.epd", records);
    const std::string typed = "setoption name Threads value 4\nsetoption name Hash value 1\nuci\nisready\n";
    const std::vector<std::vector<std::string>> runs = {
        {"-bench", "-d", "6", "-threads", "1", "-hash", "16"},
        {"-anepd", dir.file("three.epd"), "-d", "6", "-threads", "1", "-hash", "16"},
    };
    for (const std::vector<std::string>& args : runs) {
        EngineRun quiet = run_to_end({args});
        ASSERT_EQ(quiet.status, 0) << args[0];
        EngineProcess engine(args);
        engine.send_raw(typed);
        EngineRun run = read_to_end(engine);
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_FALSE(search_results(quiet).empty()) << args[0];
        EXPECT_EQ(search_results(run), search_results(quiet)) << args[0];
        EXPECT_EQ(run.count_equal("uciok") + run.count_equal("readyok"), 0) << args[0];
    }
}

// The peak memory of a running process in kilobytes (VmHWM), or -1.
long peak_memory_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Lines typed without end during a run ("yes isready | vesk -bench"): the engine reads no
// more than its input queue holds (64 MB), the writer then waits as on a full pipe, and the
// run ends as it would without them.
TEST(BlackboxToolInput, AFloodOfLinesIsReadOnlyUpToTheQueueLimit) {
    constexpr size_t queue_limit = size_t(64) << 20;
    std::string chunk;
    while (chunk.size() < 65536) chunk += "isready\n";
    EngineProcess engine(std::vector<std::string>{"-bench", "-d", "10", "-hash", "1"});
    std::atomic<bool> ended{false};
    size_t sent = 0;
    long peak_kb = 0;
    // Without a limit the engine would take all of it: a bound on the test's own memory.
    std::thread writer([&] {
        while (!ended && sent < 4 * queue_limit && engine.send_raw(chunk)) {
            sent += chunk.size();
            peak_kb = std::max(peak_kb, peak_memory_kb(engine.pid()));
        }
    });
    EngineRun run = read_to_end(engine);
    ended = true;
    writer.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(bench_nodes(run), 0);
    EXPECT_EQ(run.count_equal("readyok"), 0);  // lines typed during a tool run never run
    // The queue, one line read but not queued, and the pipe.
    EXPECT_LE(sent, queue_limit + (2 << 20));
    // Sanitizers keep freed memory for a while: only a plain build's peak is the queue's.
    if (!engine_is_sanitized()) {
        EXPECT_LT(peak_kb, long(queue_limit >> 10) + 32 * 1024);
    }
}

// Starting from poor piece values, the driver's error falls from pass to pass. Each record
// stands 16 times in a row, so every pass's sixteenth of the file holds the same positions
// and the errors of the passes compare.
TEST(BlackboxTune, PassesMoveDownhillAndQuitKeepsTheLog) {
    WorkDir dir;
    std::istringstream source(read_text(testdata_path("epd/selfplay.epd")));
    std::string record, repeated;
    for (int n = 0; n < 80 && std::getline(source, record); n++)
        for (int i = 0; i < 16; i++) repeated += record + "\n";
    dir.write("tune.epd", repeated);
    dir.write("vesk.rc", "knight_value 380 200\nbishop_value 390 200\nrook_value 530 300\n");
    TuneRun run = tune_to_third_pass(dir, "tune.epd");
    ASSERT_TRUE(run.third_pass);
    EXPECT_EQ(run.status, 0);
    // knight_value_op 380: the differences are taken at 380 -+ 12.
    bool knight_step = false;
    for (const std::string& l : run.lines) knight_step |= l.rfind("p1= 368, p2= 392, g=", 0) == 0;
    EXPECT_TRUE(knight_step);

    const std::string log = read_text(dir.file("tune.log"));
    EXPECT_EQ(log.rfind("pass= 0, k0= 2.000e+03\n\n** knight_value_op = 380\n** knight_value_en = 200\n", 0), 0u)
        << log.substr(0, 200);
    std::vector<double> errors;
    for (size_t at = 0; (at = log.find("\nerr= ", at)) != std::string::npos; at++)
        errors.push_back(std::stod(log.substr(at + 6)));
    ASSERT_GE(errors.size(), 3u) << log;
    // The first passes go steadily down (later ones may wobble near the minimum).
    for (size_t i = 1; i < 3; i++) EXPECT_LT(errors[i], errors[i - 1]) << i;
    EXPECT_EQ(log.find("p1="), std::string::npos);  // the step lines go to standard output only
}

}  // namespace
