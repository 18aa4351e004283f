/* Progress values, safe for every figure the card may report. */
#include "progress_formula.h"

#include <math.h>

namespace {
const double k_progress_min = -128.0;
const double k_progress_max = 127.0;

// A NaN share counts as 0, and infinities clamp to the ends, so the int cast only sees values from
// -128 to 127. For example, start 90 with share 45.7 gives 135, which is clamped to 127.
int ClampedSum(int p_start, double p_share) {
    if (isnan(p_share)) {
        p_share = 0.0;
    }
    double l_sum = (double)p_start + trunc(p_share);
    if (l_sum < k_progress_min) {
        l_sum = k_progress_min;
    } else if (l_sum > k_progress_max) {
        l_sum = k_progress_max;
    }
    return (int)l_sum;
}
}  // namespace

int ProgressPercent(int p_start, double p_numerator, double p_divisor, double p_scale) {
    if (p_divisor == 0.0) {
        p_divisor = 1.0;
    }
    return ClampedSum(p_start, p_numerator / p_divisor * p_scale);
}

int ProgressPercentSingle(int p_start, float p_numerator, float p_divisor, float p_scale) {
    if (p_divisor == 0.0f) {
        p_divisor = 1.0f;
    }
    float l_share = p_numerator / p_divisor * p_scale;
    // The share is truncated in single precision before widening, so the result follows the float
    // computation.
    return ClampedSum(p_start, (double)truncf(l_share));
}

int ProgressShown(int p_shown, int p_value, int p_floor, int p_ceiling) {
    if (p_value < p_floor) {
        p_value = p_floor;
    } else if (p_value > p_ceiling) {
        p_value = p_ceiling;
    }
    // Example: with shown 40, value 35, floor 30 and ceiling 60, the result is 40, because the bar
    // never moves back.
    return p_value > p_shown ? p_value : p_shown;
}
