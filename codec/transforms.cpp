#include "codec/transforms.h"

#include <cassert>

std::int32_t predict(const std::int32_t* d, std::uint32_t i, const double* c, std::uint32_t P) {
    assert(P == 2 || P == 8);
    assert(i >= P);
    // The scaled coefficients: the first carries the negative gain, so the
    // sums below are subtracted from its product.
    double a[8];
    a[0] = c[0] * negative_predictor_gain;
    for (std::uint32_t k = 1; k < P; ++k)
        a[k] = c[k] * predictor_gain;
    double x[9];
    for (std::uint32_t k = 1; k <= P; ++k)
        x[k] = static_cast<double>(d[i - k]);
    double t;
    if (P == 2) {
        t = a[0] * x[1] - a[1] * x[2];
    } else {
        t = a[0] * x[1] -
            ((a[6] * x[7] + a[7] * x[8]) +
             (a[5] * x[6] + ((a[2] * x[3] + a[4] * x[5]) + (a[1] * x[2] + a[3] * x[4]))));
    }
    return clamp_prediction(t);
}
