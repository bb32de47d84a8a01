// The board's own paths: no root in front of them.
#include "board/paths.h"

namespace board {

bool FindRoot(std::string* root, std::string*) {
    root->clear();
    return true;
}

}  // namespace board
