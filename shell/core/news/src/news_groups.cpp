#include "shell/news_groups.h"

#include "components/reg.h"

namespace shell::news {

std::vector<NewsGroup> LoadGroups() {
    std::vector<NewsGroup> groups;
    for (int n = 0;; ++n) {
        const std::string key = std::string(kGroupsKey) + "\\" + std::to_string(n);
        if (!comp::RegKeyExists(fw::RegistryRoot::CurrentUser, key)) break;
        groups.push_back({comp::ReadRegString(fw::RegistryRoot::CurrentUser, key, "Name"),
                          comp::ReadRegString(fw::RegistryRoot::CurrentUser, key, "Filter")});
    }
    return groups;
}

void SaveGroups(const std::vector<NewsGroup>& groups) {
    comp::DeleteRegKey(fw::RegistryRoot::CurrentUser, kGroupsKey);
    for (std::size_t n = 0; n < groups.size(); ++n) {
        const std::string key = std::string(kGroupsKey) + "\\" + std::to_string(n);
        // The key is made even for a group whose name and filter are empty, so that
        // loading (which stops at the first missing number) keeps the groups after it.
        if (auto made = fw::registry().Open(fw::RegistryRoot::CurrentUser, key, true); made == nullptr) continue;
        comp::WriteRegString(fw::RegistryRoot::CurrentUser, key, "Name", groups[n].name);
        comp::WriteRegString(fw::RegistryRoot::CurrentUser, key, "Filter", groups[n].filter);
    }
}

}  // namespace shell::news
