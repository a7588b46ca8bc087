// `tavlune` run as a program against a real TavluneDesktop, through pipes or on a terminal of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include "model/record_store.h"
#include "platform/defaults/file_user_defaults.h"
#include "platform/process/process.h"
#include "tests/app/desktop_process.h"
namespace tavlune::testing {
namespace {
struct Outcome {
  int status = -1;
  std::string out, err;
};

// tavlune on a pseudo-terminal: what it shows there, and keys typed into it.
class Terminal {
 public:
  Terminal(const TemporaryHome& home, std::vector<std::string> arguments, const char* term, bool echo = true) {
    auto env = home.environment({std::string("TERM=") + term});
    arguments.insert(arguments.begin(), TAVLUNE_CLI_PATH);
    std::vector<char*> args, envp;
    for (auto& a : arguments) args.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    args.push_back(nullptr), envp.push_back(nullptr);
    termios modes{};
    if ((pid_ = forkpty(&master_, nullptr, nullptr, nullptr)) == 0) {
      if (!echo && tcgetattr(0, &modes) == 0) modes.c_lflag &= ~ECHO, tcsetattr(0, TCSANOW, &modes);
      execve(args[0], args.data(), envp.data()), _exit(127);
    }
  }
  ~Terminal() { kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0), close(master_); }
  // Reads until text has been shown; false when the terminal closed first or after 20 s.
  bool waitFor(const std::string& text) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; shown.find(text) == std::string::npos;) {
      pollfd ready{master_, POLLIN, 0};
      char bytes[4096];
      ssize_t n = poll(&ready, 1, 100) > 0 ? read(master_, bytes, sizeof bytes) : 0;
      if (n < 0 || std::chrono::steady_clock::now() > deadline) return false;
      shown.append(bytes, static_cast<size_t>(n));
    }
    return true;
  }
  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  bool echoes() const {
    termios modes{};
    return tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ECHO);
  }
  std::string shown;
 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

class TavluneTest : public ::testing::Test {
 protected:
  Outcome tavlune(std::vector<std::string> arguments, const char* shell = nullptr) {
    platform::ProcessOptions options{.environment = home.environment()};
    auto result = shell ? platform::runProcess("/bin/sh", {"-c", shell, TAVLUNE_CLI_PATH}, options)
                        : platform::runProcess(TAVLUNE_CLI_PATH, arguments, options);
    EXPECT_TRUE(result && !result->endedBySignal);
    if (!result) return {};
    return {result->terminationStatus, std::string(result->standardOutput.begin(), result->standardOutput.end()),
            std::string(result->standardError.begin(), result->standardError.end())};
  }
  void startDesktop() {
    desktop = std::make_unique<DesktopProcess>(home);
    ASSERT_TRUE(desktop->connect()) << desktop->standardError();
  }
  TemporaryHome home;
  std::unique_ptr<DesktopProcess> desktop;
};
const std::string kNoUser = "tavlune: a password needs a user name: give --username USER or USER:PASSWORD@ in the URL\n";
const std::string kStart = "open -a TavluneDesktop on a Mac; in the simulated host tavlune-sim open from outside, or "
                           "/Applications/TavluneDesktop.app/Contents/MacOS/TavluneDesktop & inside.\n";
const std::string kNote = "tavlune: note: other users of this machine can read a password on the command line in the "
                          "process list; --password-stdin asks for it at a prompt instead.\n";

TEST_F(TavluneTest, WithoutTheApplication) {
  const std::string notRunning = "tavlune: TavluneDesktop is not running (no channel at " + home.socket() + ").\n" +
                                 "tavlune: start it: " + kStart;
  // The password prompt comes after this check: standard input here has nothing to give.
  for (const auto& [arguments, status, err] : std::initializer_list<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"status"}, 3, notRunning}, {{"quit"}, 3, notRunning}, {{"connect", "http://h:1"}, 3, notRunning},
           {{"connect", "socks5://u@h:1", "--password-stdin"}, 3, notRunning},
           // What the command line alone refuses is refused before the application is looked for.
           {{"connect", "--host", "h", "--port", "1", "--password", "p"}, 2, kNoUser},
           {{}, 2, "tavlune: no command given; see tavlune --help\n"}}) {
    Outcome run = tavlune(arguments);
    EXPECT_EQ(std::tie(run.status, run.out, run.err), std::tuple(status, "", err)) << ::testing::PrintToString(arguments);
  }
  // What it left, from its records (the live settings of this machine are not macOS's).
  platform::FileUserDefaults defaults(home.defaults());
  ASSERT_TRUE(model::saveRecord(defaults, model::MacProxyConnectionState{"::1", 3128, "http", "manual", {}, 0, {}, {}, {}, {}, 0}));
  Outcome left = tavlune({"status"}, "TZ=UTC0 exec \"$0\" status");
  EXPECT_EQ(left.err.substr(left.err.find('\n') + 1),
            "tavlune: Tavlune recorded a connection through http://[::1]:3128 on 1970-01-01 00:00:00 UTC; the live proxy "
            "settings cannot be read to say whether it is still in force.\ntavlune: starting TavluneDesktop takes back what "
            "it left: " + kStart);
}

TEST_F(TavluneTest, AnswersOfARunningApplication) {
  startDesktop();
  for (const auto& [arguments, status, out, err] : std::initializer_list<std::tuple<std::vector<std::string>, int, std::string, std::string>>{
           {{"status"}, 0, "Not connected.\n", ""}, {{"--json", "status"}, 0, "{\"phase\":\"offline\"}\n", ""},
           {{"inspect"}, 1, "", "tavlune: inspect failed: PROXY_VALIDATION_FAILED: No Tavlune proxy is active.\n"},
           {{"inspect", "--json"}, 1, "{\"error\":{\"code\":\"PROXY_VALIDATION_FAILED\",\"message\":\"No Tavlune proxy is active.\"}}\n", ""},
           // The method answers true while nothing is connected; nothing changed, and that is said.
           {{"webrtc", "on"}, 1, "", "tavlune: not connected, so nothing changed: WebRTC protection follows the connection"},
           {{"status", "--timeout=30"}, 0, "Not connected.\n", ""}, {{"call", "getProxyPort"}, 0, "0\n", ""},
           {{"call", "getInstalledApps", "--json"}, 0, "[]\n", ""},
           {{"call", "getConnectionState"}, 0, "{\n  \"phase\": \"offline\"\n}\n", ""},
           {{"call", "connectProxy", "[\"h\"]"}, 1, "",
            "tavlune: connectProxy failed: PROXY_CONFIGURATION_FAILED: The proxy configuration is incomplete.\ntavlune: hint: "},
           {{"call", "ConnectProxy"}, 1, "", "tavlune: TavluneDesktop does not implement \"ConnectProxy\".\n"},
           {{"--json", "call", "nothing"}, 1, "{\"notImplemented\":true}\n", ""},
           {{"call", "getProxyPort", "{oops"}, 2, "", "tavlune: the arguments are not JSON: "},
           // Refused by the application: its code and message come out, the password never does.
           {{"connect", "socks5://user:s3cr3t-pw@127.0.0.1:9"}, 1, "", kNote + "tavlune: connect failed: PROXY_CONFIGURATION_FAILED: "},
           {{"connect", "--host", "127.0.0.1", "--port", "9", "--username", "user", "--password", "s3cr3t-pw"}, 1, "",
            kNote + "tavlune: connect failed: PROXY_CONFIGURATION_FAILED: "},
           {{"disconnect"}, 0, "Nothing was connected, so nothing changed.\n", ""}, {{"status", "-q"}, 1, "", ""},
           // This machine has no network preferences of macOS's shape: said, not failed.
           {{"status", "--system"}, 0, "Not all could be read: No enabled Wi-Fi or Ethernet service was found.\n", ""},
           {{"connect", "socks5://user:s3cr3t-pw@127.0.0.1:99999"}, 2, "",
            "tavlune: the proxy URL is not valid: the port must be a whole number from 1 to 65535\n"},
           {{"connect", "socks5://user@127.0.0.1:9", "--password-stdin"}, 2, "",
            "tavlune: --password-stdin: nothing to read on standard input\n"}}) {
    Outcome run = tavlune(arguments);
    const std::string name = ::testing::PrintToString(arguments);
    EXPECT_EQ(std::tie(run.status, run.out), std::tuple(status, out)) << name << ": " << run.err;
    EXPECT_EQ(run.err.substr(0, err.empty() ? std::string::npos : err.size()), err) << name;
    EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << run.err;
  }
  // Output that cannot be written is a failure, not success.
  Outcome full = tavlune({}, "exec \"$0\" status >/dev/full");
  EXPECT_EQ(std::tie(full.status, full.err), std::tuple(1, "tavlune: cannot write to standard output: No space left on device\n"));
  EXPECT_TRUE(desktop->running());
  Outcome quit = tavlune({"quit"});
  EXPECT_EQ(std::tie(quit.status, quit.out), std::tuple(0, "TavluneDesktop has quit.\n")) << quit.err;
  // By the time tavlune returns, the socket is gone and the process is ending.
  EXPECT_FALSE(std::filesystem::exists(home.socket()));
  EXPECT_EQ(desktop->waitForExit(), 0);
}

// An application that cannot answer (stopped here) does not hold tavlune for ever;
// meanwhile a terminal shows a progress line, redrawn with escape codes where TERM
// says they are understood, else written once, with Ctrl-C's messages on lines of their own.
TEST_F(TavluneTest, WaitsOnTerminalsAndGivesUpAtTheDeadline) {
  startDesktop();
  desktop->signal(SIGSTOP);
  Outcome run = tavlune({"status", "--timeout", "0.5"});
  EXPECT_EQ(std::tie(run.status, run.err),
            std::tuple(4, "tavlune: no answer to status from TavluneDesktop within 0.5 s (--timeout SECONDS waits longer)\n"));
  for (const auto& [term, escapes] : {std::pair{"xterm", true}, {"dumb", false}}) {
    Terminal terminal(home, {"--timeout", "1.5", "call", "getProxyPort"}, term);
    EXPECT_FALSE(terminal.waitFor("never shown"));
    EXPECT_NE(terminal.shown.find("Waiting for getProxyPort"), std::string::npos) << term << ": " << terminal.shown;
    EXPECT_EQ(terminal.shown.find('\033') != std::string::npos, escapes) << term << ": " << terminal.shown;
  }
  Terminal connect(home, {"connect", "http://127.0.0.1:9"}, "dumb", false);  // no "^C" echo racing the messages
  ASSERT_TRUE(connect.waitFor("Connecting through")) << connect.shown;
  connect.type("\x03");
  ASSERT_TRUE(connect.waitFor("\r\n\r\ntavlune: the connect goes on")) << connect.shown;
  connect.type("\x03");
  EXPECT_TRUE(connect.waitFor("\r\n\r\ntavlune: it will be undone")) << connect.shown;
}

// A check shows its passes, and Ctrl-C cancels it (nothing answers on port 9: the passes go on for seconds).
TEST_F(TavluneTest, CheckShowsItsPassesAndCtrlCCancelsIt) {
  startDesktop();
  Terminal check(home, {"check", "http://127.0.0.1:9"}, "dumb", false);
  ASSERT_TRUE(check.waitFor("Checking http://127.0.0.1:9: pass 2 of 5")) << check.shown;
  check.type("\x03");
  EXPECT_TRUE(check.waitFor("\r\ntavlune: check cancelled.\r\n")) << check.shown;
}

// The password typed at the prompt is not echoed, and the terminal echoes again afterwards.
TEST_F(TavluneTest, PasswordPromptDoesNotEcho) {
  startDesktop();
  Terminal terminal(home, {"connect", "socks5://user@127.0.0.1:9", "--password-stdin"}, "dumb");
  ASSERT_TRUE(terminal.waitFor("Password: ")) << terminal.shown;
  EXPECT_FALSE(terminal.echoes());
  terminal.type("s3cr3t-pw\n");
  EXPECT_TRUE(terminal.waitFor("tavlune: connect failed")) << terminal.shown;
  EXPECT_TRUE(terminal.echoes());
  EXPECT_EQ(terminal.shown.find("s3cr3t"), std::string::npos) << terminal.shown;
}
}  // namespace
}  // namespace tavlune::testing
