// Joins two vectors: test inputs are built from pieces (runs of samples,
// byte strings, lists of commands).
#pragma once

#include <vector>

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
