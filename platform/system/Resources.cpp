/*
 * Finds a resource file with two case-insensitive scans of directory entries: first the sub-folder
 * of ResourceFolder() named like the type, then a regular file in it whose name without its
 * extension matches. The first match in directory order is returned.
 */
#include "platform/system/Resources.h"

#include "platform/base/FileNames.h"

#include <cctype>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(A[i])) !=
            std::toupper(static_cast<unsigned char>(B[i])))
            return false;
    return true;
}

// The entry of Folder whose name (without its extension, for a file) is
// Name; "" when none.
std::string FindEntry(const fs::path& Folder, const std::string& Name, bool Directory) {
    std::error_code ec;
    // A folder that cannot be opened sets ec and leaves the iterator at its end, so the scan finds
    // nothing and "" comes back.
    for (const fs::directory_entry& e : fs::directory_iterator(Folder, ec)) {
        if (Directory ? !e.is_directory(ec) : !e.is_regular_file(ec)) continue;
        const fs::path p = e.path();
        if (SameText(Directory ? p.filename().string() : p.stem().string(), Name))
            return p.string();
    }
    return {};
}

} // namespace

std::string ResourceFolder() {
    return ApplicationFolder() + "Resources/";
}

std::string FindResourceFile(const std::string& Type, const std::string& Name) {
    if (Type.empty() || Name.empty()) return {};
    const std::string folder = FindEntry(ResourceFolder(), Type, true);
    return folder.empty() ? std::string() : FindEntry(folder, Name, false);
}
