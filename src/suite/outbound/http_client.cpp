/*
 * Carries out the suite's outbound HTTP on libcurl's easy interface, with a new handle and header
 * list for every call. HttpRequest checks the method and every header line before it creates a
 * handle, then collects the reply into a size-capped buffer and trims it; RequestJson wraps it
 * with JSON content types. HttpDownload streams the reply into a uniquely named part file and
 * renames it over the destination only after the transfer succeeds and the file is flushed and
 * closed. Both paths share SetCommonOptions for the URL, redirects, allowed schemes, the
 * whole-transfer time limit and the loopback proxy exclusion.
 */
#include "suite/outbound/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace hrp {

// HttpRequest and HttpDownload both send this as their User-Agent header line.
const char kOutboundUserAgent[] = "QuelvoSuite/1.2.0 (linux64)";

namespace {

// A reply larger than this is refused rather than held in memory (the largest legitimate reply,
// a cloud backup copy in Base64, stays far below it).
constexpr size_t kMaxReplyBytes = size_t{256} << 20;
// The number of redirects the command-line client follows by default.
constexpr long kMaxRedirects = 50;

// These deleters let unique_ptr free the curl handle and header list on every early return.
struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A header list that frees itself; Append raises nothing and reports allocation failure.
class HeaderList {
 public:
  // curl_slist_append returns the list head and leaves the old list intact when it fails. Once the
  // list is non-empty, the head it returns is the one already held. release() comes first because
  // reset() on that same pointer would free the list just kept.
  bool Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (!grown) return false;
    list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistCleanup> list_;
};

// Every byte at or below space counts as blank, control characters included. The unsigned cast
// keeps bytes of 128 and above from reading as negative and being trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Folds only ASCII letters, so "post" becomes "POST"; any other byte stays as it is and then fails
// IsPlainMethod.
std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A method goes into the request line as it is, so only a plain word may be sent.
bool IsPlainMethod(const std::string& method) {
  // Runs after upper-casing, so only capital letters, '-' and '_' pass. "M-SEARCH" is allowed,
  // while "GET /x" fails at the space and digits fail too.
  if (method.empty()) return false;
  for (char c : method) {
    if (!((c >= 'A' && c <= 'Z') || c == '-' || c == '_')) return false;
  }
  return true;
}

// A CR or LF inside a value would start a new header line, so such values are refused.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Loopback traffic (team sync replays against this engine's own API) must never be handed to a
// proxy named in the environment, whatever else the user excluded.
std::string NoProxyList() {
  // The loopback hosts are appended to the user's exclusions. The first non-empty of no_proxy and
  // NO_PROXY is used and the other is ignored.
  std::string list = "127.0.0.1,localhost,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string(value) + "," + list;
  }
  return list;
}

// Settings shared by requests and downloads: redirects, protocols, limits, thread safety.
void SetCommonOptions(CURL* handle, const std::string& url, std::chrono::milliseconds limit,
                      const std::string& no_proxy, char* error_buffer) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM across threads
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Both the first request and every redirect are limited to http and https, so a Location header
  // cannot move the transfer to any other scheme.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A single limit covers the whole transfer, redirects included.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(handle, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  // Cleared so that ErrorText can tell whether curl wrote a message.
  error_buffer[0] = '\0';
}

std::string ErrorText(CURLcode code, const char* error_buffer) {
  std::string text = Trim(error_buffer);
  return text.empty() ? std::string(curl_easy_strerror(code)) : text;
}

struct ReplySink {
  std::string bytes;
  bool too_large = false;
};

// Returning 0 instead of the offered length makes curl abort with a write error; too_large lets
// HttpRequest report the size limit instead of curl's generic text.
size_t CollectReply(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<ReplySink*>(user);
  size_t length = size * count;
  if (sink->bytes.size() + length > kMaxReplyBytes) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->bytes.append(data, length);
  return length;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  // fwrite counts items, so multiplying by size gives bytes; a short write makes curl stop the
  // transfer.
  return std::fwrite(data, size, count, static_cast<FILE*>(user)) * size;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The part name joins a hash of the thread ID with a steady-clock millisecond tick, so two threads
// downloading to the same destination get different names. A clash with an existing file makes the
// exclusive open below fail rather than share it.
std::string PartFileName(const std::string& destination) {
  auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
  size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return destination + ".part_" + std::to_string(thread) + "_" + std::to_string(tick);
}

}  // namespace

void InitOutboundHttp() { curl_global_init(CURL_GLOBAL_DEFAULT); }

HttpResult HttpRequest(std::string_view method, const std::string& url, std::string_view body,
                       std::string_view content_type, std::string_view accept_type,
                       const std::vector<std::string>& extra_headers, const HttpLimits& limits) {
  HttpResult result;
  std::string verb = UpperCase(method);
  if (!IsPlainMethod(verb)) {
    result.body = "The request method is not valid.";
    return result;
  }
  HeaderList headers;
  bool headers_ok = true;
  // Once headers_ok turns false it stays false, and the && stops any further appends; one bad line
  // refuses the whole request.
  if (!accept_type.empty()) {
    if (HasLineBreak(accept_type)) headers_ok = false;
    headers_ok = headers_ok && headers.Append("Accept: " + std::string(accept_type));
  }
  headers_ok = headers_ok && headers.Append(std::string("User-Agent: ") + kOutboundUserAgent);
  for (const std::string& line : extra_headers) {
    // Lines that are empty after trimming are skipped rather than sent.
    if (Trim(line).empty()) continue;
    if (HasLineBreak(line)) headers_ok = false;
    headers_ok = headers_ok && headers.Append(line);
  }
  // GET never sends a body, even if one is given. send_body decides both the body headers here and
  // the POSTFIELDS set below.
  bool send_body = verb != "GET" && !body.empty();
  if (send_body) {
    if (!content_type.empty()) {
      if (HasLineBreak(content_type)) headers_ok = false;
      headers_ok = headers_ok && headers.Append("Content-Type: " + std::string(content_type));
    }
    // Large bodies would otherwise wait on "100 Continue", which many services never send.
    headers_ok = headers_ok && headers.Append("Expect:");
  } else if (verb != "GET" && verb != "HEAD") {
    // Without a length some servers wait for a body until the connection closes.
    headers_ok = headers_ok && headers.Append("Content-Length: 0");
  }
  if (!headers_ok) {
    result.body = "A request header line is not valid.";
    return result;
  }

  CurlHandle handle(curl_easy_init());
  if (!handle) {
    result.body = "The HTTP client could not be started.";
    return result;
  }
  CURL* h = handle.get();
  char error_buffer[CURL_ERROR_SIZE];
  std::string no_proxy = NoProxyList();
  SetCommonOptions(h, url, limits.request, no_proxy, error_buffer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (verb == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (send_body) {
      // The size is set explicitly so the body is sent whole, NUL bytes included, instead of being
      // cut at the first NUL. curl reads these bytes during perform without copying them, so
      // `body` must stay valid until then.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
    // The custom verb replaces the POST that POSTFIELDS would otherwise imply.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  ReplySink sink;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectReply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  CURLcode code = curl_easy_perform(h);
  long status = 0;
  // The status is read even when the transfer failed, so an aborted reply can still report the
  // status it had received.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int>(status);
  if (code != CURLE_OK) {
    result.body = sink.too_large ? "The reply is larger than " + std::to_string(kMaxReplyBytes) +
                                       " bytes and was not read."
                                 : ErrorText(code, error_buffer);
    return result;
  }
  result.body = Trim(sink.bytes);
  // HTTP error statuses still count as success, and so does a 204 with an empty body, since it has
  // status 204. Only a completed transfer with no body and no status fails.
  result.success = !result.body.empty() || result.status >= 1;
  return result;
}

JsonReply RequestJson(std::string_view method, const std::string& url, std::string_view body,
                      const HttpLimits& limits) {
  HttpResult result =
      HttpRequest(method, url, body, "application/json", "application/json", {}, limits);
  JsonReply reply;
  // The extra body test means a 204 reply is success false here, even though HttpRequest called it
  // a success.
  reply.success = result.success && !result.body.empty();
  reply.body = std::move(result.body);
  return reply;
}

// The destination is never opened directly; all writes go to the part file.
bool HttpDownload(const std::string& url, const std::string& destination,
                  const HttpLimits& limits) {
  CurlHandle handle(curl_easy_init());
  if (!handle) return false;
  std::string part = PartFileName(destination);
  // "x": never reuse a file someone else created under that name.
  std::unique_ptr<FILE, FileCloser> file(std::fopen(part.c_str(), "wbx"));
  if (!file) return false;

  CURL* h = handle.get();
  char error_buffer[CURL_ERROR_SIZE];
  std::string no_proxy = NoProxyList();
  SetCommonOptions(h, url, limits.download, no_proxy, error_buffer);
  std::string user_agent = std::string("User-Agent: ") + kOutboundUserAgent;
  HeaderList headers;
  if (!headers.Append(user_agent)) return false;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);  // an HTTP error status is a failed download
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, file.get());

  CURLcode code = curl_easy_perform(h);
  // Flushing before the close exposes buffered write errors. release() hands the FILE to fclose so
  // FileCloser does not close it a second time.
  bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
  bool closed = std::fclose(file.release()) == 0;
  std::error_code ec;
  // Any failure deletes the part file, leaving the destination as it was.
  if (code != CURLE_OK || !written || !closed) {
    std::filesystem::remove(part, ec);
    return false;
  }
  // The rename replaces an existing destination in one step, and its failure also removes the part
  // file.
  std::filesystem::rename(part, destination, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return false;
  }
  return std::filesystem::exists(destination, ec);
}

}  // namespace hrp
