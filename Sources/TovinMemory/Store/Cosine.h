#pragma once

#include <span>

namespace tovin {

// Sum of a[i]·a[i], in single precision.
float sumOfSquares(std::span<const float> a);

// The cosine similarity of two vectors: 0 when their lengths differ, when both are empty or when
// either has no length; otherwise dot / sqrt(|a|²·|b|²), one square root of the product, not
// clamped. A NaN element gives NaN.
float cosine(std::span<const float> a, std::span<const float> b);

// The same with |a|² and |b|² already known (sumOfSquares), for scans that keep them.
float cosine(std::span<const float> a, float squaresA, std::span<const float> b, float squaresB);

}  // namespace tovin
