// Text a user types must reach every HTML document the engine renders as text, never as markup:
// the payslip, the advance voucher, each statutory report (previewed and exported) carry the
// escaped form of the typed value and never the raw one. Each typed field gets a tag of its own
// in front of the attack text, so a failure names the field, and the fields no document shows
// are pinned in a list so a new document that starts showing one is checked too.
//
// The 80 mm thermal slip is plain text for a printer, not HTML; the interface puts it into a
// <pre> through textContent or an escaped template, so it is not checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "format/text_normalize.h"
#include "security/security_fixture.h"

namespace hrp {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string UrlEncoded(const std::string& text) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

struct TypedField {
  const char* tag;   // lower-case letters, unique, never part of a document's own text
  const char* form;  // "settings", "employee", "advance", "attendance", "payslip", "bulk"
  const char* member;
};

const TypedField kFields[] = {
    {"zqorgname", "settings", "orgName"},
    {"zqtagline", "settings", "tagline"},
    {"zqaddress", "settings", "addressLine"},
    {"zqphonemail", "settings", "phoneEmail"},
    {"zqemployerkra", "settings", "employerKraPin"},
    {"zqnssfsha", "settings", "employerNssfShaInfo"},
    {"zqbankinfo", "settings", "bankDisburseInfo"},
    {"zqdeptlabel", "settings", "deptLabel"},
    {"zqfooter", "settings", "payslipFooter"},
    {"zqlogo", "settings", "logoDataURI"},
    {"zqbrand", "settings", "brandColor"},
    {"zqsignone", "settings", "sign1Title"},
    {"zqsigntwo", "settings", "sign2Title"},
    {"zqsignthree", "settings", "sign3Title"},
    {"zqstaffno", "employee", "staffNo"},
    {"zqfullname", "employee", "fullName"},
    {"zqjobtitle", "employee", "jobTitle"},
    {"zqdeptname", "employee", "deptName"},
    {"zqkrapin", "employee", "kraPin"},
    {"zqshano", "employee", "shaNo"},
    {"zqnssfno", "employee", "nssfNo"},
    {"zqmobile", "employee", "phone"},
    {"zqbankacct", "employee", "bankAccount"},
    {"zqpaychannel", "employee", "payChannel"},
    {"zqreason", "advance", "reason"},
    {"zqrefcode", "advance", "refCode"},
    {"zqattnote", "attendance", "notes"},
    {"zqslipchannel", "payslip", "paymentChannel"},
    {"zqslipref", "payslip", "paymentRef"},
    {"zqslipnote", "payslip", "notes"},
    {"zqbatchchannel", "bulk", "paymentChannel"},
    {"zqbatchref", "bulk", "batchRef"},
};

// Typed but shown in no HTML document: kept in the store (and the state snapshot) only. The
// identifier fields lose the attack text to their normalisers.
const std::set<std::string> kShownNowhere = {
    "zqemployerkra", "zqbankinfo", "zqshano",    "zqnssfno",     "zqattnote",
    "zqstaffno",     "zqkrapin",   "zqbankacct", "zqpaychannel", "zqslipnote",
};

class HtmlEscapingTest : public SecurityTest, public ::testing::WithParamInterface<const char*> {
 protected:
  Json Form(const char* form) {
    Json body = Json::object();
    for (const TypedField& field : kFields)
      if (std::string(field.form) == form) body[field.member] = std::string(field.tag) + GetParam();
    return body;
  }

  // Checks one document and notes which tags it shows escaped.
  void CheckDocument(const std::string& name, const std::string& html) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(html.empty());
    const std::string doc = Lower(html);
    const std::string payload = Lower(GetParam());
    EXPECT_EQ(doc.find(payload), std::string::npos);
    EXPECT_EQ(doc.find("<script"), std::string::npos);
    EXPECT_EQ(doc.find("<img src=x"), std::string::npos);
    const std::string escaped = Lower(HtmlEscape(GetParam()));
    for (const TypedField& field : kFields) {
      for (size_t at = doc.find(field.tag); at != std::string::npos;
           at = doc.find(field.tag, at + 1)) {
        const char next = doc[at + std::string(field.tag).size()];
        EXPECT_TRUE(next != '<' && next != '>' && next != '"')
            << field.tag << " is followed by raw markup: " << doc.substr(at, 60);
        if (doc.compare(at + std::string(field.tag).size(), escaped.size(), escaped) == 0)
          shown_.insert(field.tag);
      }
    }
    EXPECT_NE(doc.find(std::string("zqorgname") + escaped), std::string::npos);
    ++documents_;
  }

  std::set<std::string> shown_;
  int documents_ = 0;
};

TEST_P(HtmlEscapingTest, TypedTextIsEscapedInEveryDocument) {
  StartEngine();
  Json settings = Form("settings");
  ASSERT_EQ(Post("/api/settings", settings).status, 200);
  Json employee = Form("employee");
  employee["basicSalaryKES"] = 85000;
  employee["houseAllowanceKES"] = 5000;
  HttpResult saved = Post("/api/employee", employee);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const int id = saved.json["employeeId"];

  Json attendance = Form("attendance");
  attendance.update(Json{{"employeeId", id}, {"payrollMonth", "2026-11"}, {"daysWorked", 20}});
  ASSERT_EQ(Post("/api/attendance", attendance).status, 200);
  Json advance = Form("advance");
  advance.update(Json{{"employeeId", id}, {"advanceMonth", "2026-11"}, {"amountKES", 1000}});
  HttpResult voucher = Post("/api/advance", advance);
  ASSERT_EQ(voucher.status, 200) << voucher.body;
  Json payslip = Form("payslip");
  payslip.update(Json{{"employeeId", id}, {"payrollMonth", "2026-11"}});
  HttpResult slip = Post("/api/run-payslip", payslip);
  ASSERT_EQ(slip.status, 200) << slip.body;
  Json bulk = Form("bulk");
  bulk["payrollMonth"] = "2026-12";
  HttpResult batch = Post("/api/run-bulk-payroll", bulk);
  ASSERT_EQ(batch.status, 200) << batch.body;
  ASSERT_EQ(batch.json["processedCount"], 1);

  CheckDocument("payslip reply", slip.json["payslipHTML"]);
  CheckDocument("voucher reply", voucher.json["voucherHTML"]);
  const std::string slip_no = slip.json["payslipNo"];
  CheckDocument("payslip view", Send("GET", "/api/payslip-view?no=" + slip_no).json["payslipHTML"]);
  const std::string voucher_no = voucher.json["voucherNo"];
  CheckDocument("voucher view",
                Send("GET", "/api/advance-view?no=" + voucher_no).json["voucherHTML"]);
  // The bulk run's payslip carries the batch's channel and reference.
  Json state = Send("GET", "/api/state").json;
  for (const Json& row : state["payslips"]) {
    const std::string no = row["payslipNo"];
    CheckDocument("payslip view " + no,
                  Send("GET", "/api/payslip-view?no=" + no).json["payslipHTML"]);
  }
  for (const char* kind : {"muster", "kra_p10", "sha_nssf", "employee", "p9a"}) {
    for (const char* month : {"", "2026-11"}) {
      HttpResult report = Send("GET", std::string("/api/report-preview?kind=") + kind +
                                          "&month=" + month + "&employeeId=" + std::to_string(id));
      ASSERT_EQ(report.status, 200) << report.body;
      CheckDocument(std::string("report ") + kind + " " + month, report.json["html"]);
    }
  }
  // Query text reaches the reports too: a month or kind that is an attack is not echoed raw.
  for (const char* kind : {"muster", "p9a"}) {
    HttpResult report = Send("GET", std::string("/api/report-preview?kind=") + kind + "&month=" +
                                        UrlEncoded(std::string("2026-11") + GetParam()));
    ASSERT_EQ(report.status, 200) << report.body;
    CheckDocument(std::string("report ") + kind + " with a hostile month", report.json["html"]);
  }
  HttpResult odd_kind = Send("GET", "/api/report-preview?kind=" + UrlEncoded(GetParam()));
  CheckDocument("report of a hostile kind", odd_kind.json["html"]);
  ASSERT_EQ(Post("/api/export-reports", Json{{"employeeId", id}}).status, 200);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "exports")) {
    if (entry.path().extension() != ".html") continue;
    CheckDocument("export " + entry.path().filename().string(),
                  testing::ReadFile(entry.path().string()));
    ++files;
  }
  EXPECT_EQ(files, 5);
  EXPECT_EQ(documents_, 4 + 2 + 10 + 3 + 5);

  // Every typed field is either shown, escaped, or on the list of fields no document shows.
  for (const TypedField& field : kFields) {
    SCOPED_TRACE(field.tag);
    EXPECT_NE(shown_.count(field.tag) == 1, kShownNowhere.count(field.tag) == 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Payloads, HtmlEscapingTest,
                         ::testing::Values("<img src=x onerror=alert(1)>",
                                           "\"><script>alert(1)</script>"),
                         [](const auto& info) { return info.index == 0 ? "Img" : "Script"; });

}  // namespace
}  // namespace hrp
