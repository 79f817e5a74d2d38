#include "TovinMemory/Store/Cosine.h"

#include <cmath>
#include <cstddef>

namespace tovin {

namespace {

float memoryDot(const float* a, const float* b, std::size_t n) {
    float sum = 0;
#pragma omp simd reduction(+ : sum)
    for (std::size_t i = 0; i < n; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

}  // namespace

float sumOfSquares(std::span<const float> a) {
    return memoryDot(a.data(), a.data(), a.size());
}

float cosine(std::span<const float> a, float squaresA, std::span<const float> b, float squaresB) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    const float n = squaresA * squaresB;
    if (n == 0) {
        return 0;
    }
    return memoryDot(a.data(), b.data(), a.size()) / std::sqrt(n);
}

float cosine(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    return cosine(a, sumOfSquares(a), b, sumOfSquares(b));
}

}  // namespace tovin
