// Outbound HTTP for the whole suite: vendor service, messaging and payment providers, team sync
// and update downloads all go through these three calls, so every request carries the same
// identity headers, follows redirects and is bounded by the same time limits.
//
// Free functions with no shared state and no locks: safe to call from any number of threads at
// once (request threads of the API server and the suite's background threads do). Each call
// holds its calling thread until the transfer ends or its time limit passes. InitOutboundHttp()
// must run once in main before any thread is started.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace hrp {

// What one request gives back. `body` is the reply body with surrounding white space cut, or the
// transfer's own error text when the transfer failed; `status` is 0 when no status was read.
struct HttpResult {
  bool success = false;
  int status = 0;
  std::string body;
};

// RequestJson's answer: the status is dropped on purpose (callers needing it use HttpRequest).
struct JsonReply {
  bool success = false;
  std::string body;
};

// Time limits of a whole transfer, redirects included. The defaults are the product's; tests pass
// shorter ones so a server that never answers does not hold a test for 16 s.
struct HttpLimits {
  std::chrono::milliseconds request{16'000};
  std::chrono::milliseconds download{120'000};
};

// The User-Agent every request sends: "QuelvoSuite/1.2.0 (linux64)".
extern const char kOutboundUserAgent[];

// Global set-up of the transfer library; once, in main, before threads start.
void InitOutboundHttp();

// One HTTP exchange. The method is upper-cased; "Accept" is sent only for a non-empty
// `accept_type`; extra header lines are sent unchanged, in order, except blank ones. A body (and
// its Content-Type, when `content_type` is non-empty) is sent only for a method other than GET
// with a non-empty body; its bytes go out unchanged. Success: the transfer completed and either
// the body is non-empty or a status was read — so HTTP error statuses still succeed and the caller
// decides. A method that is not a plain word, or a header line holding a line break, is refused
// without sending anything (success false, status 0).
HttpResult HttpRequest(std::string_view method, const std::string& url, std::string_view body,
                       std::string_view content_type, std::string_view accept_type,
                       const std::vector<std::string>& extra_headers = {},
                       const HttpLimits& limits = {});

// HttpRequest with "application/json" as content type and accepted type and no extra headers.
// Success needs a completed transfer and a non-empty body, whatever the status.
JsonReply RequestJson(std::string_view method, const std::string& url, std::string_view body,
                      const HttpLimits& limits = {});

// Downloads `url` into `destination` (its folder must exist). An HTTP error status or a failed
// transfer gives false and leaves `destination` as it was: the bytes land in a temporary file
// beside it that replaces it only once the whole download has arrived.
bool HttpDownload(const std::string& url, const std::string& destination,
                  const HttpLimits& limits = {});

}  // namespace hrp
