// Placeholder.
namespace hrp {}  // namespace hrp
