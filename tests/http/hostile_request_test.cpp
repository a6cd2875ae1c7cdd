// Requests built to hurt the server: bodies and heads past their ceilings, lying lengths, broken
// chunking, compressed bodies and slow senders. Each gets a clean refusal (or a closed connection
// where nothing sensible can be answered), nothing is written, and the engine keeps serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/guarded_http_server.h"
#include "http/engine_server.h"
#include "http/raw_client.h"

namespace hrp {
namespace {

using nlohmann::json;
using testing::EngineServer;
using testing::RawReply;
using testing::SendRaw;

// Sends malformed and oversized requests over a raw socket to a server with small limits, and
// checks that each gets the listed status and JSON error with Connection: close, or a close with
// no reply. After every case the employees table must still be empty and /api/state must still
// answer 200, so no refused request leaves a row behind or stops the engine serving. Post,
// WithLength and Chunked build on one POST head for /api/employee. kBodyLimit is 64 KiB, which
// keeps the over-limit bodies cheap to send.
constexpr size_t kBodyLimit = 64 * 1024;
constexpr const char* kEmployee =
    R"({"staffNo":"EMP001","fullName":"Jane Wanjiku","basicSalaryKES":50000})";

// Timeouts of about a second make the cases that leave the server waiting end in 408 well inside
// SendRaw's 20-second read window.
TConnectionLimits SmallLimits() {
  TConnectionLimits limits;
  limits.max_body_bytes = kBodyLimit;
  limits.first_byte_timeout = std::chrono::milliseconds(1000);
  limits.head_deadline = std::chrono::milliseconds(1500);
  limits.io_timeout = std::chrono::milliseconds(1000);
  return limits;
}

// Each extra header line must end in CRLF; the CRLF added here is the blank line that ends the
// head. No length is added, so the caller chooses Content-Length or chunking.
std::string Post(const std::string& extra_headers, const std::string& body) {
  return "POST /api/employee HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         extra_headers + "\r\n" + body;
}

std::string WithLength(const std::string& body) {
  return Post("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// Each piece of at most `chunk` bytes gets its size in hex. For example, a 128 KiB body with chunk
// 4096 gives 32 chunks headed "1000", then the closing zero chunk.
std::string Chunked(const std::string& body, size_t chunk) {
  std::string out;
  char size[32];
  for (size_t at = 0; at < body.size(); at += chunk) {
    std::string piece = body.substr(at, chunk);
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return Post("Transfer-Encoding: chunked\r\n", out + "0\r\n\r\n");
}

// A valid employee object padded with spaces to `size` bytes.
std::string PaddedEmployee(size_t size, const char* staff_no = "EMP001") {
  std::string body = std::string(R"({"staffNo":")") + staff_no +
                     R"(","fullName":"Jane Wanjiku","basicSalaryKES":50000})";
  // The spaces go right after the opening brace, so the JSON stays valid and the staff number
  // stays untouched; `size` must be no smaller than the unpadded object.
  body.insert(1, size - body.size(), ' ');
  return body;
}

// Reads the table directly rather than over HTTP, so it sees any row that a refused request might
// have written.
int64_t EmployeeCount(THrPayrollDB& db) {
  return db.OpenQuery("SELECT COUNT(*) FROM employees;").row().Int(0);
}

// One table row: the request bytes, sent exactly as built, with the reply expected for them.
struct HostileCase {
  const char* name;
  std::string request;
  int status;         // 0: the server closes without a reply
  const char* error;  // the reply's error sentence, when there is a reply
};

TEST(HostileRequestTest, EachIsRefusedCleanlyAndNothingIsWritten) {
  EngineServer engine(SmallLimits());
  std::string headers_3000;
  // Every line is short, so this case reaches a limit on the head as a whole rather than on one
  // long line.
  for (int i = 0; i < 3000; ++i) headers_3000 += "X-Filler-" + std::to_string(i) + ": x\r\n";
  // The same 1 MiB target also supplies the 10 KiB request-line case through substr.
  const std::string long_target(1024 * 1024, 'a');
  const std::vector<HostileCase> cases = {
      {"declared body one byte past the limit",
       Post("Content-Length: " + std::to_string(kBodyLimit + 1) + "\r\n", ""), 413,
       kRequestTooLarge},
      {"declared body of 10 GB", Post("Content-Length: 10000000000\r\n", "{}"), 413,
       kRequestTooLarge},
      {"negative length", Post("Content-Length: -1\r\n", kEmployee), 413, kRequestTooLarge},
      {"body past the limit sent whole", WithLength(PaddedEmployee(kBodyLimit + 10)), 413,
       kRequestTooLarge},
      {"chunked body past the limit", Chunked(PaddedEmployee(kBodyLimit * 2), 4096), 413,
       kRequestTooLarge},
      {"broken chunk size", Post("Transfer-Encoding: chunked\r\n", "zz\r\n{}\r\n0\r\n\r\n"), 400,
       kRequestUnreadable},
      {"length lying high: the rest never comes", Post("Content-Length: 1000\r\n", kEmployee), 408,
       kRequestTooSlow},
      {"length lying low: the body is read as empty", Post("Content-Length: 0\r\n", kEmployee), 400,
       "Please check the entered details and try again."},
      {"gzip body", Post("Content-Encoding: gzip\r\nContent-Length: 4\r\n", "\x1f\x8b\x08\x00"),
       415, kEncodingNotAccepted},
      {"header line of 10 KB", Post("X-Big: " + std::string(10 * 1024, 'b') + "\r\n", ""), 431,
       kHeadersTooLarge},
      {"3000 headers", Post(headers_3000, ""), 431, kHeadersTooLarge},
      {"request line of 1 MB", "GET /" + long_target + " HTTP/1.1\r\nHost: x\r\n\r\n", 414,
       kRequestLineTooLong},
      {"request line of 10 KB",
       "GET /" + long_target.substr(0, 10 * 1024) + " HTTP/1.1\r\nHost: x\r\n\r\n", 414,
       kRequestLineTooLong},
      {"head that never ends", "POST /api/employee HTTP/1.1\r\nHost: x\r\n", 408, kRequestTooSlow},
      {"request line without a version", "POST /api/employee\r\n\r\n", 400, kRequestUnreadable},
      {"binary garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15),
       400, kRequestUnreadable},
      {"connection that sends nothing", "", 0, ""},
  };
  // Every case opens its own connection, and the checks after it confirm the engine still answers
  // on a new one.
  for (const HostileCase& row : cases) {
    SCOPED_TRACE(row.name);
    RawReply reply = SendRaw(engine.port(), row.request);
    // On failure, the reply size and its first 300 characters show what came back.
    EXPECT_EQ(reply.status, row.status) << reply.text.size() << " " << reply.text.substr(0, 300);
    // Status 0 means SendRaw found no "HTTP/1.1 " line before the close or the deadline, so there
    // is no body to check.
    if (row.status != 0) {
      // With exceptions off, a body that is not JSON becomes a discarded value, so the equality
      // fails instead of throwing.
      json body = json::parse(reply.body, nullptr, false);
      EXPECT_EQ(body, json({{"ok", false}, {"error", row.error}}));
      EXPECT_NE(reply.text.find("Connection: close\r\n"), std::string::npos);
    }
    EXPECT_EQ(EmployeeCount(engine.db()), 0);
    auto state = engine.Get("/api/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
  }
}

// Checks the other side of the limits: a body cut into 7-byte chunks, and a body of exactly
// kBodyLimit bytes, are both saved. The second uses EMP002 so the two requests describe different
// employees.
TEST(HostileRequestTest, BodiesWithinTheLimitAreServedWhetherChunkedOrNot) {
  EngineServer engine(SmallLimits());
  RawReply chunked = SendRaw(engine.port(), Chunked(kEmployee, 7));
  EXPECT_EQ(chunked.status, 200) << chunked.text;
  RawReply at_limit = SendRaw(engine.port(), WithLength(PaddedEmployee(kBodyLimit, "EMP002")));
  EXPECT_EQ(at_limit.status, 200) << at_limit.text.substr(0, 300);
  EXPECT_EQ(EmployeeCount(engine.db()), 2);
}

// Uses the default limits. 67108865 is one byte over 64 MiB, so the server must refuse from the
// header alone, since no body is ever sent.
TEST(HostileRequestTest, TheDefaultBodyLimitIsSixtyFourMebibytesAndIsCheckedBeforeContinue) {
  EngineServer engine;
  const std::string expect = "Expect: 100-continue\r\n";
  RawReply over = SendRaw(engine.port(), Post("Content-Length: 67108865\r\n" + expect, ""));
  EXPECT_EQ(over.status, 413) << over.text;
  // At exactly 64 MiB, the interim 100 Continue must arrive first; the 500 ms wait stops the read,
  // because the body never follows.
  RawReply at = SendRaw(engine.port(), Post("Content-Length: 67108864\r\n" + expect, ""),
                        std::chrono::milliseconds(500));
  EXPECT_EQ(at.text.rfind("HTTP/1.1 100 Continue", 0), 0u) << at.text;
}

}  // namespace
}  // namespace hrp
