// Backup download and restore.
#include <exception>
#include <filesystem>
#include <vector>

#include "suite/backup/atomic_file.h"
#include "suite/backup/backup_archive.h"
#include "suite/backup/backup_encoding.h"
#include "suite/backup/backup_files.h"
#include "suite/backup/backup_packing.h"
#include "suite/backup/backup_service.h"
#include "suite/backup/database_snapshot.h"
#include "suite/core/quelvo_manager.h"
#include "suite/core/suite_text.h"
#include "suite/outbound/notifications.h"

namespace hrp {
namespace {

namespace fs = std::filesystem;

constexpr char kInvalidBackupName[] = "Invalid backup filename.";

// One archive member that passed the check pass, with its bytes.
struct VerifiedFile {
  std::string name;  // the file name alone
  std::string kind;  // trimmed, lower case
  std::string bytes;
};

// Fills up to two "%s" in order. The second is searched for after the inserted first value, so a
// "%s" inside `first` stays as text: Format("a %s b %s", "x%s", "y") gives "a x%s b y".
std::string Format(const char* pattern, const std::string& first, const std::string& second = "") {
  std::string out = pattern;
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, first);
  at = out.find("%s", at == std::string::npos ? 0 : at + first.size());
  if (at != std::string::npos) out.replace(at, 2, second);
  return out;
}

// A member name that could reach outside the data folder, or that names no file, is left alone
// entirely: neither verified nor written.
bool RestorableMemberName(const std::string& name, const std::string& file) {
  // The empty check on `file` comes first and also guards name.front() below, since an empty name
  // has an empty file part.
  if (file.empty() || name.find("..") != std::string::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  // Rejects names such as "C:data.json" whose second character is a colon.
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive-letter path
  return IsPlainFileName(file);
}

bool IsDatabaseMember(const VerifiedFile& file) {
  // A member counts as a database by its declared kind or by its extension, so a ".db" member with
  // another kind still takes the database path.
  return file.kind == "sqlite" || EndsWithIgnoreCase(file.name, ".sqlite3") ||
         EndsWithIgnoreCase(file.name, ".db");
}

}  // namespace

SuiteReply TBackupService::DownloadBackup(const std::string& file, const std::string& source) {
  SuiteReply reply;
  const std::string given = Trim(file);
  // Only the file-name part is kept; any folder given in the request is dropped, and the name is
  // looked up in the configured folders.
  const std::string name = FilePart(given);
  if (name.empty() || given.find("..") != std::string::npos || !IsPlainFileName(name) ||
      !EndsWithIgnoreCase(name, kBackupExtension)) {
    SendSuiteError(reply, 422, kInvalidBackupName);
    return reply;
  }
  TBackupConfig config = LoadBackupConfig(manager_);
  std::string local = Trim(config.local_folder);
  if (local.empty()) local = DefaultBackupFolder(manager_);
  const std::string drive = Trim(config.network_folder);

  std::optional<std::string> bytes;
  // A source containing "network" in any case, such as "Network Drive", reads only the drive
  // folder when one is set. Any other source tries the local folder first and falls back to the
  // drive folder.
  if (ToLowerAscii(source).find("network") != std::string::npos && !drive.empty()) {
    bytes = ReadFileBytes(JoinPath(drive, name));
  } else {
    bytes = ReadFileBytes(JoinPath(local, name));
    if (!bytes && !drive.empty()) bytes = ReadFileBytes(JoinPath(drive, name));
  }
  if (!bytes) {
    SendSuiteError(reply, 404, "Backup archive file not found on disk.");
    return reply;
  }
  Json body = Json::object();
  body["ok"] = true;
  body["fileName"] = name;
  body["sizeBytes"] = static_cast<int64_t>(bytes->size());
  body["dataBase64"] = Base64Encode(*bytes);
  SendSuiteJson(reply, body);
  return reply;
}

SuiteReply TBackupService::RestoreBackup(const Json& body) {
  SuiteReply reply;
  TBackupConfig config = LoadBackupConfig(manager_);

  // 1. The password.
  std::string password = Trim(TextMember(body, "passphrase"));
  // A body password shorter than four characters falls back to the saved one, so a saved copy can
  // be restored without typing it again.
  if (Utf8Length(password) < kMinPasswordChars) password = Trim(config.passphrase);
  if (Utf8Length(password) < kMinPasswordChars) {
    SendSuiteError(reply, 422, "Enter your backup password to unlock and restore this backup.");
    return reply;
  }

  // 2. The copy's bytes: uploaded, or a saved copy in the backup or drive folder.
  std::string copy;
  const std::string data_base64 = Trim(TextMember(body, "dataBase64"));
  const std::string file_path = Trim(TextMember(body, "filePath"));
  if (!data_base64.empty()) {
    std::optional<std::string> decoded = Base64Decode(data_base64);
    if (!decoded) {
      SendSuiteError(reply, 422, "Uploaded backup file could not be decoded.");
      return reply;
    }
    copy = std::move(*decoded);
  } else if (!file_path.empty()) {
    std::string local = Trim(config.local_folder);
    if (local.empty()) local = DefaultBackupFolder(manager_);
    const std::string drive = Trim(config.network_folder);
    const std::string name = FilePart(file_path);
    // Only a copy in one of the two backup folders can be named; a request never picks an
    // arbitrary file of the computer to read.
    const bool plain = name.size() == file_path.size();
    const std::string folder = file_path.substr(0, file_path.size() - name.size());
    const bool in_local = plain || SameFolder(folder, local);
    const bool in_drive = !drive.empty() && (plain || SameFolder(folder, drive));
    if (file_path.find("..") != std::string::npos || !IsPlainFileName(name) ||
        !EndsWithIgnoreCase(name, kBackupExtension) || (!in_local && !in_drive)) {
      SendSuiteError(reply, 422, kInvalidBackupName);
      return reply;
    }
    std::optional<std::string> bytes;
    // The local folder is tried first; the drive folder is read only when the local read fails.
    if (in_local) bytes = ReadFileBytes(JoinPath(local, name));
    if (!bytes && in_drive) bytes = ReadFileBytes(JoinPath(drive, name));
    if (!bytes) {
      SendSuiteError(reply, 404, "Selected backup archive file could not be read from folder.");
      return reply;
    }
    copy = std::move(*bytes);
  } else {
    SendSuiteError(reply, 422,
                   "Select a saved backup from the list or choose a backup file to restore.");
    return reply;
  }

  // 3. Unlock.
  OpenedBackup opened = OpenBackup(copy, password);
  // A copy that cannot be unlocked answers 403 with the opener's own message.
  if (!opened.ok) {
    SendSuiteError(reply, 403, opened.error);
    return reply;
  }

  // 4. The archive itself.
  std::optional<Json> archive = ParseJson(opened.archive);
  if (!archive || !archive->is_object()) {
    SendSuiteError(reply, 422, kBackupNotACopy);
    return reply;
  }
  if (TextMember(*archive, "magic") != kArchiveMagic) {
    SendSuiteError(reply, 422, "Unsupported backup archive version.");
    return reply;
  }
  const std::string archive_slug = ToLowerAscii(Trim(TextMember(*archive, "appSlug")));
  // An archive without appSlug passes this check. A different slug is refused before any member is
  // checked.
  if (!archive_slug.empty() && archive_slug != manager_.app_slug()) {
    SendSuiteError(reply, 422,
                   Format("This backup belongs to '%s' and cannot be restored into '%s'.",
                          archive_slug, manager_.app_slug()));
    return reply;
  }
  auto files = archive->find("files");
  if (files == archive->end() || !files->is_array()) {
    SendSuiteError(reply, 422, "Backup archive contains no restorable files.");
    return reply;
  }

  // 5. Check pass: every member decodes and matches its digest before anything is written.
  std::vector<VerifiedFile> verified;
  for (const Json& member : *files) {
    if (!member.is_object()) continue;
    const std::string name = Trim(TextMember(member, "name"));
    const std::string file = FilePart(name);
    // Members with an unsafe or empty name are skipped silently and do not stop the restore.
    if (!RestorableMemberName(name, file)) continue;
    std::optional<std::string> bytes = Base64Decode(Trim(TextMember(member, "dataBase64")));
    if (!bytes) {
      SendSuiteError(reply, 422, Format("This backup file appears damaged (%s).", file));
      return reply;
    }
    const std::string digest = ToLowerAscii(Trim(TextMember(member, "sha256")));
    // A member without sha256 is taken on its decoded bytes alone. A member with one must match it
    // in any letter case.
    if (!digest.empty() && digest != Sha256HexOf(*bytes)) {
      SendSuiteError(reply, 422, Format("Backup file appears damaged or incomplete (%s).", file));
      return reply;
    }
    verified.push_back(
        VerifiedFile{file, ToLowerAscii(Trim(TextMember(member, "kind"))), std::move(*bytes)});
  }

  // 6. Apply pass. The live database is replaced under the API lock, so no payroll route writes
  // between its rows; the suite's own files under the manager lock.
  std::error_code ec;
  // Errors creating the folder are ignored here; the write of each file reports its own failure.
  fs::create_directories(DataFolder(), ec);
  int restored = 0;
  for (const VerifiedFile& file : verified) {
    // The configuration keeps this computer's password, folders and schedule; journals and
    // safety copies are never restored over the files SQLite keeps beside a database.
    if (IsNeverPackedName(file.name)) continue;
    const std::string target = JoinPath(DataFolder(), file.name);
    std::string error;
    if (IsDatabaseMember(file)) {
      RestoreResult result;
      try {
        // An exception from the database replacement becomes the same kind of error as a failed
        // result, so both stop the loop in the same way.
        WithStore([&] { result = RestoreDatabase(target, manager_.UpdatesFolder(), file.bytes); });
      } catch (const std::exception& failure) {
        result = RestoreResult{false, failure.what()};
      }
      if (!result.ok) error = result.error;
    } else if (EndsWithIgnoreCase(file.name, ".json")) {
      // The lock is held only for this file's write.
      std::lock_guard<std::recursive_mutex> guard(manager_.lock());
      try {
        FileWriteResult written = WriteFileAtomic(target, file.bytes);
        if (!written.ok) error = written.error;
      } catch (const std::exception& failure) {
        error = failure.what();
      }
    } else {
      // Members that are neither databases nor JSON are checked but never written or counted.
      continue;
    }
    // The first failure stops the loop with status 500; members written before it stay restored.
    if (!error.empty()) {
      SendSuiteError(reply, 500,
                     Format("Could not restore your records (%s): %s", file.name, error));
      return reply;
    }
    ++restored;
  }

  // 7, 8. Tell the user.
  const std::string created_at = TextMember(*archive, "createdAt");
  Notice(" Backup Restored",
         "Restored " + std::to_string(restored) + " record file(s) from backup taken " +
             (created_at.empty() ? "earlier" : created_at) + ".",
         "restore");
  Json out = Json::object();
  out["ok"] = true;
  // Counts only the files actually written, not the members skipped above.
  out["restoredFiles"] = restored;
  out["backupCreatedAt"] = created_at;
  out["backupVersion"] = TextMember(*archive, "version");
  out["message"] =
      "Backup (" + (created_at.empty() ? std::string("saved") : created_at) + ") restored safely!";
  SendSuiteJson(reply, out);
  return reply;
}

}  // namespace hrp
