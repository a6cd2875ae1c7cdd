// The backup container: the exact bytes a known input seals to (copies must keep opening on every
// installation), and the order and wording of the refusals when a copy is opened.
#include "suite/backup/backup_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/backup/backup_encoding.h"

namespace hrp {
namespace {

// Builds a string from byte values, each int cast to char, so values above 127 can be written.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Gives count consecutive byte values from first. For example, Range(0x00, 16) is bytes 00 to 0f
// and Range(0xf0, 16) is f0 to ff, matching the salt and nonce hex in kContainer.
std::string Range(int first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(first + i));
  return out;
}

// Both the archive and the password hold multi-byte UTF-8 text, so the known container also pins
// how those bytes enter sealing.
const std::string kArchive =
    "{\"magic\":\"QUELVO_BACKUP_ARCHIVE_V1\",\"appSlug\":\"hr-payroll-system\","
    "\"appName\":\"Payroll \xe2\x80\x94 KES\",\"files\":[]}";
const std::string kPassword = "Pa55 w\xc3\xb6rd";
// The layout is the magic, then salt hex, nonce hex, a 64-digit tag and the Base64 data, joined by
// bars. The magic and its bar take 8 characters, so the salt starts at offset 8, the nonce at 41,
// the tag at 74 and the data at 139.
const std::string kContainer =
    "QLVBKP1|000102030405060708090a0b0c0d0e0f|f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff|"
    "daf3ced94579adbb63cdf2a2a08c83e574063d99cfacf9a5fc0f72350e12c5c6|"
    "ERon+o88AKrrS5QmrtoBx1A4SeqO+/MnutdX9y5B5YwuN6uLSRK+bm/8pN32BS7ScYg2sJteCH5SHhiUd0lWv4UivVBw"
    "VgmQheP4RUCPOcFpez64+eMyNoaFcF32jp4yxdwz/oSzBloi";

// Computed outside this code base from the written algorithm; any change to labels, rounds,
// counter layout, tag input or field order breaks these and every copy users already hold.
TEST(BackupFormatTest, FixedInputSealsToTheKnownContainerAndOpens) {
  // SealBackupWith takes the salt and nonce from the caller, so its output is fixed and can be
  // compared byte for byte.
  EXPECT_EQ(SealBackupWith(kArchive, kPassword, Range(0x00, 16), Range(0xf0, 16)), kContainer);

  OpenedBackup opened = OpenBackup(kContainer, kPassword);
  EXPECT_TRUE(opened.ok);
  EXPECT_EQ(opened.error, "");
  EXPECT_EQ(opened.archive, kArchive);
}

TEST(BackupFormatTest, EmptyArchiveAndPasswordGiveAContainerEndingInABar) {
  const std::string expected =
      "QLVBKP1|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|55555555555555555555555555555555|"
      "ef1502c4b25f46eaa6be8ffd8bbaf5818fdb2bf61aec4418f300bc7baa9b5dd2|";
  // With no archive, the data field is empty, so the container ends right after the tag's bar, and
  // it still opens with an empty password.
  std::string container = SealBackupWith("", "", std::string(16, '\xaa'), std::string(16, '\x55'));
  EXPECT_EQ(container, expected);

  OpenedBackup opened = OpenBackup(container, "");
  EXPECT_TRUE(opened.ok);
  EXPECT_EQ(opened.archive, "");
}

TEST(BackupFormatTest, SaltAndNonceMustBeSixteenBytes) {
  // A salt of 15 bytes or a nonce of 17 is refused with std::invalid_argument before anything is
  // sealed.
  EXPECT_THROW(SealBackupWith("x", "p", Range(0, 15), Range(0, 16)), std::invalid_argument);
  EXPECT_THROW(SealBackupWith("x", "p", Range(0, 16), Range(0, 17)), std::invalid_argument);
}

TEST(BackupSealTest, SealingTwiceGivesDifferentCopiesThatBothOpen) {
  std::string first = SealBackup(kArchive, kPassword);
  std::string second = SealBackup(kArchive, kPassword);
  EXPECT_NE(first, second);
  EXPECT_NE(first.substr(8, 32), second.substr(8, 32)) << "a fresh salt each time";
  EXPECT_EQ(OpenBackup(first, kPassword).archive, kArchive);
  EXPECT_EQ(OpenBackup(second, kPassword).archive, kArchive);
}

TEST(BackupSealTest, LargeArchiveRoundTripsAcrossManyBlocks) {
  std::string archive;
  // The 20,000 bytes cycle through values 0 to 250, so every low byte value appears many times.
  for (int i = 0; i < 20'000; ++i) archive += static_cast<char>(i % 251);
  archive += "\xe2\x82\xac tail";  // not a whole number of 32-byte blocks
  std::string container = SealBackup(archive, "pw");
  // The container carries no line breaks or blanks, so it stays one unbroken line however long it
  // is.
  EXPECT_EQ(container.find_first_of("\r\n "), std::string::npos);
  OpenedBackup opened = OpenBackup(container, "pw");
  ASSERT_TRUE(opened.ok);
  EXPECT_EQ(opened.archive, archive);
}

TEST(BackupOpenTest, ToleratedVariationsStillOpen) {
  std::string upper_tag = kContainer;
  // The bounds run from 74 to 138, the 64 tag digits, which are made upper case.
  for (size_t i = 8 + 33 + 33; i < 8 + 33 + 33 + 64; ++i) upper_tag[i] = std::toupper(upper_tag[i]);
  std::string upper_salt = kContainer;
  for (size_t i = 8; i < 8 + 32; ++i) upper_salt[i] = std::toupper(upper_salt[i]);

  struct Case {
    const char* name;
    std::string container;
  };
  const std::vector<Case> cases = {
      {"leading and trailing blanks and line breaks", " \r\n\t" + kContainer + "\r\n  \n"},
      {"tag in upper case", upper_tag},
      {"salt hex in upper case", upper_salt},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    OpenedBackup opened = OpenBackup(row.container, kPassword);
    EXPECT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.archive, kArchive);
  }
}

TEST(BackupOpenTest, RefusalsComeInCheckOrderWithTheirMessages) {
  const std::string salt = kContainer.substr(8, 32);
  const std::string nonce = kContainer.substr(41, 32);
  const std::string tag = kContainer.substr(74, 64);
  const std::string data = kContainer.substr(139);
  // Returns a copy of text with the character at "at" replaced, so each case changes a single
  // position.
  auto with = [](std::string text, size_t at, char c) {
    text[at] = c;
    return text;
  };
  struct Case {
    const char* name;
    std::string container;
    std::string password;
    const char* message;
  };
  // The expected messages follow the order of the checks. Magic with its bar comes first, then the
  // count of bars, then the length and hex of each field and the Base64 data, and last
  // authentication. "Magic without its bar" is not a copy, but "magic alone" with its bar is
  // incomplete. Every field that is well formed yet does not authenticate, including a
  // 64-character tag that is not hex and an empty ciphertext, is reported as a wrong password.
  const std::vector<Case> cases = {
      {"empty text", "", kPassword, kBackupNotACopy},
      {"blank text", " \n ", kPassword, kBackupNotACopy},
      {"magic without its bar", "QLVBKP1", kPassword, kBackupNotACopy},
      {"magic in lower case", "qlvbkp1|" + kContainer.substr(8), kPassword, kBackupNotACopy},
      {"older magic", "QLVBKP0|" + kContainer.substr(8), kPassword, kBackupNotACopy},
      {"only two more bars", "QLVBKP1|" + salt + "|" + nonce + "|" + tag, kPassword,
       kBackupIncomplete},
      {"magic alone", "QLVBKP1|", kPassword, kBackupIncomplete},
      {"salt of 30 digits", "QLVBKP1|" + salt.substr(2) + "|" + nonce + "|" + tag + "|" + data,
       kPassword, kBackupDamaged},
      {"nonce of 33 digits", "QLVBKP1|" + salt + "|" + nonce + "0|" + tag + "|" + data, kPassword,
       kBackupDamaged},
      {"tag of 63 digits", "QLVBKP1|" + salt + "|" + nonce + "|" + tag.substr(1) + "|" + data,
       kPassword, kBackupDamaged},
      {"salt not hex", "QLVBKP1|" + with(salt, 5, 'g') + "|" + nonce + "|" + tag + "|" + data,
       kPassword, kBackupDamaged},
      {"nonce not hex", "QLVBKP1|" + salt + "|" + with(nonce, 0, ' ') + "|" + tag + "|" + data,
       kPassword, kBackupDamaged},
      {"data not Base64", kContainer + "!", kPassword, kBackupDamaged},
      {"data with a bar", kContainer.substr(0, 139) + data.substr(0, 4) + "|" + data.substr(5),
       kPassword, kBackupDamaged},
      {"data cut short", kContainer.substr(0, kContainer.size() - 3), kPassword, kBackupDamaged},
      {"wrong password", kContainer, "Pa55 word", kBackupWrongPassword},
      {"empty password", kContainer, "", kBackupWrongPassword},
      {"one changed Base64 character", with(kContainer, 150, kContainer[150] == 'A' ? 'B' : 'A'),
       kPassword, kBackupWrongPassword},
      {"one changed tag digit", with(kContainer, 80, kContainer[80] == '0' ? '1' : '0'), kPassword,
       kBackupWrongPassword},
      {"one changed salt digit", with(kContainer, 9, kContainer[9] == '0' ? '1' : '0'), kPassword,
       kBackupWrongPassword},
      {"one changed nonce digit", with(kContainer, 45, kContainer[45] == '0' ? '1' : '0'),
       kPassword, kBackupWrongPassword},
      {"tag of 64 non-hex characters",
       "QLVBKP1|" + salt + "|" + nonce + "|" + std::string(64, 'z') + "|" + data, kPassword,
       kBackupWrongPassword},
      {"ciphertext dropped", "QLVBKP1|" + salt + "|" + nonce + "|" + tag + "|", kPassword,
       kBackupWrongPassword},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    OpenedBackup opened = OpenBackup(row.container, row.password);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.error, row.message);
    // No failing case gives back any partly opened archive.
    EXPECT_EQ(opened.archive, "");
  }
}

TEST(BackupRandomTest, GivesTheCountAskedForAndFreshBytesEachTime) {
  EXPECT_EQ(BackupRandomBytes(0), "");
  EXPECT_EQ(BackupRandomBytes(45).size(), 45u);
  // Two 16-byte draws must differ, so fixed or repeated output fails.
  EXPECT_NE(BackupRandomBytes(16), BackupRandomBytes(16));
}

TEST(BackupEncodingTest, Base64AndHexRoundTripAndRejectMalformedText) {
  // Inputs of 0 to 4 bytes cover each Base64 padding case: none, two "=" and one "=".
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"),
                                   std::string("foo"), std::string("foob"), Bytes({0, 255, 128})}) {
    SCOPED_TRACE(HexEncode(bytes));
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_EQ(HexDecode(HexEncode(bytes)), bytes);
  }
  EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
  EXPECT_EQ(HexEncode(Bytes({0xab, 0x01})), "ab01");
  EXPECT_EQ(HexDecode("AB01"), Bytes({0xab, 0x01}));
  // Each of these is refused: a group short of four characters, padding cut short, "=" before the
  // end, padding alone, a line break inside, and data after padding.
  for (const char* bad : {"Zm9", "Zm9vYg=", "Zm=v", "====", "Zm9v\nYg==", "Zm9vYg==Zm9v"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Base64Decode(bad).has_value());
  }
  // Odd-length hex and the "0x" prefix have no value, while upper-case digits decode as lower.
  EXPECT_FALSE(HexDecode("abc").has_value());
  EXPECT_FALSE(HexDecode("0x").has_value());
  // Sha256HexOf gives the digest in lower-case hex, checked against the standard SHA-256 value for
  // "abc".
  EXPECT_EQ(Sha256HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace hrp
