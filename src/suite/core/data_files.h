// The suite's JSON data files (quelvo_<name>.json in the data folder): how they are read, how
// they are written, and how their credential members are kept encrypted at rest.
//
// Reading: a file is read whole and parsed; a missing file, text that is not JSON, or a JSON
// value of the wrong kind counts as absent and the owner uses its defaults. Writing: the JSON,
// indented by two spaces, goes to a temporary file in the same folder, is flushed to disk and
// then renamed over the old file, so a crash or a full disk never leaves a half-written file
// (which would read as absent and silently reset the owner's settings).
//
// Stateless; callers serialise reads and writes of one file with the manager lock.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secrets_at_rest.h"

namespace hrp {

using Json = nlohmann::ordered_json;

enum class JsonKind { kObject, kArray };

// A member holding a credential. A text member is protected as text; an object member (a
// provider's whole configuration) is protected as its JSON text and read back as an object.
struct SecretMember {
  std::string name;
  bool is_object = false;
};

// The file's JSON value, or nothing when the file is absent or not of the expected kind.
std::optional<Json> ReadJsonFile(const std::string& path, JsonKind kind);

// Writes the whole file through a temporary file and a rename, creating the folder when it is
// missing. On failure the old file is untouched, no temporary file is left, and `error` (when
// given) receives a sentence for the user.
bool WriteJsonFile(const std::string& path, const Json& value, std::string* error = nullptr);

// Replaces each named member of `object` with its protected form. A member already protected,
// empty or absent is left alone. False (with `error`) when the key could not be used; the
// caller must then not write the file, so a secret never reaches the disk in the clear.
bool ProtectSecretMembers(Json& object, const std::vector<SecretMember>& members,
                          const platform::SecretsAtRest& secrets, std::string* error = nullptr);

// Replaces each protected member with its plain value; plain members are accepted as they are.
// A member that cannot be opened (the key is gone or was replaced) reads as empty.
void UnprotectSecretMembers(Json& object, const std::vector<SecretMember>& members,
                            const platform::SecretsAtRest& secrets);

// JSON text as the suite sends and stores it: invalid UTF-8 replaced, never an exception.
std::string DumpJson(const Json& value, int indent = -1);

// Deepest nesting of arrays and objects any JSON the engine reads may have. Real requests and
// files nest a handful of levels; a body of a million "[" would otherwise become a tree the
// printer and the destructor walk level by level, and a tree far larger than its text.
inline constexpr int kMaxJsonDepth = 128;

// True when the arrays and objects of `text` nest no deeper than `max_depth`, counting brackets
// outside strings. Cheap and exact for valid JSON; for text that is not JSON it only promises the
// parser will fail before it builds a deeper tree.
bool JsonNestingWithin(std::string_view text, int max_depth = kMaxJsonDepth);

// Parses text; nothing for text that is not JSON or nests deeper than kMaxJsonDepth.
std::optional<Json> ParseJson(const std::string& text);

}  // namespace hrp
