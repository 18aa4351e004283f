/*
 * The progress values of the monitors: a start value plus a truncated share
 * of a scale, in the signed 8-bit range the manager's progress argument has.
 */
#ifndef MAPPLUGIN_PROGRESS_FORMULA_H
#define MAPPLUGIN_PROGRESS_FORMULA_H

/*
 * p_start + trunc(p_numerator / p_divisor * p_scale), in double precision.
 * A divisor of 0 (a figure read from a failed call) counts as 1, and the sum
 * is clamped to -128..127 so that it converts to the 8-bit value unchanged.
 */
int ProgressPercent(int p_start, double p_numerator, double p_divisor, double p_scale);

/* The same in single precision. */
int ProgressPercentSingle(int p_start, float p_numerator, float p_divisor, float p_scale);

/*
 * The value a bar shows next in one phase: p_value held within
 * p_floor..p_ceiling, and never below p_shown, the value shown before.
 */
int ProgressShown(int p_shown, int p_value, int p_floor, int p_ceiling);

#endif /* MAPPLUGIN_PROGRESS_FORMULA_H */
