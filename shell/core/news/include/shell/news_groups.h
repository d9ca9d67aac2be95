// The news window's groups in the registry: HKEY_CURRENT_USER
// \SOFTWARE\Kavro\Dorv4\Groups, one sub-key per group named "0", "1", ... without gaps in
// the tree's order, each with the string values Name and Filter (absent: empty). Saving
// rewrites the whole key. Names and filters are kept whole.
#pragma once

#include <string>
#include <vector>

namespace shell::news {

inline constexpr const char* kGroupsKey = "\\SOFTWARE\\Kavro\\Dorv4\\Groups";

struct NewsGroup {
    std::string name, filter;
    bool operator==(const NewsGroup&) const = default;
};

std::vector<NewsGroup> LoadGroups();
void SaveGroups(const std::vector<NewsGroup>& groups);

}  // namespace shell::news
