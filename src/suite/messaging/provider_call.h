// Building blocks shared by the provider senders of the three channels: the outgoing request,
// the delivered / failed replies, form bodies and Basic credentials. Internal to this folder.
//
// Pure functions apart from DeliverToProvider, which makes one HTTP call; thread-safe.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "suite/core/suite_request.h"

namespace hrp {

class TQuelvoManager;

// One provider call: always POST, accepting "application/json".
struct ProviderRequest {
  std::string url;
  std::vector<std::string> headers;
  std::string content_type;
  std::string body;
};

// What every channel sender needs from the route.
struct ProviderMessage {
  TQuelvoManager& manager;
  const Json& request;   // the whole request object
  const Json& settings;  // the loaded integration settings
  std::string provider;  // trimmed, lower-cased
  std::string recipient;
  std::string subject;
  std::string message;
};

// Sends the request; a completed call with a status from 200 to 399 replies 200 with
// `success_message`, anything else 502 with `failure_format` whose "%d" becomes the status (0 when
// none was read).
void DeliverToProvider(const ProviderRequest& request, const std::string& success_message,
                       const std::string& failure_format, SuiteReply& reply);

// "name=value&..." with every value passed through UrlEncode; "application/x-www-form-urlencoded".
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
inline constexpr const char* kJsonContentType = "application/json";

// "Authorization: Basic " and the Base64 of "user:password", no line breaks.
std::string BasicAuthorization(const std::string& user, const std::string& password);

// A configuration value as text, trimmed ("" when missing or not text).
std::string ConfigText(const Json& config, const char* key);

// 200 {"ok":true,"message":...}.
void SendSuiteOk(SuiteReply& reply, const std::string& message);

void SendViaSmsProvider(const ProviderMessage& message, SuiteReply& reply);
void SendViaEmailProvider(const ProviderMessage& message, SuiteReply& reply);
void SendViaWhatsappProvider(const ProviderMessage& message, SuiteReply& reply);

}  // namespace hrp
