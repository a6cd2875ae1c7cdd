// The business profile and the customer list through their routes: the save, de-duplication
// and delete rules, the identifiers, and what reaches the files.
#include "suite/records/customers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "format/clock.h"
#include "suite/records/business_profile.h"
#include "suite/records/records_fixture.h"

namespace hrp {
namespace {

using testing::CallResult;

// Save posts to the customers route and expects 200. Stored parses the file directly, so tests can
// compare route replies with what reached disk.
class CustomersTest : public testing::RecordsFixture {
 protected:
  Json Save(const Json& body) {
    CallResult result = Call("POST", "customers", body);
    EXPECT_EQ(result.status, 200) << result.json.dump();
    return result.json;
  }
  // Throws if the file is not valid JSON, which fails the calling test.
  Json Stored() { return Json::parse(testing::ReadFile(DataFile(kCustomersFile))); }
  static std::vector<std::string> Names(const Json& customers) {
    std::vector<std::string> names;
    // Keeps file order and shows "?" for an entry without a text name.
    for (const Json& c : customers) names.push_back(c.value("name", std::string("?")));
    return names;
  }
};

TEST_F(CustomersTest, NewCustomerHasEveryFieldCleanedAndAStampedId) {
  // The clock is fixed so the id digits and updatedAt are predictable. It is cleared right after
  // the save so later code uses the real clock.
  SetClockForTesting([] { return std::time_t{1767261600}; });
  // Every text is trimmed, kraPin and nfcTag are also upper-cased, a number for notes becomes
  // empty text, and the sent updatedAt is replaced by the clock's stamp.
  Json reply = Save(Json{{"name", "  Wanjiru Foods "},
                         {"phone", " 0712 345678 "},
                         {"email", " a@b.co.ke"},
                         {"kraPin", " p051234567x "},
                         {"address", "Moi Ave "},
                         {"nfcTag", "04a1b2c3"},
                         {"notes", 12},
                         {"updatedAt", "ignored"}});
  SetClockForTesting(nullptr);
  EXPECT_EQ(reply["message"], "Customer saved for instant recall!");
  Json customer = reply["customer"];
  std::vector<std::string> keys;
  // Key order is part of the check, so the saved object must be built in exactly this order.
  for (const auto& [key, value] : customer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "phone", "email", "kraPin", "address",
                                            "nfcTag", "notes", "updatedAt"}));
  const std::string id = customer["id"];
  // CUST- then 17 digits. The first 14 are the local timestamp's digits, checked below, and the
  // last 3 differ between saves.
  EXPECT_TRUE(std::regex_match(id, std::regex("CUST-[0-9]{17}"))) << id;
  std::string stamp = FormatLocalTimestamp(1767261600);  // yyyy-mm-dd hh:nn:ss
  // Dropping the separators from yyyy-mm-dd hh:nn:ss leaves 14 digits. They must sit right after
  // the 5-character prefix.
  std::string digits;
  for (char c : stamp)
    if (c >= '0' && c <= '9') digits += c;
  EXPECT_EQ(id.substr(5, 14), digits);
  EXPECT_EQ(customer["name"], "Wanjiru Foods");
  EXPECT_EQ(customer["phone"], "0712 345678");
  EXPECT_EQ(customer["email"], "a@b.co.ke");
  EXPECT_EQ(customer["kraPin"], "P051234567X");
  EXPECT_EQ(customer["address"], "Moi Ave");
  EXPECT_EQ(customer["nfcTag"], "04A1B2C3");
  EXPECT_EQ(customer["notes"], "");  // a number counts as empty
  EXPECT_EQ(customer["updatedAt"], stamp);
  EXPECT_EQ(Stored(), Json::array({customer}));
  EXPECT_EQ(reply["customers"], Stored());
  // Two-space indentation.
  EXPECT_NE(testing::ReadFile(DataFile(kCustomersFile)).find("\n    \"id\""), std::string::npos);
}

TEST_F(CustomersTest, MissingNameIsRefusedAndChangesNothing) {
  Save(Json{{"name", "Kept"}});
  const std::string before = testing::ReadFile(DataFile(kCustomersFile));
  // No name, a blank name and a numeric name each give 422 with the same error. The file bytes
  // must not change.
  for (const Json& body : {Json{{"phone", "0712"}}, Json{{"name", "   "}}, Json{{"name", 5}}}) {
    SCOPED_TRACE(body.dump());
    CallResult result = Call("POST", "customers", body);
    EXPECT_EQ(result.status, 422);
    EXPECT_EQ(result.json, (Json{{"ok", false}, {"error", "Enter customer name."}}));
  }
  EXPECT_EQ(testing::ReadFile(DataFile(kCustomersFile)), before);
}

TEST_F(CustomersTest, SaveReplacesSameIdAndSameNameWithSamePhone) {
  Json first = Save(Json{{"name", "Otieno"}, {"phone", "0700"}})["customer"];
  // Same name in another letter case with the same phone still replaces the entry. The replacement
  // gets a fresh id, and only the newer save is kept.
  Json second = Save(Json{{"name", "OTIENO"}, {"phone", "0700"}})["customer"];
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_EQ(Stored(), Json::array({second}));  // one entry: the second save

  Save(Json{{"name", "Otieno"}, {"phone", "0799"}});  // different phone: separate
  Save(Json{{"name", "Akinyi"}});
  // Newest first: Akinyi was saved last, and the 0799 save stays separate from OTIENO.
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"Akinyi", "Otieno", "OTIENO"}));

  // An edit by id with a new phone replaces that entry and moves it to the top.
  Json edited = Save(Json{{"id", second["id"]}, {"name", "Otieno B"}, {"phone", "0711"}});
  EXPECT_EQ(edited["customer"]["id"], second["id"]);
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"Otieno B", "Akinyi", "Otieno"}));
}

TEST_F(CustomersTest, QuickSavesNeverShareAnIdentifier) {
  // Twenty saves under one frozen second must still give twenty ids, so the three-digit tail alone
  // keeps them apart.
  SetClockForTesting([] { return std::time_t{1767261600}; });
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i)
    ids.insert(Save(Json{{"name", "C" + std::to_string(i)}})["customer"]["id"].get<std::string>());
  SetClockForTesting(nullptr);
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(Stored().size(), 20u);
}

TEST_F(CustomersTest, DeleteByQueryOrBodyDropsNonObjects) {
  // The seed mixes objects with a number and a string; every case drops those two.
  testing::WriteFile(DataFile(kCustomersFile),
                     R"([{"id":"A","name":"a"}, 7, {"id":"B","name":"b"}, {"name":"no id"},
                         {"id":"","name":"empty id"}, "text"])");
  struct Case {
    const char* name;
    const char* method;
    Json body;
    const char* query;
    std::vector<std::string> left;
  };
  // The query key matches in any case, its value is trimmed and never percent-decoded. A POST with
  // action "delete" in any case and a trimmed body id also deletes, and a query id wins over the
  // body. With no id given at all, entries whose id is missing or empty are the ones removed.
  const Case cases[] = {
      {"matches nothing", "DELETE", Json(), "id=ZZ", {"a", "b", "no id", "empty id"}},
      {"query name in any case, value trimmed",
       "DELETE",
       Json(),
       "ID=B ",
       {"a", "no id", "empty id"}},
      {"query never percent-decoded", "DELETE", Json(), "id=%42", {"a", "b", "no id", "empty id"}},
      {"body id with action",
       "POST",
       Json{{"action", "DeLeTe"}, {"id", " A "}},
       "",
       {"b", "no id", "empty id"}},
      {"query wins over body",
       "POST",
       Json{{"action", "delete"}, {"id", "A"}},
       "id=B",
       {"a", "no id", "empty id"}},
      {"no id anywhere", "DELETE", Json(), "", {"a", "b"}},
  };
  // Read once so every case starts from the same seed.
  const std::string original = testing::ReadFile(DataFile(kCustomersFile));
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    testing::WriteFile(DataFile(kCustomersFile), original);
    CallResult result = Call(row.method, "customers", row.body, row.query);
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.json["ok"], true);
    EXPECT_EQ(Names(result.json["customers"]), row.left);
    EXPECT_EQ(Stored(), result.json["customers"]);
  }
}

// An unparseable file lists as an empty array. The next save writes a fresh array rather than
// failing on the old text.
TEST_F(CustomersTest, CorruptFileReadsEmptyAndIsOverwritten) {
  testing::WriteFile(DataFile(kCustomersFile), "{not json");
  CallResult listed = Call("GET", "customers", Json());
  EXPECT_EQ(listed.json, (Json{{"ok", true}, {"customers", Json::array()}}));
  Save(Json{{"name", "Fresh"}});
  EXPECT_EQ(Names(Stored()), (std::vector<std::string>{"Fresh"}));
  EXPECT_EQ(Call("GET", "customers", Json()).json["customers"], Stored());
}

class BusinessProfileTest : public testing::RecordsFixture {};

// A save merges into the stored profile: businessName from the first save survives, texts are
// trimmed, and a number or null becomes empty text. _qlvToken is not stored. The route reply,
// file, later read and info document must all agree.
TEST_F(BusinessProfileTest, SaveMergesTrimmedTextsAndKeepsOldKeys) {
  CallResult empty = Call("GET", "business-profile", Json());
  EXPECT_EQ(empty.json, (Json{{"ok", true}, {"profile", Json::object()}}));

  Call("POST", "business-profile",
       Json{{"businessName", " Acme Ltd "}, {"kraPin", "P0001"}, {"phone", "0700"}});
  CallResult saved = Call(
      "POST", "business-profile",
      Json{
          {"phone", 254700}, {"kraPin", " P0002 "}, {"_qlvToken", "QLVSESS-X"}, {"logo", nullptr}});
  EXPECT_EQ(saved.status, 200);
  Json expected = Json::object();
  expected["businessName"] = "Acme Ltd";
  expected["kraPin"] = "P0002";
  expected["phone"] = "";  // a number stores an empty text
  expected["logo"] = "";
  EXPECT_EQ(saved.json["profile"], expected);
  EXPECT_EQ(saved.json["message"], "Business details & Tax PIN saved.");
  EXPECT_EQ(Json::parse(testing::ReadFile(DataFile(kBusinessProfileFile))), expected);
  EXPECT_EQ(Call("GET", "business-profile", Json()).json["profile"], expected);
  EXPECT_EQ(manager().BuildInfoDocument()["businessProfile"], expected);
}

// An array in the file reads as an empty object, both through the route and in the info document.
TEST_F(BusinessProfileTest, NonObjectFileReadsEmpty) {
  testing::WriteFile(DataFile(kBusinessProfileFile), "[1,2]");
  EXPECT_EQ(Call("GET", "business-profile", Json()).json["profile"], Json::object());
  EXPECT_EQ(manager().BuildInfoDocument()["businessProfile"], Json::object());
}

}  // namespace
}  // namespace hrp
