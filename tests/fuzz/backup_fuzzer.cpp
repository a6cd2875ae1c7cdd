// The backup readers on hostile bytes: the container reader (OpenBackup), the hexadecimal and
// Base64 decoders, the packing rules for file names, and the archive reader of a restore, reached
// through the real POST /api/quelvo/backup/restore of an engine in a temporary root.
//
// The first byte picks the mode: even bytes hand the rest to the container reader and decoders
// as a copy found on disk would be; odd bytes seal the rest as an archive text under a known
// password (so the tag matches) and restore it, which is how a crafted archive would arrive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_engine.h"
#include "suite/backup/backup_archive.h"
#include "suite/backup/backup_encoding.h"
#include "suite/backup/backup_packing.h"

namespace {

constexpr std::string_view kPassword = "fuzz-backup-password";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void ReadContainer(std::string_view bytes) {
  hrp::OpenedBackup opened = hrp::OpenBackup(bytes, kPassword);
  Require(opened.ok == opened.error.empty(), "OpenBackup: ok and error disagree");
  if (std::optional<std::string> raw = hrp::HexDecode(bytes))
    Require(hrp::HexDecode(hrp::HexEncode(*raw)) == raw, "hex round trip changed the bytes");
  if (std::optional<std::string> raw = hrp::Base64Decode(bytes))
    Require(hrp::Base64Encode(*raw) == bytes, "Base64 decoding accepted a non-canonical text");
  Require(hrp::Base64Decode(hrp::Base64Encode(bytes)) == std::string(bytes),
          "Base64 round trip changed the bytes");
  (void)hrp::PackedKindOf(bytes);
  (void)hrp::IsNeverPackedName(bytes);
}

void RestoreArchive(std::string_view archive) {
  const std::string salt(hrp::kBackupSaltBytes, '\x5a');
  const std::string nonce(hrp::kBackupNonceBytes, '\xa5');
  std::string sealed = hrp::SealBackupWith(archive, kPassword, salt, nonce);
  hrp::OpenedBackup opened = hrp::OpenBackup(sealed, kPassword);
  Require(opened.ok && opened.archive == archive, "a sealed archive did not open as itself");

  hrp::fuzz::FuzzEngine& engine = hrp::fuzz::FuzzEngine::Get();
  nlohmann::json body = {{"passphrase", kPassword}, {"dataBase64", hrp::Base64Encode(sealed)}};
  hrp::ApiRequest request;
  request.method = "POST";
  request.path = "/api/quelvo/backup/restore";
  request.body = body.dump();
  hrp::ApiReply reply = engine.Dispatch(request);
  try {
    (void)nlohmann::json::parse(reply.body);
  } catch (const nlohmann::json::exception& error) {
    std::fprintf(stderr, "Invalid JSON reply (%d): %s\n%s\n", reply.status, error.what(),
                 reply.body.substr(0, 400).c_str());
    std::abort();
  }
  // A restored staff access file would lock the restore route for the inputs after this one.
  std::error_code ec;
  std::filesystem::remove(engine.DataFile("quelvo_rbac.json"), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hrp::fuzz::FuzzEngine::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    ReadContainer(rest);
  } else {
    RestoreArchive(rest);
  }
  return 0;
}
