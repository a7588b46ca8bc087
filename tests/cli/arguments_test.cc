#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/command_table.h"
#include "cli/proxy_url.h"

namespace tavlune::cli {
namespace {

using channel::EncodableMap;
using channel::EncodableValue;

TEST(ProxyUrl, Accepted) {
  struct Case {
    const char* url;
    ProxyUrl expected;
  } cases[] = {
      {"socks5://user:pass@host:1080", {"socks5", "host", 1080, "user", "pass"}},
      {"SOCKS5://h:1", {"socks5", "h", 1, "", ""}},
      {"http://10.0.0.1:8080/", {"http", "10.0.0.1", 8080, "", ""}},
      {"https://u@h:443", {"https", "h", 443, "u", ""}},
      {"socks4://[::1]:1080", {"socks4", "::1", 1080, "", ""}},
      {"socks5://a%40b:p%3As%25@h:65535", {"socks5", "h", 65535, "a@b", "p:s%"}},
      {"socks5://u:p@ss@h:1", {"socks5", "h", 1, "u", "p@ss"}},
      {"socks5://u:@h:1", {"socks5", "h", 1, "u", ""}},
      {"socks5://u:a:b@h:1", {"socks5", "h", 1, "u", "a:b"}},
      {"127.0.0.1:3128", {"http", "127.0.0.1", 3128, "", ""}},  // no protocol: HTTP, as curl -x reads it
      {"u:p@[::1]:3128", {"http", "::1", 3128, "u", "p"}},
  };
  for (const auto& c : cases) {
    auto parsed = parseProxyUrl(c.url);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error();
    EXPECT_EQ(parsed->protocol, c.expected.protocol) << c.url;
    EXPECT_EQ(parsed->host, c.expected.host) << c.url;
    EXPECT_EQ(parsed->port, c.expected.port) << c.url;
    EXPECT_EQ(parsed->username, c.expected.username) << c.url;
    EXPECT_EQ(parsed->password, c.expected.password) << c.url;
  }
}

TEST(ProxyUrl, RefusedWithoutRepeatingThePassword) {
  const char* cases[] = {
      "host",                "ftp://secret@h:21",       "socks5://h",         "socks5://h:",
      "socks5://h:0",        "socks5://h:65536",        "socks5://h:80x",     "socks5://h:-1",
      "socks5://:1080",      "socks5://u:secret@:1080", "socks5://::1:1080",  "socks5://[::1]1080",
      "socks5://[::1:1080",  "socks5://h:1/path",       "socks5://h:1?q=1",   "socks5://u:se%2cret%@h:1",
      "socks5://u:secret%zz@h:1", "socks5://h:+80",     "socks5://h: 80",
  };
  for (const char* url : cases) {
    auto parsed = parseProxyUrl(url);
    ASSERT_FALSE(parsed) << url;
    EXPECT_EQ(parsed.error().find("secret"), std::string::npos) << parsed.error();
    EXPECT_FALSE(parsed.error().empty());
  }
}

Expected<Invocation, std::string> parse(std::initializer_list<const char*> words) {
  return parseArguments(std::vector<std::string>(words.begin(), words.end()));
}

TEST(Arguments, UsageErrors) {
  struct Case {
    std::initializer_list<const char*> words;
    const char* message;
  } cases[] = {
      {{}, "no command given; see tavlune --help"},
      {{"--json"}, "no command given; see tavlune --help"},
      {{"fly"}, "unknown command 'fly'; see tavlune --help"},
      {{"stauts"}, "unknown command 'stauts' (did you mean 'status'?); see tavlune --help"},
      {{"dis"}, "unknown command 'dis' (did you mean 'disconnect'?); see tavlune --help"},
      {{"help", "stat"}, "there is no command 'stat' (did you mean 'status'?); see tavlune --help"},
      {{"connect", "--hots", "h"}, "unknown option '--hots' for connect (did you mean '--host'?); see tavlune connect --help"},
      {{"status", "--json=1"}, "--json takes no value; see tavlune status --help"},
      {{"--version=2"}, "--version takes no value; see tavlune --help"},
      {{"status", "--timeout"}, "--timeout needs a value"},
      {{"status", "--timeout", "0"}, "--timeout needs a number of seconds above 0 (at most a week)"},
      {{"--timeout=soon", "status"}, "--timeout needs a number of seconds above 0 (at most a week)"},
      {{"helper", "remove"}, "helper takes status or uninstall, not 'remove'"},
      {{"connect", "--", "--host", "h"}, "unexpected argument 'h' for connect; see tavlune connect --help"},
      {{"--verbose", "status"}, "unknown option '--verbose'; see tavlune --help"},
      {{"help", "fly"}, "there is no command 'fly'; see tavlune --help"},
      {{"status", "now"}, "unexpected argument 'now' for status; see tavlune status --help"},
      {{"status", "--host", "h"}, "unknown option '--host' for status; see tavlune status --help"},
      {{"connect"}, "connect needs a proxy URL or --host and --port"},
      {{"connect", "--host", "h"}, "connect needs --port"},
      {{"connect", "--port"}, "--port needs a value"},
      {{"connect", "socks5://h:1", "--host", "g"}, "give the proxy either as a URL or with --host and --port, not both"},
      {{"connect", "socks5://h:1", "socks5://g:2"},
       "unexpected argument 'socks5://g:2' for connect; see tavlune connect --help"},
      {{"connect", "--host=h", "--port=1", "--password", "p", "--password-stdin"},
       "give --password or --password-stdin, not both"},
      {{"connect", "--no-webrtc-protection=yes", "h"}, "--no-webrtc-protection takes no value; see tavlune connect --help"},
      {{"connect", "h:1", "--password-stdin=x"}, "--password-stdin takes no value; see tavlune connect --help"},
      {{"webrtc"}, "webrtc needs on or off"},
      {{"webrtc", "maybe"}, "webrtc needs on or off"},
      {{"webrtc", "on", "off"}, "webrtc needs on or off"},
      {{"call"}, "call needs a method name"},
      {{"call", "m", "{}", "x"}, "unexpected argument 'x' for call; see tavlune call --help"},
  };
  for (const auto& c : cases) {
    auto parsed = parseArguments(std::vector<std::string>(c.words.begin(), c.words.end()));
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error(), c.message);
  }
}

TEST(Arguments, HelpEverywhere) {
  struct Case {
    std::initializer_list<const char*> words;
    const char* topic;
  } cases[] = {
      {{"--help"}, ""},          {{"-h"}, ""},
      {{"help"}, ""},            {{"help", "connect"}, "connect"},
      {{"connect", "--help"}, "connect"}, {{"webrtc", "-h"}, "webrtc"},
      {{"call", "m", "--help"}, "call"},  {{"--json", "quit", "--help"}, "quit"},
  };
  for (const auto& c : cases) {
    auto parsed = parseArguments(std::vector<std::string>(c.words.begin(), c.words.end()));
    ASSERT_TRUE(parsed) << c.topic;
    EXPECT_EQ(parsed->command, Command::help);
    EXPECT_EQ(parsed->helpTopic, c.topic);
    EXPECT_EQ(helpText(parsed->helpTopic).rfind("Usage: tavlune", 0), 0u) << c.topic;
  }
}

TEST(Arguments, CommandsAndJsonAnywhere) {
  auto webrtc = parse({"webrtc", "off", "--json"});
  ASSERT_TRUE(webrtc);
  EXPECT_EQ(webrtc->command, Command::webrtc);
  EXPECT_FALSE(webrtc->webRtcOn);
  EXPECT_TRUE(webrtc->json);
  auto call = parse({"--json", "call", "setWebRtcProtection", "{\"enabled\":false}"});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "setWebRtcProtection");
  EXPECT_EQ(call->jsonArguments, "{\"enabled\":false}");
  auto negative = parse({"call", "m", "-5"});
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->jsonArguments, "-5");
  // After "--" nothing is an option.
  auto ended = parse({"call", "--timeout=2.5", "--", "m", "--json"});
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->method, "m");
  EXPECT_EQ(ended->jsonArguments, "--json");
  EXPECT_FALSE(ended->json);
  EXPECT_EQ(ended->timeoutSeconds, 2.5);
  auto version = parse({"status", "--version"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->command, Command::version);
}

// Every option the help shows is one the parser takes, for every command.
TEST(Arguments, EveryOptionInTheTableIsParsed) {
  const std::map<std::string, std::vector<std::string>> operands = {
      {"connect", {"--host", "h", "--port", "1"}}, {"webrtc", {"on"}}, {"call", {"m"}}, {"help", {"status"}}};
  for (const auto& command : commands()) {
    for (const std::string& name : optionNames(&command)) {
      const OptionSpec* option = findOption(&command, name);
      ASSERT_TRUE(option) << name;
      if (name == kEndOfOptions) continue;
      std::vector<std::string> words = {command.name, name};
      if (!option->value.empty()) words.push_back("1");
      auto it = operands.find(command.name);
      if (it != operands.end()) words.insert(words.end(), it->second.begin(), it->second.end());
      auto parsed = parseArguments(words);
      EXPECT_TRUE(parsed) << command.name << " " << name << ": " << (parsed ? "" : parsed.error());
    }
  }
}

EncodableValue text(const char* s) { return EncodableValue(s); }

EncodableMap connectMap(std::initializer_list<const char*> words) {
  auto parsed = parseArguments(std::vector<std::string>(words.begin(), words.end()));
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
  if (!parsed) return {};
  auto map = connectArguments(parsed->connect, std::nullopt);
  EXPECT_TRUE(map) << (map ? "" : map.error());
  return map ? *map : EncodableMap{};
}

TEST(ConnectArguments, UrlAndFlagFormsGiveTheSameCall) {
  const EncodableMap expected = {
      {text("host"), text("10.0.0.1")},         {text("port"), EncodableValue(int32_t{1080})},
      {text("protocol"), text("socks5")},       {text("username"), text("u@x")},
      {text("password"), text("p:w")},          {text("webRtcProtection"), EncodableValue(false)},
      {text("connectionType"), text("residential")}, {text("profileId"), text("prof-1")},
      {text("sessionId"), EncodableValue(int32_t{-7})}, {text("countryCode"), text("DE")},
      {text("country"), text("Germany")},       {text("state"), text("Berlin")},
      {text("city"), text("Berlin")},
  };
  EXPECT_EQ(connectMap({"connect", "socks5://u%40x:p%3Aw@10.0.0.1:1080", "--no-webrtc-protection", "--type",
                        "residential", "--profile-id", "prof-1", "--session-id", "-7", "--country-code", "DE",
                        "--country", "Germany", "--state", "Berlin", "--city=Berlin"}),
            expected);
  EXPECT_EQ(connectMap({"connect", "--host", "10.0.0.1", "--port", "1080", "--protocol", "SOCKS5", "--username",
                        "u@x", "--password", "p:w", "--no-webrtc-protection", "--type", "residential",
                        "--profile-id", "prof-1", "--session-id=-7", "--country-code", "DE", "--country",
                        "Germany", "--state", "Berlin", "--city", "Berlin"}),
            expected);
}

TEST(ConnectArguments, OnlyWhatWasGiven) {
  EXPECT_EQ(connectMap({"connect", "--host", "h", "--port", "8080"}),
            (EncodableMap{{text("host"), text("h")},
                          {text("port"), EncodableValue(int32_t{8080})},
                          {text("protocol"), text("http")},
                          {text("webRtcProtection"), EncodableValue(true)}}));
  EXPECT_EQ(connectMap({"connect", "http://h:1", "--session-id", "9000000000"}).at(text("sessionId")),
            EncodableValue(int64_t{9000000000}));
  EXPECT_EQ(connectMap({"connect", "--host", "[::1]", "--port", "3128"}).at(text("host")), text("::1"));
}

TEST(ConnectArguments, Refused) {
  struct Case {
    std::initializer_list<const char*> words;
    const char* message;
  } cases[] = {
      {{"connect", "--host", "h", "--port", "http"}, "--port: the port must be a whole number from 1 to 65535"},
      {{"connect", "--host", "h", "--port", "1", "--protocol", "ftp"},
       "--protocol must be http, https, socks4 or socks5"},
      {{"connect", "http://h:1", "--session-id", "1.5"}, "--session-id must be a whole number"},
      {{"connect", "http://h:1", "--session-id", "99999999999999999999"}, "--session-id must be a whole number"},
      {{"connect", "http://u@h:1", "--username", "v"}, "the user name is given both in the URL and with --username"},
      {{"connect", "http://u:secret@h:1", "--password", "q"}, "the password is given both in the URL and as an option"},
      {{"connect", "http://h"}, "the proxy URL is not valid: the URL needs a port: "
                                "expected [PROTOCOL://][USER[:PASSWORD]@]HOST:PORT"},
      // Refused before a password is read, not dropped by the application later.
      {{"connect", "--host", "h", "--port", "1", "--password", "p"},
       "a password needs a user name: give --username USER or USER:PASSWORD@ in the URL"},
      {{"connect", "http://:secret@h:1"}, "a password needs a user name: give --username USER or USER:PASSWORD@ in the URL"},
      {{"connect", "h:1", "--password-stdin"},
       "a password needs a user name: give --username USER or USER:PASSWORD@ in the URL"},
  };
  for (const auto& c : cases) {
    auto parsed = parseArguments(std::vector<std::string>(c.words.begin(), c.words.end()));
    ASSERT_TRUE(parsed) << c.message;
    auto map = connectArguments(parsed->connect, std::nullopt);
    ASSERT_FALSE(map) << c.message;
    EXPECT_EQ(map.error(), c.message);
  }
}

TEST(ConnectArguments, PasswordFromStandardInput) {
  auto parsed = parse({"connect", "socks5://u@h:1", "--password-stdin"});
  ASSERT_TRUE(parsed);
  auto map = connectArguments(parsed->connect, std::string("from stdin"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at(text("password")), text("from stdin"));
}

}  // namespace
}  // namespace tavlune::cli
