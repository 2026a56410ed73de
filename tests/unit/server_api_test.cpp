#include "net/server_api.hpp"

#include <gtest/gtest.h>

#include "../support/https_test_server.hpp"
#include "../support/plain_listener.hpp"

namespace quorbelin {
namespace {

using std::chrono::milliseconds;
using test::Connection;
using test::HttpsTestServer;
using test::ReceivedRequest;

// 64 characters with the punctuation the form encoding must escape.
const std::string kToken = "Tk+/=&%~abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRS_";
// The expected encoding of kToken escapes '~' along with '+', '/', '=', '&' and '%', but leaves
// '_' bare, the same sets the form-encoding cases below keep and escape.
const std::string kEncodedToken =
    "Tk%2B%2F%3D%26%25%7Eabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRS_";

// The members set their variables while the fixture lives, so each test body runs with all three
// in place.
class ServerApiTest : public ::testing::Test {
 protected:
  // The trust root the client is pointed at, so the local servers' certificates verify.
  test::ScopedEnv ca_{"QUORBELIN_TLS_CA_FILE", (test::test_pki() / "ca.pem").string()};
  // api_request puts this value into every form it sends as the `token` field, as the body
  // assertions below show.
  test::ScopedEnv token_{"QUORBELIN_SERVICE_ACCESS_TOKEN", kToken};
  // Keeps requests to the loopback servers away from any proxy set in the environment.
  test::ScopedEnv no_proxy_{"no_proxy", "127.0.0.1"};
};

// A server that gives every request the same reply.
HttpsTestServer replying(std::string reply) {
  // The reply is captured by value, so the handler holds its own copy for as long as the server
  // lives.
  return HttpsTestServer([reply](const ReceivedRequest&, Connection& c) { c.send(reply); });
}

// Flattens an ApiResult into one string for assertions. A success is dumped after "payload " so
// that an unexpected success still shows in the message. Alternative 0 of the error gives the
// marker "reply?", and only an ApiFailure gives its own text.
std::string failure_text(const ApiResult& result) {
  if (result.index() == 0) return "payload " + std::get<0>(result).dump();
  const auto& error = std::get<1>(result);
  if (error.index() == 0) return "reply?";
  return std::get<ApiFailure>(error).text;
}

// Spaces become '+', '&' and '=' are percent-escaped, and non-ASCII text is escaped byte by byte
// as UTF-8 (ü becomes %C3%BC). "*-._" stay bare while "~+%/" are escaped, pairs are joined with
// '&', and an empty map gives an empty body.
TEST(FormEncodingTest, FollowsTheWhatwgSerialiser) {
  struct Case {
    FormMap form;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{{"a", "b"}}, "a=b"},
      {{{"name", "two words"}}, "name=two+words"},
      {{{"q", "a&b=c"}}, "q=a%26b%3Dc"},
      {{{"city", "Zürich"}}, "city=Z%C3%BCrich"},
      {{{"keep", "*-._"}, {"odd key", "~+%/"}}, "keep=*-._&odd+key=%7E%2B%25%2F"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencoded(c.form), c.body);
}

// Strings come back without quotes, so an error payload reads as plain text, while every other
// value is dumped compactly with no spaces.
TEST(JsonTextFormTest, StringsBareEverythingElseCompact) {
  EXPECT_EQ(json_text_form("Bad data"), "Bad data");
  EXPECT_EQ(json_text_form(nullptr), "null");
  EXPECT_EQ(json_text_form(true), "true");
  EXPECT_EQ(json_text_form(12.5), "12.5");
  EXPECT_EQ(json_text_form(nlohmann::json::parse(R"({"a": [1, "x"]})")), R"({"a":[1,"x"]})");
}

TEST_F(ServerApiTest, SuccessReturnsPayloadAndSendsTheFormOnce) {
  // The envelope's extra member x is ignored, and only payload is returned.
  auto server = replying(test::json_reply(R"({"respond":"success","payload":{"v":"1"},"x":2})"));
  auto result = api_request(server.url("/apis/x"), FormMap{{"token", "mine"}, {"a b", "ü"}}, false);
  ASSERT_EQ(result.index(), 0u) << failure_text(result);
  EXPECT_EQ(std::get<0>(result), nlohmann::json::parse(R"({"v":"1"})"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/apis/x");
  // The caller's own "token" value "mine" is replaced by the configured token. The keys come out
  // sorted rather than in the order given, and "a b" encodes as a+b.
  EXPECT_EQ(request.body, "a+b=%C3%BC&token=" + kEncodedToken);
  EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(request.headers.at("accept"), "*/*");
  // No user-agent header is sent at all.
  EXPECT_EQ(request.headers.count("user-agent"), 0u);
}

TEST_F(ServerApiTest, NoFormSendsOnlyTheToken) {
  auto server = replying(test::json_reply(R"({"respond":"success","payload":1})"));
  auto result = api_request(server.url("/"), std::nullopt, true);  // no GUI: no window, no wait
  ASSERT_EQ(result.index(), 0u) << failure_text(result);
  // With no form, the body holds the token field alone.
  EXPECT_EQ(server.requests().at(0).body, "token=" + kEncodedToken);
}

// respond picks the outcome. error, info and danger become reply errors of that kind, whose text
// is the payload: a string bare, anything else as compact JSON. An unknown respond, whether
// "Success" in other case or a number, gives kind null. A missing or null payload, a null respond,
// a top-level array or a bare number all give the same fixed failure.
TEST_F(ServerApiTest, RepliesOfOtherKindsAndWrongShapes) {
  struct Case {
    std::string body;
    std::optional<MessageKind> kind;  // none: a failure
    std::string text;
  } cases[] = {
      {R"({"respond":"error","payload":"Bad data"})", MessageKind::error, "Bad data"},
      {R"({"respond":"info","payload":{"a":[1, null]}})", MessageKind::info, R"({"a":[1,null]})"},
      {R"({"respond":"danger","payload":false})", MessageKind::danger, "false"},
      {R"({"respond":"Success","payload":"x"})", MessageKind::null, "x"},
      {R"({"respond":1,"payload":"x"})", MessageKind::null, "x"},
      {R"({"respond":"success","payload":null})", std::nullopt, "Access Data is not valid."},
      {R"({"respond":"success"})", std::nullopt, "Access Data is not valid."},
      {R"({"respond":null,"payload":3})", std::nullopt, "Access Data is not valid."},
      {R"([{"respond":"success","payload":3}])", std::nullopt, "Access Data is not valid."},
      {"42", std::nullopt, "Access Data is not valid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto server = replying(test::json_reply(c.body));
    auto result = api_request(server.url("/"), std::nullopt, false);
    // Every case fails, so the result must hold alternative 1, the error.
    ASSERT_EQ(result.index(), 1u);
    const auto& error = std::get<1>(result);
    if (c.kind) {
      // Alternative 0 of the error is the ApiReplyError and alternative 1 the failure.
      ASSERT_EQ(error.index(), 0u) << api_error_text(error);
      EXPECT_EQ(std::get<ApiReplyError>(error).kind, *c.kind);
    } else {
      ASSERT_EQ(error.index(), 1u);
    }
    EXPECT_EQ(api_error_text(error), c.text);
  }
}

TEST_F(ServerApiTest, BodyThatIsNotJson) {
  auto server = replying(test::http_reply(200, "<html><body>Oops</body></html>"));
  auto text = failure_text(api_request(server.url("/"), std::nullopt, false));
  EXPECT_EQ(text.rfind("Data decode error: ", 0), 0u) << text;
  // The prefix "Data decode error: " is 19 characters, so this checks that some parser detail
  // follows it.
  EXPECT_GT(text.size(), 19u);
}

TEST_F(ServerApiTest, BodyInTheDeclaredCharset) {
  // The body carries é as the single byte E9 of ISO-8859-1.
  std::string latin1 = "{\"respond\":\"success\",\"payload\":\"caf\xE9\"}";
  auto server =
      replying(test::http_reply(200, latin1, {"Content-Type: text/plain; charset=ISO-8859-1"}));
  auto result = api_request(server.url("/"), std::nullopt, false);
  ASSERT_EQ(result.index(), 0u) << failure_text(result);
  // The body was decoded with the declared charset, so é arrives as the UTF-8 bytes C3 A9.
  EXPECT_EQ(std::get<0>(result), "caf\xC3\xA9");
}

TEST_F(ServerApiTest, StatusOutsideTwoHundredsIgnoresTheBody) {
  std::string good = R"({"respond":"success","payload":1})";
  // Even though the body is a valid success envelope, each of these statuses yields only the fixed
  // text.
  for (int status : {404, 500, 302}) {
    SCOPED_TRACE(status);
    auto server = replying(test::http_reply(status, good));
    EXPECT_EQ(failure_text(api_request(server.url("/"), std::nullopt, false)), "Api Result error");
  }
}

TEST_F(ServerApiTest, FollowsRedirectsUpToTen) {
  // /moved answers with a 307 to /final, and /loop redirects to itself forever.
  HttpsTestServer server([](const ReceivedRequest& request, Connection& c) {
    if (request.target == "/loop") c.send(test::http_reply(302, "", {"Location: /loop"}));
    if (request.target == "/moved") c.send(test::http_reply(307, "", {"Location: /final"}));
    if (request.target == "/final")
      c.send(test::json_reply(R"({"respond":"success","payload":7})"));
  });
  auto moved = api_request(server.url("/moved"), std::nullopt, false);
  ASSERT_EQ(moved.index(), 0u) << failure_text(moved);
  EXPECT_EQ(std::get<0>(moved), 7);
  EXPECT_EQ(server.requests().back().body, "token=" + kEncodedToken);  // 307 keeps the POST

  auto loop = failure_text(api_request(server.url("/loop"), std::nullopt, false));
  EXPECT_EQ(loop.rfind("Api request error: ", 0), 0u) << loop;
  // The 2 are the /moved and /final requests made by the earlier call.
  EXPECT_EQ(server.requests().size(), 2u + 11u);  // the first request and ten redirects
}

// The token goes only to the service's own https scheme, host and port.
TEST_F(ServerApiTest, RedirectsNeverTakeTheTokenElsewhere) {
  // A non-TLS listener that only counts connections, used as the http redirect target.
  test::PlainListener plain;
  HttpsTestServer other([](const ReceivedRequest&, Connection& c) {
    c.send(test::json_reply(R"({"respond":"success","payload":"elsewhere"})"));
  });
  // Each path answers with a 307 to a target that differs from the service in one part: the
  // scheme, the port, the host, or the host alone with the same port and path.
  HttpsTestServer server([&](const ReceivedRequest& request, Connection& c) {
    auto moved = [&](const std::string& location) {
      c.send(test::http_reply(307, "", {"Location: " + location}));
    };
    if (request.target == "/to-http") moved(plain.url("/"));
    if (request.target == "/to-port") moved(other.url("/"));
    if (request.target == "/to-host") moved("https://localhost:" + std::to_string(other.port()));
    // Same port and path as the service but another host name, so a refusal here rests on the host
    // alone.
    if (request.target == "/to-host-same-port")
      moved("https://localhost:" + std::to_string(server.port()) + "/final");
    if (request.target == "/final")
      c.send(test::json_reply(R"({"respond":"success","payload":1})"));
  });
  for (const char* path : {"/to-http", "/to-port", "/to-host", "/to-host-same-port"}) {
    SCOPED_TRACE(path);
    std::size_t before = server.requests().size();
    auto text =
        failure_text(api_request(server.url(path), std::nullopt, false, milliseconds(2000)));
    EXPECT_EQ(text.rfind("Api request error: Redirect refused: ", 0), 0u) << text;
    // Only the first request reaches the service, because the redirect is refused before any
    // follow-up is sent.
    EXPECT_EQ(server.requests().size(), before + 1);
  }
  // Neither foreign target saw a connection or a request, so the token never reached them.
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_TRUE(other.requests().empty());

  // Calling a plain http address directly is refused before any connection is made.
  auto clear = failure_text(api_request(plain.url("/"), std::nullopt, false, milliseconds(2000)));
  EXPECT_EQ(clear, "Api request error: Not an https address: " + plain.url("/"));
  EXPECT_EQ(plain.connections(), 0);
}

// A reply the service would never send is malformed: too large, or nested too deep.
TEST_F(ServerApiTest, LargeAndDeepRepliesAreMalformed) {
  // nested(n) puts n empty arrays one inside another; nested(2) is "[[]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto reply_with = [](const std::string& payload) {
    return R"({"respond":"success","payload":)" + payload + "}";
  };
  std::string envelope = reply_with(R"("")");
  // Pads a string payload so that the whole reply is exactly 1 MiB (1048576 bytes). The envelope
  // with an empty string is measured first, and the padding fills the rest, since its two quotes
  // are already counted in that envelope.
  std::string fits(std::size_t(1) << 20, 'x');
  fits = reply_with('"' + fits.substr(0, fits.size() - envelope.size()) + '"');
  struct Case {
    std::string name, body;
    bool accepted;
  } cases[] = {
      {"64 levels", reply_with(nested(63)), true}, {"65 levels", reply_with(nested(64)), false},
      {"100000 levels", nested(100000), false},    {"1 MiB", fits, true},
      {"1 MiB and a byte", fits + " ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = replying(test::json_reply(c.body));
    auto result = api_request(server.url("/"), std::nullopt, false);
    if (c.accepted) {
      EXPECT_EQ(result.index(), 0u) << failure_text(result);
    } else {
      auto text = failure_text(result);
      EXPECT_EQ(text.rfind("Data decode error: ", 0), 0u) << text;
    }
  }
}

// Each limit bounds one wait, not the whole call. A head that never comes fails as a request
// error, and a body that stalls after its first byte fails as an access error. /steady's two 400
// ms pauses add up to 800 ms, yet it still passes a 600 ms limit.
TEST_F(ServerApiTest, EachWaitHasItsOwnTimeout) {
  HttpsTestServer server([](const ReceivedRequest& request, Connection& c) {
    std::string body = R"({"respond":"success","payload":1})";
    if (request.target == "/slow-head") c.pause(milliseconds(10000));
    if (request.target == "/slow-body") {
      // Content-Length promises the whole body, but only its first byte '{' is sent before the
      // stall.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n{");
      c.pause(milliseconds(10000));
    }
    if (request.target == "/steady") {  // head and body each inside the limit, together not
      c.pause(milliseconds(400));
      c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
      c.pause(milliseconds(400));
      c.send(body);
    }
  });
  auto started = std::chrono::steady_clock::now();
  auto head =
      failure_text(api_request(server.url("/slow-head"), std::nullopt, false, milliseconds(600)));
  EXPECT_EQ(head.rfind("Api request error: ", 0), 0u) << head;
  auto body =
      failure_text(api_request(server.url("/slow-body"), std::nullopt, false, milliseconds(600)));
  EXPECT_EQ(body.rfind("Api access error: ", 0), 0u) << body;
  // Both stalled calls end long before the 10 s pauses, so each was cut off by its own timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  auto steady = api_request(server.url("/steady"), std::nullopt, false, milliseconds(600));
  EXPECT_EQ(steady.index(), 0u) << failure_text(steady);
}

TEST_F(ServerApiTest, UnverifiedCertificateSendsNothing) {
  // The TLS handshake must fail before any HTTP request goes out, which is why the server records
  // none.
  HttpsTestServer server(
      [](const ReceivedRequest&, Connection& c) { c.send(test::json_reply("1")); }, "other-server");
  auto text = failure_text(api_request(server.url("/"), std::nullopt, false));
  EXPECT_EQ(text.rfind("Api request error: ", 0), 0u) << text;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServerApiTest, UrlThatDoesNotParse) {
  // An address that does not parse fails at the request stage, with no server involved.
  auto text = failure_text(api_request("not a url", std::nullopt, false));
  EXPECT_EQ(text.rfind("Api request error: ", 0), 0u) << text;
}

}  // namespace
}  // namespace quorbelin
