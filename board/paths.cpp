/*
 * Holds the board root for the process and puts it in front of every absolute path. The root is
 * found lazily under a once flag on first use, unless setRoot ran first and used up the flag.
 */
#include "board/paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace board {

namespace {
std::string g_root;
std::once_flag g_rootOnce;

void loadRoot() {
    std::string why;
    if (!FindRoot(&g_root, &why)) {
        std::fprintf(stderr, "no board root: %s\n", why.c_str());
        std::abort();
    }
    while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
}
}  // namespace

const std::string& root() {
    std::call_once(g_rootOnce, loadRoot);
    return g_root;
}

void setRoot(std::string r) {
    // Running an empty body through the once flag marks it done, so a later root() keeps this root
    // instead of calling FindRoot and overwriting it.
    std::call_once(g_rootOnce, [] {});
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    g_root = std::move(r);
}

}  // namespace board

std::string BoardPath(std::string_view absPath) {
    std::string p = board::root();
    p.append(absPath);
    return p;
}

bool BoardFileExists(std::string_view absPath) {
    return ::access(BoardPath(absPath).c_str(), F_OK) == 0;
}
