/* The total time that the upgrade step reports in its log. */
#ifndef MAPPLUGIN_UPGRADE_TOTAL_TIME_H
#define MAPPLUGIN_UPGRADE_TOTAL_TIME_H

/* One tick of the unit's system clock. */
const unsigned int k_upgrade_ms_per_tick = 2;

/*
 * Whole seconds from p_start_tick to p_end_tick, counted in the unit's 32-bit
 * arithmetic, so a tick counter that wrapped between them still gives the
 * time that passed.
 */
inline unsigned int UpgradeTotalSeconds(unsigned long p_start_tick, unsigned long p_end_tick) {
    unsigned int l_ticks = (unsigned int)(p_end_tick - p_start_tick);
    return l_ticks * k_upgrade_ms_per_tick / 1000u;
}

#endif /* MAPPLUGIN_UPGRADE_TOTAL_TIME_H */
