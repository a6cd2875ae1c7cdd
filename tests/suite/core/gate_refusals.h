// The exact sentences the staff access gate answers with when it refuses a request. Shared by
// the gate's own tests and the route-by-route access table, so a reworded refusal is caught in
// both without the texts drifting apart.
#pragma once

namespace hrp::testing {

inline constexpr const char* kSignIn =
    "Please sign in with your staff account to perform this action.";
inline constexpr const char* kRestricted = "This action is restricted by your administrator.";
inline constexpr const char* kNoExport =
    "Your account does not have permission to export or download data.";
inline constexpr const char* kReadOnly =
    "Your account has read-only access and cannot create or modify records.";

}  // namespace hrp::testing
