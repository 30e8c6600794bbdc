#pragma once
// Sine, cosine and arc tangent computed the same, bit for bit, on every
// platform: plain double additions, multiplications and divisions in a fixed
// order, with no call into the C library, whose versions differ in the last
// bit between glibc and the Windows runtime. The analysis (window, phases)
// uses these, so a recording gives the same readings everywhere. Within about
// one unit in the last place of the exact value; arguments of sin and cos
// beyond 8e5 are reduced with less accuracy.

namespace fourier {

double Sin(double x);
double Cos(double x);
double Atan(double x);

}  // namespace fourier
