#include "vboard/boardroot.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace vboard {

namespace {

bool fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

bool writeMarker(const fs::path& root, std::string* error) {
    std::ofstream marker(root / kBoardRootMarker);
    marker << "a virtual board made by wsboard; wsboard empties this folder before each run\n";
    if (!marker.flush()) return fail(error, root.string() + ": cannot write the marker file");
    return true;
}

}  // namespace

bool ClaimBoardRoot(const fs::path& root, std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(root, ec);
    if (st.type() == fs::file_type::not_found) {
        if (!fs::create_directories(root, ec) && ec)
            return fail(error, "cannot create the board root " + root.string() + ": " + ec.message());
        return writeMarker(root, error);
    }
    if (ec) return fail(error, root.string() + ": " + ec.message());
    if (st.type() == fs::file_type::symlink)
        return fail(error, root.string() + " is a link; name the folder itself");
    if (st.type() != fs::file_type::directory)
        return fail(error, root.string() + " is not a folder; name a new or empty folder");
    const bool empty = fs::is_empty(root, ec);
    if (ec) return fail(error, root.string() + ": " + ec.message());
    if (!empty) {
        if (!fs::is_regular_file(fs::symlink_status(root / kBoardRootMarker, ec)))
            return fail(error, root.string() +
                                   " holds files that wsboard did not make: it is left as it is; "
                                   "name a new or empty folder");
        // A root of our own: empty it (links are removed, not followed).
        std::vector<fs::path> entries;
        for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) entries.push_back(e.path());
        if (ec) return fail(error, "cannot empty " + root.string() + ": " + ec.message());
        for (const fs::path& p : entries)
            if (fs::remove_all(p, ec) == static_cast<std::uintmax_t>(-1) || ec)
                return fail(error, "cannot empty " + p.string() + ": " + ec.message());
    }
    return writeMarker(root, error);
}

}  // namespace vboard
