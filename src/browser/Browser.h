#pragma once

#include <string>
#include <vector>

namespace balcora {

class BrowserDialectCache;
class Workspace;

// An installed browser whose active tab can be read.
struct Browser {
    std::string id;
    std::string name;
    bool isDefault = false;

    bool operator==(const Browser&) const = default;

    // The readable browsers among the applications that open "https:", the default one first, then by name.
    static std::vector<Browser> installed(Workspace& workspace);
    // The same, with the dialect answers taken from the given cache.
    static std::vector<Browser> installed(Workspace& workspace, BrowserDialectCache& dialects);
};

// Compares names as a file manager orders them: ignoring case, numbers by value, in the user's locale.
// Returns a negative number, zero or a positive number.
int compareNaturally(const std::string& a, const std::string& b);

} // namespace balcora
