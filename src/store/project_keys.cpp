/*
 * Rules for the project file's section names and revision keys, all working on views without
 * copying.
 */
#include "store/project_keys.h"

#include "store/sort_order.h"

namespace vok {

bool IsReservedSection(std::string_view section) {
  return SameTextIgnoreCase(section, kProjectSection) ||
         SameTextIgnoreCase(section, kLocksSection) || SameTextIgnoreCase(section, kLabelsSection);
}

std::optional<RevisionKeyParts> SplitRevisionKey(std::string_view key) {
  // Splits at the first "@", so "a.txt@1@x" gives file "a.txt" and version "1@x".
  const std::size_t at = key.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  return RevisionKeyParts{key.substr(0, at), key.substr(at + 1)};
}

}  // namespace vok
