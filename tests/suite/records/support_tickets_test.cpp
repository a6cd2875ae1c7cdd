// Support tickets, provider requests and error reports against a fake vendor service: what is
// sent, what is stored, when a ticket counts as delivered, and the resend of unsent tickets.
#include "suite/records/support_tickets.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "format/clock.h"
#include "suite/core/suite_host.h"
#include "suite/outbound/outbound_fixture.h"
#include "suite/records/records_services.h"

namespace hrp {
namespace {

using testing::RecordedRequest;
using testing::ScopedEnv;
using testing::ScriptedReply;

// 2026-01-01 10:00:00 UTC; the local form is what the tickets carry.
constexpr std::time_t kNow = 1767261600;

// Runs each ticket route against the fake vendor with a fixed clock, so the stored `createdAt` and
// the local reference can be worked out exactly. The records services are registered with a
// default-constructed host.
class SupportTicketsTest : public testing::OutboundFixture {
 protected:
  // Order matters: the base fixture is set up before the clock is pinned and the services are
  // registered on its manager.
  void SetUp() override {
    OutboundFixture::SetUp();
    SetClockForTesting([] { return kNow; });
    RegisterRecordsServices(manager(), TSuiteHost{});
  }
  // The clock override is cleared before the base teardown, so later tests see real time again.
  void TearDown() override {
    SetClockForTesting(nullptr);
    OutboundFixture::TearDown();
  }

  // Prefixes the route with `/api/quelvo/`. It checks the status with EXPECT rather than ASSERT,
  // then parses the body without the no-throw flag, so a non-JSON reply still fails the test.
  Json Post(const std::string& route, const Json& body, int expected_status = 200) {
    SuiteReply reply = Call("POST", "/api/quelvo/" + route, body.dump());
    EXPECT_EQ(reply.status, expected_status) << reply.body;
    return Json::parse(reply.body);
  }
  Json StoredTickets() { return Json::parse(testing::ReadFile(DataFile(kTicketsFile))); }
  bool TicketsFileExists() { return std::filesystem::exists(DataFile(kTicketsFile)); }
  void VendorTakesTickets(const std::string& reply) {
    vendor_.Reply("POST", "/api/suite/support-ticket", ScriptedReply::Json(reply));
  }
  void VendorUnreachable() { PointVendorAt(UnreachableBaseUrl()); }
  // Takes the hour, minute and second out of the formatted local time. For example, "yyyy-mm-dd
  // 14:05:09" gives substr(11,2)="14", substr(14,2)="05" and substr(17,2)="09", so the reference
  // is "TCK-LOCAL-140509".
  static std::string LocalRef() {
    std::string stamp = FormatLocalTimestamp(kNow);  // yyyy-mm-dd hh:nn:ss
    return "TCK-LOCAL-" + stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2);
  }
  // Name and message carry extra spaces so trimming can be checked. Phone is empty so email alone
  // supplies the contact. The subject varies so rows and tickets can be told apart.
  Json Ticket(const std::string& subject = "Payslip help") {
    return Json{{"name", " Amina "},
                {"email", "amina@example.co.ke"},
                {"phone", ""},
                {"subject", subject},
                {"message", " How do I rerun March? "}};
  }
};

// Every refusal answers HTTP 200 with ok false rather than an error status. A non-string name
// counts as missing, and an email of only spaces with no phone counts as no contact.
TEST_F(SupportTicketsTest, RefusedTicketsSendAndStoreNothing) {
  struct Case {
    const char* name;
    Json body;
    const char* error;
  };
  const Case cases[] = {
      {"no name", Json{{"message", "Help"}, {"email", "a@b.c"}},
       "Please enter your name and describe how we can help."},
      {"blank message", Json{{"name", "A"}, {"message", "  "}, {"email", "a@b.c"}},
       "Please enter your name and describe how we can help."},
      {"name of another type", Json{{"name", 5}, {"message", "Help"}, {"email", "a@b.c"}},
       "Please enter your name and describe how we can help."},
      {"no way to reply", Json{{"name", "A"}, {"message", "Help"}, {"email", " "}},
       "Please include your email or WhatsApp phone so we can reply."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Json reply = Post("support-ticket", row.body, 200);
    EXPECT_EQ(reply, (Json{{"ok", false}, {"error", row.error}}));
  }
  // Checked after all rows: no refused ticket reached the vendor or created the tickets file.
  EXPECT_EQ(vendor_.request_count(), 0u);
  EXPECT_FALSE(TicketsFileExists());
}

// Passes an empty subject, which the sent payload replaces with the app name followed by " In-App
// Support Request".
TEST_F(SupportTicketsTest, AcceptedTicketTakesTheVendorsReference) {
  VendorTakesTickets(R"({"ok":true,"ticket_ref":"QT-1001"})");
  Json reply = Post("support-ticket", Ticket(""));
  EXPECT_EQ(reply, (Json{{"ok", true}, {"synced", true}, {"ticketRef", "QT-1001"}}));

  Json sent = Json::parse(vendor_.last_request().body);
  Json expected = Json::object();
  expected["app_slug"] = "hr-payroll-system";
  expected["app_name"] = "HR & Payroll Management System";
  expected["app_version"] = "1.2.0";
  expected["os"] = "linux64";
  expected["machine_id"] = manager().machine_id();
  expected["name"] = "Amina";
  expected["email"] = "amina@example.co.ke";
  expected["phone"] = "";
  expected["subject"] = "HR & Payroll Management System In-App Support Request";
  expected["message"] = "How do I rerun March?";
  EXPECT_EQ(sent, expected);  // same members, same order
  EXPECT_EQ(vendor_.last_request().Header("Content-Type"), "application/json");

  // The stored record is the sent payload plus three members. `createdAt` keeps the first 16
  // characters of the local timestamp, which is the minute without seconds.
  expected["ticketRef"] = "QT-1001";
  expected["synced"] = true;
  expected["createdAt"] = FormatLocalTimestamp(kNow).substr(0, 16);
  EXPECT_EQ(StoredTickets(), Json::array({expected}));
  // The info document exposes the same list as the tickets file.
  EXPECT_EQ(manager().BuildInfoDocument()["tickets"], StoredTickets());
}

// A phone number alone satisfies the contact rule that refused a blank email.
TEST_F(SupportTicketsTest, PhoneWithoutEmailIsEnough) {
  VendorTakesTickets(R"({"ok":true})");
  Json reply =
      Post("support-ticket", Json{{"name", "A"}, {"phone", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["ticketRef"], LocalRef());  // no reference from the vendor: the local one
  EXPECT_EQ(StoredTickets()[0]["phone"], "0712345678");
}

// A ticket counts as delivered only on a 2xx reply whose body is either an object with ok true or
// non-empty non-JSON text. An empty body, an object lacking ok, or any non-2xx status leaves it
// unsynced.
TEST_F(SupportTicketsTest, TicketCountsAsDeliveredOnlyWhenTheVendorTookIt) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool synced;
  };
  const Case cases[] = {
      {"ok true", ScriptedReply::Json(R"({"ok":true,"ticket_ref":"QT-1"})"), true},
      {"plain 2xx text", ScriptedReply::Text("Received"), true},
      {"ok false", ScriptedReply::Json(R"({"ok":false,"ticket_ref":"QT-2"})"), false},
      {"object without ok", ScriptedReply::Json(R"({"ticket_ref":"QT-3"})"), false},
      {"proxy error page", ScriptedReply::Text("<html>502 Bad Gateway</html>", 502), false},
      {"server error with ok", ScriptedReply::Json(R"({"ok":true})", 500), false},
      {"empty 200", ScriptedReply::Text(""), false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    vendor_.Reply("POST", "/api/suite/support-ticket", row.reply);
    Json reply = Post("support-ticket", Ticket(row.name));
    EXPECT_EQ(reply["synced"], row.synced);
    // An undelivered ticket keeps the local reference even when the vendor's body carried a
    // `ticket_ref`, as in the "ok false" row.
    if (!row.synced) {
      EXPECT_EQ(reply["ticketRef"], LocalRef());
    }
    // Index 0 holds this row's ticket because new tickets are stored first in the list.
    EXPECT_EQ(StoredTickets()[0]["synced"], row.synced);
  }
}

// An unreachable vendor still yields ok true. The ticket is kept with synced false so a later
// resend can deliver it.
TEST_F(SupportTicketsTest, UnsentTicketIsKeptAndResentLater) {
  VendorUnreachable();
  Json reply = Post("support-ticket", Ticket());
  EXPECT_EQ(reply, (Json{{"ok", true}, {"synced", false}, {"ticketRef", LocalRef()}}));
  Json stored = StoredTickets()[0];

  // Points the outbound client back at the fake vendor so the resend can succeed.
  PointVendorAt(vendor_.base_url());
  VendorTakesTickets(R"({"ok":true,"ticket_ref":"QT-9"})");
  ResendUnsyncedTickets(manager(), ShortLimits());
  // The resend posts the whole stored record, including `ticketRef`, `createdAt` and the synced
  // flag, not just the originally sent members.
  EXPECT_EQ(Json::parse(vendor_.last_request().body), stored);  // the whole stored record
  stored["synced"] = true;                                      // the reference stays the local one
  EXPECT_EQ(StoredTickets(), Json::array({stored}));

  // A second resend finds nothing unsynced and sends nothing.
  vendor_.ClearRequests();
  ResendUnsyncedTickets(manager(), ShortLimits());
  EXPECT_EQ(vendor_.request_count(), 0u);
}

// Entries that are not objects are kept in place untouched. Any object whose synced is not exactly
// true is sent, including the string "no". The order of the list is preserved.
TEST_F(SupportTicketsTest, ResendSendsOnlyUnsyncedObjectsAndKeepsTheRest) {
  Json list = Json::array({Json{{"subject", "a"}, {"synced", false}}, "stray text",
                           Json{{"subject", "b"}, {"synced", true}},
                           Json{{"subject", "c"}, {"synced", "no"}},
                           Json{{"subject", "d"}, {"synced", false}}});
  testing::WriteFile(DataFile(kTicketsFile), list.dump(2));
  vendor_.Handle([](const RecordedRequest& request) {
    // The vendor refuses ticket "d"; the others go through.
    return request.body.find("\"d\"") == std::string::npos ? ScriptedReply::Json(R"({"ok":true})")
                                                           : ScriptedReply::Json(R"({"ok":false})");
  });
  ResendUnsyncedTickets(manager(), ShortLimits());
  // Three requests are made, for a, c and d. Entry b was already synced and the stray text is
  // skipped.
  EXPECT_EQ(vendor_.request_count(), 3u);
  // Index 0 is a and index 3 is c. Entry d stays unsynced because the vendor answered ok false.
  list[0]["synced"] = true;
  list[3]["synced"] = true;
  EXPECT_EQ(StoredTickets(), list);
}

// Covers three cases: a missing file, since the first row writes nothing; an object instead of an
// array; and unparseable text. None of them is treated as a ticket list.
TEST_F(SupportTicketsTest, ResendWithoutAListSendsNothing) {
  for (const char* content : {"", R"({"synced":false})", "not json"}) {
    SCOPED_TRACE(content);
    if (*content) testing::WriteFile(DataFile(kTicketsFile), content);
    ResendUnsyncedTickets(manager(), ShortLimits());
    EXPECT_EQ(vendor_.request_count(), 0u);
  }
  // The unparseable file is left exactly as written rather than being replaced.
  EXPECT_EQ(testing::ReadFile(DataFile(kTicketsFile)), "not json");
}

// The handler stalls the resend while a new ticket is stored. The resend's write-back must then
// merge with the current file instead of overwriting the ticket stored meanwhile.
TEST_F(SupportTicketsTest, TicketSubmittedDuringAResendIsNeverLost) {
  VendorUnreachable();
  Post("support-ticket", Ticket("first"));
  PointVendorAt(vendor_.base_url());

  // The vendor holds the resend of "first" until the second ticket has been stored.
  std::mutex mutex;
  std::condition_variable changed;
  bool resend_in_flight = false;
  bool second_stored = false;
  // Runs on the fake server's thread. Only the request carrying "first" blocks, so the second
  // ticket's own delivery is answered at once.
  vendor_.Handle([&](const RecordedRequest& request) {
    if (request.body.find("\"first\"") != std::string::npos) {
      std::unique_lock<std::mutex> lock(mutex);
      resend_in_flight = true;
      changed.notify_all();
      // The wait is bounded so a broken handshake fails the test instead of hanging it.
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return second_stored; });
    }
    return ScriptedReply::Json(R"({"ok":true})");
  });
  // The resend runs on its own thread because it blocks inside the vendor call until the main
  // thread stores the second ticket.
  std::thread resend([&] { ResendUnsyncedTickets(manager(), ShortLimits()); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return resend_in_flight; }));
  }
  // Submitted while the resend of "first" is still waiting on the vendor.
  Json second = Post("support-ticket", Ticket("second"));
  {
    std::lock_guard<std::mutex> lock(mutex);
    second_stored = true;
  }
  changed.notify_all();
  resend.join();

  // Newest first: "second" was synced on submission, and "first" was marked synced by the resend
  // without losing "second".
  Json stored = StoredTickets();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["subject"], "second");
  EXPECT_EQ(stored[0]["synced"], true);
  EXPECT_EQ(stored[1]["subject"], "first");
  EXPECT_EQ(stored[1]["synced"], true);
}

// A provider request becomes a ticket. The business name is the ticket name, the contact goes into
// phone, the email is fixed, and the subject and message are built from the trimmed channel,
// provider and country.
TEST_F(SupportTicketsTest, ProviderRequestBecomesATicket) {
  VendorTakesTickets(R"({"ok":true,"ticket_ref":"QT-P1"})");
  Json reply = Post("provider-request", Json{{"channel", " WhatsApp "},
                                             {"providerName", " Infobip "},
                                             {"country", "Uganda"},
                                             {"contact", "+256 700 111222"},
                                             {"notes", "Bulk alerts"},
                                             {"businessName", "Acme Ltd"}});
  EXPECT_EQ(reply, (Json{{"ok", true}, {"synced", true}, {"ticketRef", "QT-P1"}}));
  Json sent = Json::parse(vendor_.last_request().body);
  EXPECT_EQ(sent["name"], "Acme Ltd");
  EXPECT_EQ(sent["phone"], "+256 700 111222");
  EXPECT_EQ(sent["email"], "providers@quelvo.com");
  EXPECT_EQ(sent["subject"], "[PROVIDER REQUEST] WhatsApp: Infobip (Uganda)");
  EXPECT_EQ(sent["message"],
            "Channel: WhatsApp | Provider: Infobip | Region: Uganda | Contact: +256 700 111222 | "
            "Notes: Bulk alerts");

  // Without a channel, country or business name, the channel defaults to SMS and the name to the
  // app name plus " User". The country's parentheses are dropped from the subject, and an
  // email-shaped contact fills both email and phone.
  Post("provider-request", Json{{"providerName", "Sema"}, {"contact", "ops@acme.co.ke"}});
  sent = Json::parse(vendor_.last_request().body);
  EXPECT_EQ(sent["name"], "HR & Payroll Management System User");
  EXPECT_EQ(sent["email"], "ops@acme.co.ke");
  EXPECT_EQ(sent["phone"], "ops@acme.co.ke");
  // The ticket keeps its message trimmed, like every submitted member.
  EXPECT_EQ(sent["subject"], "[PROVIDER REQUEST] SMS: Sema");
  EXPECT_EQ(sent["message"],
            "Channel: SMS | Provider: Sema | Region:  | Contact: ops@acme.co.ke | Notes:");
}

// Unlike support-ticket refusals, a blank provider name is answered with HTTP 422. Nothing is sent
// or stored.
TEST_F(SupportTicketsTest, ProviderRequestNeedsAProviderName) {
  Json reply = Post("provider-request", Json{{"providerName", "  "}, {"contact", "x@y.z"}}, 422);
  EXPECT_EQ(reply,
            (Json{{"ok", false}, {"error", "Enter the provider name you would like us to add."}}));
  EXPECT_EQ(vendor_.request_count(), 0u);
  EXPECT_FALSE(TicketsFileExists());
}

// String members are trimmed. A non-string `error_message` falls back to the default text, and
// section and `user_agent` get defaults. The report goes to its own vendor path and is never
// written to the tickets file.
TEST_F(SupportTicketsTest, ErrorReportFillsItsDefaultsAndIsNotStored) {
  vendor_.Reply("POST", "/api/suite/error-report", ScriptedReply::Json(R"({"ok":true})"));
  Json reply =
      Post("error-report",
           Json{{"error_stack", " at line 3 "}, {"url", "/#payroll"}, {"error_message", 42}});
  EXPECT_EQ(reply, (Json{{"ok", true},
                         {"sent", true},
                         {"message", "Thank you. The error report reached our support team."}}));
  Json expected = Json::object();
  expected["app_slug"] = "hr-payroll-system";
  expected["app_name"] = "HR & Payroll Management System";
  expected["app_version"] = "1.2.0";
  expected["os"] = "linux64";
  expected["machine_id"] = manager().machine_id();
  expected["section"] = "workspace";
  expected["error_message"] = "Unexpected display issue";
  expected["error_stack"] = "at line 3";
  expected["url"] = "/#payroll";
  expected["user_agent"] = "";
  EXPECT_EQ(Json::parse(vendor_.last_request().body), expected);
  EXPECT_EQ(vendor_.last_request().path, "/api/suite/error-report");
  EXPECT_FALSE(TicketsFileExists());
}

// Delivery failure never turns into an error reply. A 503 page and an unreachable vendor both give
// ok true with sent false.
TEST_F(SupportTicketsTest, UndeliveredErrorReportStillAnswersOk) {
  const char* kNotSent =
      "The error report could not reach our support team right now. Please report it again once "
      "this workstation is back online.";
  vendor_.Reply("POST", "/api/suite/error-report",
                ScriptedReply::Text("<html>Service Unavailable</html>", 503));
  EXPECT_EQ(Post("error-report", Json::object()),
            (Json{{"ok", true}, {"sent", false}, {"message", kNotSent}}));
  VendorUnreachable();
  EXPECT_EQ(Post("error-report", Json::object())["sent"], false);
}

}  // namespace
}  // namespace hrp
