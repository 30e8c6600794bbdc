#pragma once
// The sine, cosine and arc tangent of the analysis (window, phases, series
// values).
//
// Where the C library is glibc they are its own functions, so readings are
// exactly those the meter has always given on Linux. Elsewhere (the Windows
// runtime, whose functions differ from glibc's in the last bit) they are the
// portable versions below: plain double additions, multiplications and
// divisions in a fixed order, within about one unit in the last place of the
// exact value, the same bit for bit on every compiler. glibc itself is not
// correctly rounded (about one argument in 700 of sin and cos), so no
// portable version can reproduce it bit for bit: readings of a recording on
// Windows agree with Linux to within a few units in the last place.
// Arguments of the portable sin and cos beyond 8e5 are reduced with less
// accuracy.

#include <cmath>

namespace fourier {

double PortableSin(double x);
double PortableCos(double x);
double PortableAtan(double x);

#if defined(__GLIBC__)
inline double Sin(double x) {
  return std::sin(x);
}
inline double Cos(double x) {
  return std::cos(x);
}
inline double Atan(double x) {
  return std::atan(x);
}
#else
inline double Sin(double x) {
  return PortableSin(x);
}
inline double Cos(double x) {
  return PortableCos(x);
}
inline double Atan(double x) {
  return PortableAtan(x);
}
#endif

}  // namespace fourier
