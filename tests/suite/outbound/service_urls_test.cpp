// The service URL table: every outside service has exactly one entry, and each environment
// override moves only its own service.
#include "suite/outbound/service_urls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hrp {
namespace {

// Sets (or unsets) one environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  // The old value is saved before anything changes, so the destructor can restore it. std::nullopt
  // means unset the variable.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the value saved at construction, or unsets the variable if it was unset then.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Points at the caller's string, which must outlive this object. The tests pass literals or
  // table entries.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ServiceUrlTableTest, EveryServiceHasOneEntryWithItsOwnVariable) {
  const std::vector<std::string> expected_vars = {
      "QUELVO_API_BASE",           "QUELVO_CLOUD_VAULT_URL",
      "QUELVO_MSPACE_URL",         "QUELVO_PAYSTACK_URL",
      "QUELVO_PAYPAL_URL",         "QUELVO_PAYPAL_SANDBOX_URL",
      "QUELVO_AFRICASTALKING_URL", "QUELVO_AFRICASTALKING_SANDBOX_URL",
      "QUELVO_TWILIO_URL",         "QUELVO_VONAGE_URL",
      "QUELVO_CLICKSEND_URL",      "QUELVO_RESEND_URL",
      "QUELVO_SENDGRID_URL",       "QUELVO_BREVO_URL",
      "QUELVO_MAILGUN_URL",        "QUELVO_POSTMARK_URL",
      "QUELVO_META_GRAPH_URL"};
  auto table = ServiceUrlTable();
  ASSERT_EQ(table.size(), expected_vars.size());
  std::set<std::string> vars;
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].env_var);
    EXPECT_EQ(static_cast<size_t>(table[i].id), i) << "the table follows the enum's order";
    EXPECT_EQ(table[i].env_var, expected_vars[i]);
    std::string built_in = table[i].built_in;
    EXPECT_EQ(built_in.rfind("https://", 0), 0u);
    EXPECT_NE(built_in.back(), '/');
    vars.insert(table[i].env_var);
  }
  // The set and the table having the same size proves no two entries share a variable.
  EXPECT_EQ(vars.size(), table.size());
  // The kMspace built-in is a full endpoint, and its last 19 characters are checked.
  EXPECT_EQ(BuiltInServiceUrl(ServiceId::kMspace)
                .substr(BuiltInServiceUrl(ServiceId::kMspace).size() - 19),
            "/smsapi/v2/sendtext");
}

// An override is trimmed of blanks and loses one trailing slash or backslash. If nothing is left,
// the built-in URL is used and ServiceUrlOverride returns empty. For example, "/" becomes "" and
// falls back, while "//" keeps one slash.
TEST(ServiceUrlTableTest, OverrideIsTrimmedAndLosesOneTrailingSeparator) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string expected;  // empty: the built-in value
  };
  const std::vector<Case> cases = {
      {"unset", std::nullopt, ""},
      {"blank", "  \t ", ""},
      {"plain", "http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"blanks and slash", "  http://127.0.0.1:9000/ \n", "http://127.0.0.1:9000"},
      {"backslash", "http://127.0.0.1:9000\\", "http://127.0.0.1:9000"},
      {"only one slash removed", "http://127.0.0.1:9000//", "http://127.0.0.1:9000/"},
      {"with a path", "http://127.0.0.1:9000/vendor/", "http://127.0.0.1:9000/vendor"},
      {"only a slash", "/", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ScopedEnv env("QUELVO_API_BASE", row.value);
    // Rows with an empty expected value fall back to the built-in vendor URL.
    std::string expected =
        row.expected.empty() ? BuiltInServiceUrl(ServiceId::kVendorApi) : row.expected;
    EXPECT_EQ(VendorBaseUrl(), expected);
    EXPECT_EQ(ServiceUrlOverride(ServiceId::kVendorApi), row.expected);
  }
}

// Each service's variable is set in turn, with a trailing slash. Only that service moves, minus
// the slash, and every other service keeps its built-in URL.
TEST(ServiceUrlTableTest, EachOverrideMovesOnlyItsOwnService) {
  for (const ServiceUrlSetting& moved : ServiceUrlTable()) {
    SCOPED_TRACE(moved.env_var);
    ScopedEnv env(moved.env_var, "http://127.0.0.1:1234/");
    for (const ServiceUrlSetting& other : ServiceUrlTable()) {
      std::string expected = other.id == moved.id ? "http://127.0.0.1:1234" : other.built_in;
      EXPECT_EQ(ServiceBaseUrl(other.id), expected) << other.env_var;
    }
  }
}

// The vault variable is unset here, so setting the vendor base alone shows the cloud vault stays
// on its built-in URL.
TEST(ServiceUrlTableTest, VendorOverrideDoesNotMoveTheCloudVault) {
  ScopedEnv vault("QUELVO_CLOUD_VAULT_URL", std::nullopt);
  ScopedEnv vendor("QUELVO_API_BASE", "http://127.0.0.1:7000");
  EXPECT_EQ(VendorBaseUrl(), "http://127.0.0.1:7000");
  EXPECT_EQ(CloudVaultBaseUrl(), BuiltInServiceUrl(ServiceId::kCloudVault));
}

// Unset, the built-in modulus is 512 lowercase hex digits with a first digit of 8 or more. A set
// value replaces it after trimming, keeping its case, and a blank value falls back to the
// built-in.
TEST(UpdateKeyModulusTest, BuiltInIsA2048BitKeyAndTheVariableReplacesIt) {
  {
    ScopedEnv env("QUELVO_UPDATE_KEY_MODULUS", std::nullopt);
    std::string modulus = UpdateKeyModulusHex();
    ASSERT_EQ(modulus.size(), 512u);
    EXPECT_EQ(modulus.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_GE(modulus[0], '8') << "the top bit is set in a full 2048-bit modulus";
  }
  {
    ScopedEnv env("QUELVO_UPDATE_KEY_MODULUS", "  ABCDEF0123 \n");
    EXPECT_EQ(UpdateKeyModulusHex(), "ABCDEF0123");
  }
  {
    ScopedEnv env("QUELVO_UPDATE_KEY_MODULUS", "   ");
    EXPECT_EQ(UpdateKeyModulusHex().size(), 512u);
  }
}

}  // namespace
}  // namespace hrp
