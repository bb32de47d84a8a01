// The launcher's claim on its board root. wsboard empties the root before
// each scenario, so it must never empty a folder that holds anything else:
// it takes a folder that is new or empty, or one that carries its own marker
// file (a root it made before), and refuses every other folder untouched.
#pragma once

#include <filesystem>
#include <string>

namespace vboard {

// The marker file in a root that wsboard made.
inline constexpr const char* kBoardRootMarker = ".wsboard-root";

// Makes root an empty folder that carries the marker: creates it when it
// does not exist, takes it when empty, empties it when it carries the
// marker. Otherwise (a file, a folder with other contents, no permission)
// returns false with a one-line reason in *error and changes nothing.
bool ClaimBoardRoot(const std::filesystem::path& root, std::string* error);

}  // namespace vboard
