#include "cli/arguments.h"
#include "cli/error_hints.h"
#include "cli/reply_text.h"
#include <gtest/gtest.h>
#include "cli/command_table.h"
#include "cli/proxy_url.h"
namespace tavlune::cli {
namespace {
using channel::EncodableList, channel::EncodableMap, channel::EncodableValue;
using Words = std::vector<std::string>;

TEST(ProxyUrl, Accepted) {
  for (const auto& [url, expected] : std::initializer_list<std::pair<const char*, ProxyUrl>>{
           {"socks5://user:pass@host:1080", {"socks5", "host", 1080, "user", "pass"}},
           {"SOCKS5://h:1", {"socks5", "h", 1, "", ""}}, {"http://10.0.0.1:8080/", {"http", "10.0.0.1", 8080, "", ""}},
           {"https://u@h:443", {"https", "h", 443, "u", ""}}, {"socks4://[::1]:1080", {"socks4", "::1", 1080, "", ""}},
           {"socks5://a%40b:p%3As%25@h:65535", {"socks5", "h", 65535, "a@b", "p:s%"}},
           {"socks5://u:p@ss@h:1", {"socks5", "h", 1, "u", "p@ss"}}, {"socks5://u:@h:1", {"socks5", "h", 1, "u", ""}},
           {"socks5://u:a:b@h:1", {"socks5", "h", 1, "u", "a:b"}},
           {"127.0.0.1:3128", {"http", "127.0.0.1", 3128, "", ""}},  // no protocol: HTTP, as curl -x reads it
           {"u:p@[::1]:3128", {"http", "::1", 3128, "u", "p"}}}) {
    auto parsed = parseProxyUrl(url);
    ASSERT_TRUE(parsed) << url << ": " << parsed.error();
    EXPECT_EQ(std::tie(parsed->protocol, parsed->host, parsed->port, parsed->username, parsed->password),
              std::tie(expected.protocol, expected.host, expected.port, expected.username, expected.password)) << url;
  }
  for (const char* url : {"host", "ftp://secret@h:21", "socks5://h", "socks5://h:", "socks5://h:0", "socks5://h:65536",
                          "socks5://h:80x", "socks5://h:-1", "socks5://:1080", "socks5://u:secret@:1080",
                          "socks5://::1:1080", "socks5://[::1]1080", "socks5://[::1:1080", "socks5://h:1/path",
                          "socks5://h:1?q=1", "socks5://u:se%2cret%@h:1", "socks5://u:secret%zz@h:1", "socks5://h:+80",
                          "socks5://h: 80"}) {
    auto parsed = parseProxyUrl(url);
    ASSERT_FALSE(parsed) << url;
    EXPECT_FALSE(parsed.error().empty() || parsed.error().find("secret") != std::string::npos) << parsed.error();
  }
}

TEST(Arguments, UsageErrors) {
  const std::string see = "; see tavlune --help", valueless = " takes no value; see tavlune ";
  for (const auto& [words, message] : std::initializer_list<std::pair<Words, std::string>>{
           {{}, "no command given" + see}, {{"--json"}, "no command given" + see},
           {{"fly"}, "unknown command 'fly'" + see}, {{"stauts"}, "unknown command 'stauts' (did you mean 'status'?)" + see},
           {{"dis"}, "unknown command 'dis' (did you mean 'disconnect'?)" + see},
           {{"help", "stat"}, "there is no command 'stat' (did you mean 'status'?)" + see},
           {{"connect", "--hots", "h"}, "unknown option '--hots' for connect (did you mean '--host'?); see tavlune connect --help"},
           {{"status", "--json=1"}, "--json" + valueless + "status --help"}, {{"--version=2"}, "--version" + valueless + "--help"},
           {{"status", "--timeout"}, "--timeout needs a value"},
           {{"status", "--timeout", "0"}, "--timeout needs a number of seconds above 0 (at most a week)"},
           {{"--timeout=soon", "status"}, "--timeout needs a number of seconds above 0 (at most a week)"},
           {{"helper", "remove"}, "helper takes status or uninstall, not 'remove'"},
           {{"connect", "--", "--host", "h"}, "unexpected argument 'h' for connect; see tavlune connect --help"},
           {{"--verbose", "status"}, "unknown option '--verbose'" + see}, {{"help", "fly"}, "there is no command 'fly'" + see},
           {{"status", "now"}, "unexpected argument 'now' for status; see tavlune status --help"},
           {{"status", "--host", "h"}, "unknown option '--host' for status; see tavlune status --help"},
           {{"connect"}, "connect needs a proxy URL or --host and --port"}, {{"connect", "--host", "h"}, "connect needs --port"},
           {{"connect", "--port"}, "--port needs a value"},
           {{"connect", "socks5://h:1", "--host", "g"}, "give the proxy either as a URL or with --host and --port, not both"},
           {{"connect", "socks5://h:1", "socks5://g:2"}, "unexpected argument 'socks5://g:2' for connect; see tavlune connect --help"},
           {{"connect", "--host=h", "--port=1", "--password", "p", "--password-stdin"}, "give --password or --password-stdin, not both"},
           {{"connect", "--no-webrtc-protection=yes", "h"}, "--no-webrtc-protection" + valueless + "connect --help"},
           {{"connect", "h:1", "--password-stdin=x"}, "--password-stdin" + valueless + "connect --help"},
           {{"webrtc"}, "webrtc needs on or off"}, {{"webrtc", "maybe"}, "webrtc needs on or off"},
           {{"webrtc", "on", "off"}, "webrtc needs on or off"}, {{"call"}, "call needs a method name"},
           {{"call", "m", "{}", "x"}, "unexpected argument 'x' for call; see tavlune call --help"},
           {{"check", "--host", "h"}, "check needs --port"}, {{"status", "-q", "--system"}, "give --quiet or --system, not both"},
           {{"check", "h:1", "--type", "x"}, "unknown option '--type' for check; see tavlune check --help"}}) {
    auto parsed = parseArguments(words);
    EXPECT_EQ(parsed ? "accepted" : parsed.error(), message);
  }
}

EncodableValue text(const char* s) { return EncodableValue(s); }
Expected<EncodableMap, std::string> connectMap(const Words& words, std::optional<std::string> password = {}) {
  auto parsed = parseArguments(words);
  if (!parsed) return unexpected("parse: " + parsed.error());
  return connectArguments(parsed->connect, password);
}

TEST(ConnectArguments, UrlAndFlagFormsGiveTheSameCall) {
  const EncodableMap expected = {
      {text("host"), text("10.0.0.1")}, {text("port"), EncodableValue(int32_t{1080})}, {text("protocol"), text("socks5")},
      {text("username"), text("u@x")}, {text("password"), text("p:w")}, {text("webRtcProtection"), EncodableValue(false)},
      {text("connectionType"), text("residential")}, {text("profileId"), text("prof-1")},
      {text("sessionId"), EncodableValue(int32_t{-7})}, {text("countryCode"), text("DE")}, {text("country"), text("Germany")},
      {text("state"), text("Berlin")}, {text("city"), text("Berlin")}};
  const Words rest = {"--no-webrtc-protection", "--type", "residential", "--profile-id", "prof-1", "--country-code", "DE",
                      "--country", "Germany", "--state", "Berlin", "--city=Berlin"};
  Words url = {"connect", "socks5://u%40x:p%3Aw@10.0.0.1:1080", "--session-id", "-7"},
        flags = {"connect", "--host", "10.0.0.1", "--port", "1080", "--protocol", "SOCKS5", "--username", "u@x",
                 "--password", "p:w", "--session-id=-7"};
  url.insert(url.end(), rest.begin(), rest.end()), flags.insert(flags.end(), rest.begin(), rest.end());
  EXPECT_EQ(connectMap(url).value(), expected);
  EXPECT_EQ(connectMap(flags).value(), expected);
  EXPECT_EQ(connectMap({"connect", "socks5://u@h:1", "--password-stdin"}, "from stdin").value().at(text("password")), text("from stdin"));
  // Only what was given.
  EXPECT_EQ(connectMap({"connect", "--host", "h", "--port", "8080"}).value(),
            (EncodableMap{{text("host"), text("h")}, {text("port"), EncodableValue(int32_t{8080})},
                          {text("protocol"), text("http")}, {text("webRtcProtection"), EncodableValue(true)}}));
  EXPECT_EQ(connectMap({"connect", "http://h:1", "--session-id", "9000000000"}).value().at(text("sessionId")),
            EncodableValue(int64_t{9000000000}));
  EXPECT_EQ(connectMap({"connect", "--host", "[::1]", "--port", "3128"}).value().at(text("host")), text("::1"));
}

TEST(ConnectArguments, Refused) {
  const std::string noUser = "a password needs a user name: give --username USER or USER:PASSWORD@ in the URL";
  for (const auto& [words, message] : std::initializer_list<std::pair<Words, std::string>>{
           {{"connect", "--host", "h", "--port", "http"}, "--port: the port must be a whole number from 1 to 65535"},
           {{"connect", "--host", "h", "--port", "1", "--protocol", "ftp"}, "--protocol must be http, https, socks4 or socks5"},
           {{"connect", "http://h:1", "--session-id", "1.5"}, "--session-id must be a whole number"},
           {{"connect", "http://h:1", "--session-id", "99999999999999999999"}, "--session-id must be a whole number"},
           {{"connect", "http://u@h:1", "--username", "v"}, "the user name is given both in the URL and with --username"},
           {{"connect", "http://u:secret@h:1", "--password", "q"}, "the password is given both in the URL and as an option"},
           {{"connect", "http://h"}, "the proxy URL is not valid: the URL needs a port: expected [PROTOCOL://][USER[:PASSWORD]@]HOST:PORT"},
           // Refused before a password is read, not dropped by the application later.
           {{"connect", "--host", "h", "--port", "1", "--password", "p"}, noUser},
           {{"connect", "http://:secret@h:1"}, noUser}, {{"connect", "h:1", "--password-stdin"}, noUser},
           // Hosts no proxy has, refused before the application would pass them to curl.
           {{"connect", "--host", "my host", "--port", "1"}, "--host 'my host' has white space or a control character, which no host name has"},
           {{"check", "--host", "127.0.0.1\n", "--port", "1"}, "--host '127.0.0.1\\n' has white space or a control character, which no host name has"},
           {{"connect", "http://u:secret@h\xC2\xA0x:1"}, "the proxy URL's host 'h\xC2\xA0x' has white space or a control character, which no host name has"},
           {{"connect", "--host", "", "--port", "1"}, "--host '' is empty"},
           {{"connect", "--host", "\xff\xC2\x9B", "--port", "1"}, "--host '\\xff\\x9b' is not UTF-8 text"},
           {{"connect", "--host", std::string(254, 'a'), "--port", "1"},
            "--host '" + std::string(60, 'a') + "...' is 254 bytes long; a host name has at most 253"}}) {
    auto map = connectMap(words);
    EXPECT_EQ(map ? "accepted" : map.error(), message);
  }
}
using Pairs = std::initializer_list<std::pair<const char*, EncodableValue>>;
EncodableValue map(Pairs entries) {
  EncodableMap out;
  for (const auto& [key, value] : entries) out[EncodableValue(key)] = value;
  return EncodableValue(out);
}
EncodableValue i32(int32_t v) { return EncodableValue(v); }
EncodableValue i64(int64_t v) { return EncodableValue(v); }

// Times in the local zone: a zone two hours east of UTC, with no zone database needed.
TEST(ReplyText, StatusInspectAndHints) {
  const char* zone = std::getenv("TZ");
  const std::optional<std::string> saved = zone ? std::optional<std::string>(zone) : std::nullopt;
  setenv("TZ", "TST-2", 1), tzset();
  const Pairs connected = {{"phase", text("connected")}, {"protocol", text("socks5")}, {"connectedAt", i64(0)}};
  EncodableValue details = map(connected), state = map(connected);
  std::get<EncodableMap>(state)[text("connectionType")] = text("manual");
  for (const auto& [key, value] : Pairs{{"host", text("::1")}, {"port", i32(1080)}, {"webRtcProtection", EncodableValue(true)},
                                        {"services", EncodableValue(EncodableList{text("Wi-Fi"), text("Ethernet")})}})
    std::get<EncodableMap>(details)[text(key)] = value;
  for (const auto& [value, expected] : std::initializer_list<std::pair<EncodableValue, const char*>>{
           {map({{"phase", text("offline")}}), "Not connected.\n"}, {map({{"phase", text("connecting")}}), "Phase: connecting\n"},
           {EncodableValue(true), "Phase: unknown\n"},
           {map({{"phase", text("connected")}, {"connectionType", text("manual")}, {"sessionId", i32(0)},
                 {"protocol", text("socks5")}, {"connectedAt", i64(1700000000900)}}),
            "Connected (socks5, manual) since 2023-11-15 00:13:20 TST.\n"},
           {map({{"phase", text("connected")}, {"connectionType", text("residential")}, {"sessionId", i32(42)},
                 {"protocol", text("http")}, {"connectedAt", i64(0)}, {"profileId", text("p1")}, {"countryCode", text("DE")},
                 {"country", text("Germany")}, {"city", text("Berlin")}}),
            "Connected (http, residential) since 1970-01-01 02:00:00 TST.\n"
            "  profile:  p1\n  session:  42\n  location: Berlin, Germany (DE)\n"}})
    EXPECT_EQ(statusText(value), expected);
  const EncodableValue owed = map({{"phase", text("offline")}, {"takeBackPending", EncodableValue(true)}});
  EXPECT_EQ(statusText(owed, &owed), "Not connected, but the proxy settings are still Tavlune's: taking them back has not "
                                     "finished (it is retried; tavlune disconnect tries now).\n");
  // With the window channel's view: the proxy itself, the services, the protection.
  EXPECT_EQ(statusText(state, &details), "Connected through socks5://[::1]:1080 since 1970-01-01 02:00:00 TST.\n"
                                         "  services: Wi-Fi, Ethernet\n  WebRTC:   protection on\n  type:     manual\n");
  EXPECT_EQ(connectingText(map({{"phase", text("proving")}, {"protocol", text("socks5")}, {"host", text("h")}, {"port", i32(1)},
                                {"pass", i32(2)}, {"passes", i32(5)}, {"lastError", text("curl: (7) x\nmore")}, {"behind", i32(1)}})),
            "Connecting through socks5://h:1: checking the proxy, pass 2 of 5 \xE2\x80\x94 last: curl: (7) x.\n"
            "  1 more connect waits behind it.\n");
  saved ? setenv("TZ", saved->c_str(), 1) : unsetenv("TZ");
  tzset();
  EXPECT_EQ(inspectText(map({{"ip", text("203.0.113.7")}, {"country", text("Germany")}, {"countryCode", text("DE")},
                             {"city", text("")}, {"state", text("Berlin")}, {"isp", text("Example Net")}, {"speed", text("12.5 Mbps")}})),
            "IP address: 203.0.113.7\nCountry:    Germany (DE)\nRegion:     Berlin\nCity:       unknown\n"
            "ISP:        Example Net\nSpeed:      12.5 Mbps\n");
  // A command's own hint first, then the one for any command, else none.
  for (const auto& [command, code, part] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
           {"connect", "EXISTING_PROXY_ACTIVE", "switch it off"}, {"inspect", "PROXY_VALIDATION_FAILED", "nothing to inspect"},
           {"connect", "PROXY_VALIDATION_FAILED", "did not carry"}, {"status", "PROXY_VALIDATION_FAILED", ""}, {"connect", "X", ""}}) {
    const std::string hint = errorHint(command, code);
    EXPECT_TRUE(*part ? hint.find(part) != std::string::npos : hint.empty()) << command << " " << code << ": " << hint;
  }
}
}  // namespace
}  // namespace tavlune::cli
