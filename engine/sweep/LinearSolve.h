#pragma once
// The small linear systems of the curve fits.

#include <cmath>
#include <cstddef>
#include <utility>

namespace sweep {

// Solves a·x = b (as many rows as b has) by Gaussian elimination with partial
// pivoting; false when a pivot is zero, too small or not a number. `Matrix`
// is a sequence of rows that index like `Column` (std::vector or std::array).
template <typename Matrix, typename Column>
bool SolveLinear(Matrix a, Column b, Column& x) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-300)) return false;
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t row = col + 1; row < n; ++row) {
      const double f = a[row][col] / a[col][col];
      for (std::size_t k = col; k < n; ++k) a[row][k] -= f * a[col][k];
      b[row] -= f * b[col];
    }
  }
  x = b;  // each x[row] is written before a row above reads it
  for (std::size_t row = n; row-- > 0;) {
    double s = b[row];
    for (std::size_t k = row + 1; k < n; ++k) s -= a[row][k] * x[k];
    x[row] = s / a[row][row];
  }
  return true;
}

}  // namespace sweep
