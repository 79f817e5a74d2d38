#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace tovin {
namespace {

struct DriverRun {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs the built program with `input` on its standard input, then closes it.
DriverRun runDriverProgram(const std::vector<std::string>& arguments, const std::string& input) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        std::vector<char*> argv{const_cast<char*>(TOVIN_DRIVER_PROGRAM)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(TOVIN_DRIVER_PROGRAM, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Small inputs fit the pipe, so writing all before reading cannot block.
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    DriverRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        run.out.append(buffer, static_cast<size_t>(n));
    }
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) {
        run.err.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    close(err[0]);
    waitpid(child, &run.status, 0);
    return run;
}

TEST(DriverProgram, StdoutHoldsOnlyRepliesAndTheProgramEndsWithItsInput) {
    const DriverRun run =
        runDriverProgram({"mcp", "--direct", "--grant", "existing-profile"},
                         "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n"
                         "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"
                         "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/"
                         "call\",\"params\":{\"name\":\"list_windows\"}}\n"
                         "garbage\n");
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << run.err;
    std::istringstream lines(run.out);
    std::vector<nlohmann::json> replies;
    for (std::string line; std::getline(lines, line);) {
        replies.push_back(nlohmann::json::parse(line));  // a stray line would not parse
    }
    ASSERT_EQ(replies.size(), 4u) << run.out;
    EXPECT_EQ(replies[0]["id"], 1);
    EXPECT_EQ(replies[1]["result"]["tools"][0]["name"], "list_windows");
    EXPECT_EQ(replies[1]["result"]["tools"][0]["annotations"]["readOnlyHint"], true);
    EXPECT_EQ(replies[1]["result"]["tools"][1]["annotations"]["readOnlyHint"], false);
    EXPECT_EQ(replies[2]["id"], 3);
    EXPECT_EQ(replies[3]["error"]["code"], -32700);
}

TEST(DriverProgram, WrongArgumentsGiveUsage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"serve"}, {"mcp", "--grant"}, {"mcp", "--loud"}}) {
        const DriverRun run = runDriverProgram(arguments, "");
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "usage: tovin-driver mcp [--direct] [--grant <mode>]\n");
    }
}

}  // namespace
}  // namespace tovin
