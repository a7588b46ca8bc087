// `tavlune` run as a program against a real TavluneDesktop.
#include <gtest/gtest.h>

#include "platform/process/process.h"
#include "tests/app/desktop_process.h"

namespace tavlune::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class TavluneTest : public ::testing::Test {
 protected:
  Outcome tavlune(std::vector<std::string> arguments) {
    platform::ProcessOptions options;
    options.environment = environmentWithHome(home.path);
    auto result = platform::runProcess(TAVLUNE_CLI_PATH, arguments, options);
    EXPECT_TRUE(result);
    if (!result) return {};
    return {result->endedBySignal ? 128 + result->terminationStatus : result->terminationStatus,
            std::string(result->standardOutput.begin(), result->standardOutput.end()),
            std::string(result->standardError.begin(), result->standardError.end())};
  }
  void startDesktop() {
    desktop = std::make_unique<DesktopProcess>(home);
    ASSERT_TRUE(desktop->connect()) << desktop->standardError();
  }

  TemporaryHome home;
  std::unique_ptr<DesktopProcess> desktop;
};

TEST_F(TavluneTest, SaysWhenTheApplicationIsNotRunning) {
  // The password prompt comes after this check: standard input here has nothing to give.
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"status"}, {"quit"}, {"connect", "http://h:1"}, {"connect", "socks5://u@h:1", "--password-stdin"}}) {
    Outcome run = tavlune(command);
    EXPECT_EQ(run.status, 3) << command[0];
    EXPECT_EQ(run.err, "tavlune: TavluneDesktop is not running (no channel at " + home.socket() + ").\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(TavluneTest, AnswersOfARunningApplication) {
  startDesktop();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {{"status"}, 0, "Not connected.\n", ""},
      {{"--json", "status"}, 0, "{\"phase\":\"offline\"}\n", ""},
      {{"inspect"}, 1, "", "tavlune: inspect failed: PROXY_VALIDATION_FAILED: No Tavlune proxy is active.\n"},
      {{"inspect", "--json"}, 1,
       "{\"error\":{\"code\":\"PROXY_VALIDATION_FAILED\",\"message\":\"No Tavlune proxy is active.\"}}\n", ""},
      // The method answers true while nothing is connected; nothing changed, and that is said.
      {{"webrtc", "on"}, 1, "", "tavlune: not connected, so nothing changed: WebRTC protection follows the connection"},
      {{"status", "--timeout=30"}, 0, "Not connected.\n", ""},
      {{"call", "getProxyPort"}, 0, "0\n", ""},
      {{"call", "getInstalledApps", "--json"}, 0, "[]\n", ""},
      {{"call", "getConnectionState"}, 0, "{\n  \"phase\": \"offline\"\n}\n", ""},
      {{"call", "connectProxy", "[\"h\"]"}, 1, "",
       "tavlune: connectProxy failed: PROXY_CONFIGURATION_FAILED: The proxy configuration is incomplete.\n"
       "tavlune: hint: "},
      {{"call", "ConnectProxy"}, 1, "", "tavlune: TavluneDesktop does not implement \"ConnectProxy\".\n"},
      {{"--json", "call", "nothing"}, 1, "{\"notImplemented\":true}\n", ""},
      {{"call", "getProxyPort", "{oops"}, 2, "", "tavlune: the arguments are not JSON: "},
  };
  for (const auto& c : cases) {
    Outcome run = tavlune(c.arguments);
    const std::string name = c.arguments.back();
    EXPECT_EQ(run.status, c.status) << name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << name;
    // Standard error starts with the expected text (all of it for most).
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << name;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "") << name;
    }
  }
  EXPECT_TRUE(desktop->running());
}

// A connect that the application refuses: its code and message come out, the
// password never does, and no progress line reaches a stream that is not a terminal.
TEST_F(TavluneTest, RefusedConnectKeepsThePasswordOut) {
  startDesktop();
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"connect", "socks5://user:s3cr3t-pw@127.0.0.1:9"},
           {"connect", "--host", "127.0.0.1", "--port", "9", "--username", "user", "--password", "s3cr3t-pw"},
       }) {
    Outcome run = tavlune(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("tavlune: connect failed: PROXY_CONFIGURATION_FAILED: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Connecting"), std::string::npos) << run.err;
  }
  Outcome bad = tavlune({"connect", "socks5://user:s3cr3t-pw@127.0.0.1:99999"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "tavlune: the proxy URL is not valid: the port must be a whole number from 1 to 65535\n");
  Outcome noInput = tavlune({"connect", "socks5://user@127.0.0.1:9", "--password-stdin"});
  EXPECT_EQ(noInput.status, 2);
  EXPECT_EQ(noInput.err, "tavlune: --password-stdin: nothing to read on standard input\n");
}

// A request has a deadline: an application that cannot answer (stopped
// here) does not hold tavlune for ever.
TEST_F(TavluneTest, GivesUpAtTheDeadline) {
  startDesktop();
  desktop->signal(SIGSTOP);
  Outcome run = tavlune({"status", "--timeout", "0.5"});
  desktop->signal(SIGCONT);
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "tavlune: no answer to status from TavluneDesktop within 0.5 s (--timeout SECONDS waits longer)\n");
}

// The progress line on a terminal: redrawn with escape codes, or, where TERM
// says they are not understood, written once without them.
TEST_F(TavluneTest, ProgressLineKnowsItsTerminal) {
  startDesktop();
  desktop->signal(SIGSTOP);  // a reply that takes its time
  for (const auto& [term, expected] : {std::pair{"xterm", true}, {"dumb", false}}) {
    platform::ProcessOptions options;
    options.environment = environmentWithHome(home.path);
    options.environment->push_back(std::string("TERM=") + term);
    // script(1) gives tavlune a terminal and passes on what it writes there.
    auto run = platform::runProcess(
        "/usr/bin/script", {"-qec", std::string(TAVLUNE_CLI_PATH) + " --timeout 1.5 call getProxyPort", "/dev/null"},
        options);
    ASSERT_TRUE(run);
    const std::string shown(run->standardOutput.begin(), run->standardOutput.end());
    EXPECT_NE(shown.find("Waiting for getProxyPort"), std::string::npos) << term << ": " << shown;
    EXPECT_EQ(shown.find('\033') != std::string::npos, expected) << term << ": " << shown;
  }
  desktop->signal(SIGCONT);
}

// Output that cannot be written is a failure, not success.
TEST_F(TavluneTest, FailedWriteIsAnError) {
  startDesktop();
  platform::ProcessOptions options;
  options.environment = environmentWithHome(home.path);
  auto run = platform::runProcess("/bin/sh", {"-c", "exec \"$0\" status >/dev/full", TAVLUNE_CLI_PATH}, options);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->terminationStatus, 1);
  EXPECT_EQ(std::string(run->standardError.begin(), run->standardError.end()),
            "tavlune: cannot write to standard output: No space left on device\n");
}

TEST_F(TavluneTest, QuitWaitsForTheApplicationToEnd) {
  startDesktop();
  Outcome run = tavlune({"quit"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "TavluneDesktop has quit.\n");
  // By the time tavlune returns, the socket is gone and the process is ending.
  EXPECT_FALSE(std::filesystem::exists(home.socket()));
  EXPECT_EQ(desktop->waitForExit(), 0);
}

TEST_F(TavluneTest, HelpAndUsageErrors) {
  for (const char* topic : {"connect", "disconnect", "status", "inspect", "webrtc", "call", "quit"}) {
    Outcome run = tavlune({topic, "--help"});
    EXPECT_EQ(run.status, 0) << topic;
    EXPECT_EQ(run.out.rfind(std::string("Usage: tavlune ") + topic, 0), 0u) << topic;
    EXPECT_EQ(run.err, "");
  }
  Outcome overview = tavlune({"--help"});
  EXPECT_EQ(overview.status, 0);
  for (const char* command : {"connect", "disconnect", "status", "inspect", "webrtc", "call", "quit", "--json"})
    EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos) << command;
  Outcome none = tavlune({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "tavlune: no command given; see tavlune --help\n");
}

}  // namespace
}  // namespace tavlune::testing
