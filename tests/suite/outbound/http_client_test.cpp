// Outbound HTTP against fake services on 127.0.0.1: what goes out (method, headers, body) and how
// the three results are formed, including the failure paths callers rely on.
#include "suite/outbound/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.h"
#include "test_support.h"

namespace hrp {
namespace {

using testing::FakeHttpServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

// Calls InitOutboundHttp once before any test in the binary. gtest owns the environment object
// once it is registered.
class OutboundHttpEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitOutboundHttp(); }
};
// Registration happens during static initialisation, before main runs the tests. The returned
// pointer is not used again.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new OutboundHttpEnvironment);

// Short limits so the time-limit cases end quickly; ordinary replies arrive far within them.
HttpLimits ShortLimits() {
  // Only the request and download limits are shortened to 3000 ms; other fields keep their
  // defaults.
  HttpLimits limits;
  limits.request = std::chrono::milliseconds(3000);
  limits.download = std::chrono::milliseconds(3000);
  return limits;
}

// An address where nothing listens.
std::string UnreachableUrl(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(hrp::testing::FreePort()) + path;
}

// Each test gets its own fake server, so recorded requests and replies never carry over.
class HttpRequestTest : public ::testing::Test {
 protected:
  // Argument order, as all calls here use it: method, URL, body, content type, accepted type,
  // extra header lines, limits. GET sends no body and no content type.
  HttpResult Get(const std::string& path, const std::string& accept = "application/json") {
    return HttpRequest("GET", server_.url(path), "", "", accept, {}, ShortLimits());
  }

  FakeHttpServer server_;
};

// Spaces, CR, LF and tabs around the reply are trimmed. The query is recorded apart from the path.
// HeaderValues returns every value, so a vector of one proves Accept is sent once.
TEST_F(HttpRequestTest, GetSendsIdentityHeadersAndTrimsTheReply) {
  server_.Reply("GET", "/api/ping", ScriptedReply::Json("  \r\n{\"ok\":true}\n\t "));

  HttpResult result = Get("/api/ping?x=1");

  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "{\"ok\":true}");
  RecordedRequest request = server_.last_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/ping");
  EXPECT_EQ(request.query, "x=1");
  EXPECT_EQ(request.Header("User-Agent"), "QuelvoSuite/1.2.0 (linux64)");
  EXPECT_EQ(request.HeaderValues("Accept"), std::vector<std::string>{"application/json"});
}

// An empty accepted type must not produce an empty Accept header. Any Accept that still arrives
// must not be the JSON default.
TEST_F(HttpRequestTest, EmptyAcceptedTypeSendsNoAcceptOfOurs) {
  server_.Reply("GET", "/a", ScriptedReply::Text("fine"));
  Get("/a", "");
  for (const std::string& value : server_.last_request().HeaderValues("Accept")) {
    EXPECT_NE(value, "") << "an empty accepted type must not be sent as a header";
    EXPECT_EQ(value.find("application/json"), std::string::npos);
  }
}

// A body and content type passed with a lower-case "get" are dropped, and the method still goes
// out as GET.
TEST_F(HttpRequestTest, GetNeverSendsBodyOrContentType) {
  server_.Reply("GET", "/a", ScriptedReply::Text("fine"));

  HttpResult result =
      HttpRequest("get", server_.url("/a"), "{\"x\":1}", "application/json", "", {}, ShortLimits());

  EXPECT_TRUE(result.success);
  RecordedRequest request = server_.last_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.HasHeader("Content-Type"));
}

TEST_F(HttpRequestTest, MethodIsSentUpperCased) {
  // "*" makes the fake answer this path for any method.
  server_.Reply("*", "/m", ScriptedReply::Text("done"));
  for (const char* method : {"post", "Put", "delete", "pAtCh"}) {
    SCOPED_TRACE(method);
    HttpResult result =
        HttpRequest(method, server_.url("/m"), "b", "text/plain", "", {}, ShortLimits());
    EXPECT_TRUE(result.success);
    std::string upper;
    // The expected name is built with toupper, e.g. "pAtCh" becomes "PATCH".
    for (const char* c = method; *c; ++c) upper += static_cast<char>(std::toupper(*c));
    EXPECT_EQ(server_.last_request().method, upper);
    EXPECT_EQ(server_.last_request().body, "b");
  }
}

// The body mixes CR LF, high bytes and an embedded NUL. The NUL is added with push_back because a
// string literal would end at it. Equality proves the bytes went out unaltered and were not cut at
// the NUL.
TEST_F(HttpRequestTest, PostSendsBodyBytesUnchangedWithItsContentType) {
  server_.Reply("POST", "/send", ScriptedReply::Json("{\"ok\":true}"));
  std::string body = "line one\nline two\r\n\x01\xff\xfe end";
  body.push_back('\0');
  body += "after nul";

  HttpResult result = HttpRequest("POST", server_.url("/send"), body, "application/xml",
                                  "application/xml", {}, ShortLimits());

  EXPECT_TRUE(result.success);
  RecordedRequest request = server_.last_request();
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.HeaderValues("Content-Type"), std::vector<std::string>{"application/xml"});
  EXPECT_EQ(request.Header("Accept"), "application/xml");
}

// An empty POST body is expected to carry no Content-Type, even when one is passed.
TEST_F(HttpRequestTest, PostWithEmptyBodySendsNoBodyAndNoContentType) {
  server_.Reply("POST", "/empty", ScriptedReply::Json("{\"ok\":true}"));

  HttpResult result = HttpRequest("post", server_.url("/empty"), "", "application/json",
                                  "application/json", {}, ShortLimits());

  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.status, 200);
  RecordedRequest request = server_.last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.HasHeader("Content-Type"));
}

// Lines that are empty or only blanks or tabs are skipped rather than sent as malformed headers.
TEST_F(HttpRequestTest, ExtraHeaderLinesGoOutUnchangedAndBlankOnesAreSkipped) {
  server_.Reply("POST", "/h", ScriptedReply::Json("{}"));
  std::vector<std::string> headers = {"apikey: secret-1", "   ", "", "\t",
                                      "Authorization: Bearer  tok  "};

  HttpResult result = HttpRequest("POST", server_.url("/h"), "{}", "application/json",
                                  "application/json", headers, ShortLimits());

  EXPECT_TRUE(result.success);
  RecordedRequest request = server_.last_request();
  EXPECT_EQ(request.Header("apikey"), "secret-1");
  // Only the server's own parsing trims the value's ends; the inner double space survives.
  EXPECT_EQ(request.Header("Authorization").substr(0, 11), "Bearer  tok");
}

// The status comes from the transfer: a body holding marker-like text such as ":999" is returned
// whole, and the status stays the server's 201.
TEST_F(HttpRequestTest, ReplyContainingTheOldStatusMarkerIsReturnedWhole) {
  const std::string body = "before\n__QLV_HTTP__:999\nafter __QLV_HTTP__:";
  server_.Reply("GET", "/marker", ScriptedReply::Text(body, 201));

  HttpResult result = Get("/marker");

  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(result.body, body);
}

// HttpRequest succeeds whenever a reply arrives, whatever its status. RequestJson also needs a
// non-empty body, so a 404 with no body fails there.
TEST_F(HttpRequestTest, NotFoundWithEmptyBodySucceedsButRequestJsonFails) {
  server_.Reply("GET", "/missing", ScriptedReply::Json("", 404));

  HttpResult raw = Get("/missing");
  EXPECT_TRUE(raw.success);
  EXPECT_EQ(raw.status, 404);
  EXPECT_EQ(raw.body, "");

  JsonReply json = RequestJson("GET", server_.url("/missing"), "", ShortLimits());
  EXPECT_FALSE(json.success);
  EXPECT_EQ(json.body, "");
}

// RequestJson succeeds on a 500 that has a body, so callers must inspect the body themselves. It
// sends JSON as both Content-Type and Accept.
TEST_F(HttpRequestTest, RequestJsonCountsAnErrorPageWithABodyAsSuccess) {
  server_.Reply("POST", "/fail", ScriptedReply::Json("{\"error\":\"boom\"}", 500));

  JsonReply json = RequestJson("post", server_.url("/fail"), "{\"a\":1}", ShortLimits());

  EXPECT_TRUE(json.success);
  EXPECT_EQ(json.body, "{\"error\":\"boom\"}");
  RecordedRequest request = server_.last_request();
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.body, "{\"a\":1}");
}

// Both a relative Location ("/middle") and an absolute one are followed, and the fake records all
// three hops.
TEST_F(HttpRequestTest, RedirectsAreFollowedToTheFinalReply) {
  server_.Reply("GET", "/old", ScriptedReply::Redirect("/middle", 301));
  server_.Reply("GET", "/middle", ScriptedReply::Redirect(server_.url("/new"), 302));
  server_.Reply("GET", "/new", ScriptedReply::Json("{\"moved\":true}"));

  HttpResult result = Get("/old");

  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "{\"moved\":true}");
  EXPECT_EQ(server_.request_count(), 3u);
}

// A 307 is expected to repeat the POST with the same body at the new path.
TEST_F(HttpRequestTest, TemporaryRedirectKeepsMethodAndBody) {
  server_.Reply("POST", "/v1/push", ScriptedReply::Redirect("/v2/push", 307));
  server_.Reply("POST", "/v2/push", ScriptedReply::Json("{\"ok\":true}"));

  HttpResult result = HttpRequest("POST", server_.url("/v1/push"), "{\"n\":1}", "application/json",
                                  "application/json", {}, ShortLimits());

  EXPECT_TRUE(result.success);
  RecordedRequest request = server_.last_request();
  EXPECT_EQ(request.path, "/v2/push");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "{\"n\":1}");
}

// The silent route never answers, so the 300 ms limit ends the transfer. Status 0 marks no reply,
// and the body holds the transfer's error text; "imed out" matches either capitalisation.
// RequestJson with the same limits also fails.
TEST_F(HttpRequestTest, ServerThatNeverAnswersIsCutOffByTheTimeLimit) {
  server_.Reply("GET", "/slow", ScriptedReply::Silent());
  HttpLimits limits;
  limits.request = std::chrono::milliseconds(300);

  HttpResult result = HttpRequest("GET", server_.url("/slow"), "", "", "", {}, limits);

  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.body.find("imed out"), std::string::npos) << result.body;
  EXPECT_FALSE(RequestJson("GET", server_.url("/slow"), "", limits).success);
}

// A method that is empty or holds a blank or a line break, or a header line with a line break, is
// refused with a fixed message and status 0. The final count shows nothing reached the server.
TEST_F(HttpRequestTest, UnsafeMethodOrHeaderLineIsRefusedWithoutSending) {
  struct Case {
    const char* name;
    std::string method;
    std::vector<std::string> headers;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"method with a blank", "GE T", {}, "The request method is not valid."},
      {"method with a line break", "POST\r\nX-Evil: 1", {}, "The request method is not valid."},
      {"empty method", "", {}, "The request method is not valid."},
      {"header with a line break",
       "POST",
       {"apikey: a\r\nX-Evil: 1"},
       "A request header line is not valid."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    HttpResult result = HttpRequest(row.method, server_.url("/x"), "b", "text/plain", "",
                                    row.headers, ShortLimits());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.body, row.message);
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// All three calls fail against a port with nothing listening. The empty temp directory afterwards
// shows the download left no temporary or partial file.
TEST(HttpUnreachableTest, AllThreeOperationsFailWhenNothingListens) {
  hrp::testing::TempDir dir;

  HttpResult result = HttpRequest("GET", UnreachableUrl("/x"), "", "", "", {}, ShortLimits());
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.body.empty()) << "the transfer's error text is the body";

  EXPECT_FALSE(RequestJson("POST", UnreachableUrl("/x"), "{}", ShortLimits()).success);

  std::string target = dir / "file.bin";
  EXPECT_FALSE(HttpDownload(UnreachableUrl("/file.bin"), target, ShortLimits()));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no partial file is left behind";
}

TEST(HttpProtocolTest, OnlyHttpAndHttpsAreFetched) {
  hrp::testing::TempDir dir;
  hrp::testing::WriteFile(dir / "secret.txt", "private");

  HttpResult result =
      HttpRequest("GET", "file://" + (dir / "secret.txt"), "", "", "", {}, ShortLimits());

  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.body.find("private"), std::string::npos);
}

class HttpDownloadTest : public ::testing::Test {
 protected:
  FakeHttpServer server_;
  hrp::testing::TempDir dir_;
};

// 200000 bytes where byte i is i*7%256. Since 7 and 256 share no factor, every 256-byte run holds
// all values, NUL included; e.g. i=37 gives 259%256=3. One entry in the directory afterwards means
// no temporary file remains.
TEST_F(HttpDownloadTest, WritesTheExactBytesAfterRedirects) {
  std::string payload(200'000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 256);
  ScriptedReply file = ScriptedReply::Text(payload);
  file.content_type = "application/octet-stream";
  server_.Reply("GET", "/latest", ScriptedReply::Redirect("/files/app.bin"));
  server_.Reply("GET", "/files/app.bin", file);
  std::string target = dir_ / "app.bin";

  ASSERT_TRUE(HttpDownload(server_.url("/latest"), target, ShortLimits()));

  EXPECT_EQ(hrp::testing::ReadFile(target), payload);
  EXPECT_EQ(server_.last_request().Header("User-Agent"), "QuelvoSuite/1.2.0 (linux64)");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// For a 404, a 500 and a reply that never comes (300 ms download limit), a new destination is
// never created and an existing file keeps its old contents. After every case only existing.bin is
// in the directory.
TEST_F(HttpDownloadTest, FailureLeavesNoFileAndKeepsAnOldOne) {
  server_.Reply("GET", "/gone", ScriptedReply::Text("not here", 404));
  server_.Reply("GET", "/broken", ScriptedReply::Text("server error page", 500));
  server_.Reply("GET", "/slow", ScriptedReply::Silent());
  HttpLimits quick;
  quick.download = std::chrono::milliseconds(300);

  struct Case {
    const char* name;
    const char* path;
  };
  for (const Case& row : {Case{"404", "/gone"}, Case{"500", "/broken"}, Case{"silent", "/slow"}}) {
    SCOPED_TRACE(row.name);
    std::string fresh = dir_ / "fresh.bin";
    EXPECT_FALSE(HttpDownload(server_.url(row.path), fresh, quick));
    EXPECT_FALSE(std::filesystem::exists(fresh));

    std::string existing = dir_ / "existing.bin";
    hrp::testing::WriteFile(existing, "previous version");
    EXPECT_FALSE(HttpDownload(server_.url(row.path), existing, quick));
    EXPECT_EQ(hrp::testing::ReadFile(existing), "previous version");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no partial file is left beside the destination";
  }
}

// The download is expected to fail rather than create the missing folders.
TEST_F(HttpDownloadTest, MissingDestinationFolderFails) {
  server_.Reply("GET", "/f", ScriptedReply::Text("data"));
  EXPECT_FALSE(HttpDownload(server_.url("/f"), dir_ / "no/such/folder/f.bin", ShortLimits()));
}

// 12 threads each send 6 POSTs, 72 in all, and the handler echoes method, path and body, so each
// thread can check it got its own reply. Mismatches are counted in an atomic and checked after the
// joins, keeping the assertion on the main thread.
TEST(HttpConcurrencyTest, ManyThreadsAtOnceEachGetTheirOwnReply) {
  FakeHttpServer server;
  server.Handle([](const RecordedRequest& request) {
    return ScriptedReply::Json(request.method + " " + request.path + " " + request.body);
  });
  constexpr int kThreads = 12;
  constexpr int kRequestsEach = 6;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value so each thread keeps its own index; everything else is shared by
    // reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        std::string path = "/t" + std::to_string(t) + "/r" + std::to_string(i);
        // Unique while i stays below 100, e.g. t=3 and i=5 give "body-305".
        std::string body = "body-" + std::to_string(t * 100 + i);
        HttpResult result = HttpRequest("post", server.url(path), body, "text/plain", "",
                                        {"X-Thread: " + std::to_string(t)}, ShortLimits());
        if (!result.success || result.status != 200 || result.body != "POST " + path + " " + body) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(mismatches.load(), 0);
  std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), static_cast<size_t>(kThreads * kRequestsEach));
  for (const RecordedRequest& request : requests) {
    // The X-Thread header must match the thread number in the path, showing extra header lines
    // were not mixed up between threads.
    EXPECT_EQ(request.path.substr(0, 2 + request.Header("X-Thread").size()),
              "/t" + request.Header("X-Thread"));
  }
}

}  // namespace
}  // namespace hrp
