/*
 * Progress of one country: the monitor task "tSpaces" polls the card's free
 * space and turns its change into the percentage the manager shows, in a copy
 * phase and a removal phase whose order follows the country's strategy.
 */
#include "C_MAP_UPG_PLUGIN.h"

#include <host/C_BCM_UPGRADE.h>
#include <host/storage.h>
#include <host/systool.h>
#include <platform/kernel.h>

#include "progress_formula.h"
#include "space_monitor_task.h"

namespace {

enum t_progress_phase {
    PHASE_COPY,
    PHASE_REMOVE,
    PHASE_LOW_SPACE_REMOVE,
    PHASE_LOW_SPACE_COPY,
};

const long long k_bytes_per_mb = 1048576LL;
/* Highest value of the enough-space copy phase; the removal phase starts there. */
const int k_copy_phase_ceiling = 92;
const int k_low_space_copy_ceiling = 98;

/*
 * What each phase may show: the two phases of a country share one bar that
 * never goes back and never passes 100, so a removal that frees more than
 * the old country's size, or a copy that takes more than the new one's,
 * stops at its phase's ceiling.
 */
struct t_phase_limits {
    int floor;
    int ceiling;
};
const t_phase_limits k_phase_limits[] = {
    {0, k_copy_phase_ceiling},     /* PHASE_COPY */
    {k_copy_phase_ceiling, 99},    /* PHASE_REMOVE */
    {0, 7},                        /* PHASE_LOW_SPACE_REMOVE */
    {8, k_low_space_copy_ceiling}, /* PHASE_LOW_SPACE_COPY */
};
static_assert(sizeof(k_phase_limits) / sizeof(k_phase_limits[0]) == PHASE_LOW_SPACE_COPY + 1,
              "one line per phase");

/* What a phase measures against. */
struct t_phase_figures {
    long long free_start; /* F: free bytes when the copy began */
    long long size;       /* NEW or OLD, in bytes */
    long long icons;      /* I: icon-brand bytes, added to NEW */
    long long free_base;  /* G0: free bytes when a removal phase began */
};

int RawValue(t_progress_phase p_phase, const t_phase_figures& p_fig, long long p_free,
             int p_start) {
    switch (p_phase) {
        case PHASE_COPY:
            return ProgressPercent(p_start, (double)(p_fig.free_start - p_free),
                                   (double)(p_fig.size + p_fig.icons), 95.0);
        case PHASE_REMOVE:
            return ProgressPercent(p_start, (double)(p_free - p_fig.free_base),
                                   (double)(p_fig.size + 2), 8.0);
        case PHASE_LOW_SPACE_REMOVE:
            return ProgressPercentSingle(p_start, (float)(p_free - p_fig.free_base),
                                         (float)(p_fig.size + 2), 8.0f);
        case PHASE_LOW_SPACE_COPY:
        default:
            return ProgressPercent(p_start, (double)(p_fig.free_start - p_free),
                                   (double)(p_fig.size + p_fig.icons), 90.0);
    }
}

bool EndsPhase(t_progress_phase p_phase, int p_raw) {
    switch (p_phase) {
        case PHASE_COPY:
            return p_raw == 94;
        case PHASE_REMOVE:
            return p_raw == 99;
        case PHASE_LOW_SPACE_REMOVE:
            return p_raw > 7;
        case PHASE_LOW_SPACE_COPY:
        default:
            return p_raw > k_low_space_copy_ceiling;
    }
}

/*
 * The loop shared by the four phases: one flag test per k_monitor_poll_ticks,
 * one measure every k_monitor_polls_per_measure polls; the reported value stays
 * within the phase's limits and never goes below the one reported before.
 * The end condition looks at the raw value, not the one shown.
 */
void RunProgressPhase(C_MAP_UPG_PLUGIN* p_plugin, C_FS_STORAGE_ENTITY& p_volume,
                      t_progress_phase p_phase, int p_start, const t_phase_figures& p_fig) {
    int l_highest = p_start;
    long long l_free = (p_phase == PHASE_LOW_SPACE_REMOVE) ? p_fig.free_base : 0;
    int l_polls = 0;
    for (;;) {
        bool l_continue = p_plugin->m_monitor_space_continue;
        taskDelay(k_monitor_poll_ticks);
        if (!l_continue) {
            return;
        }
        if (++l_polls < k_monitor_polls_per_measure) {
            continue;
        }
        l_polls = 0;
        if (p_phase == PHASE_COPY) {
            l_free = 0;
        }
        C_FS_STORAGE_CTRL_IO::GetFreeSpace(p_volume, l_free);
        int l_raw = RawValue(p_phase, p_fig, l_free, p_start);
        l_highest = ProgressShown(l_highest, l_raw, k_phase_limits[p_phase].floor,
                                  k_phase_limits[p_phase].ceiling);
        if (p_plugin->m_bcm == nullptr) {
            continue;
        }
        p_plugin->m_bcm->PluginSetProgressBar((char)l_highest, p_plugin->m_step_upgrade_in_run);
        taskDelay(k_monitor_poll_ticks);
        if (EndsPhase(p_phase, l_raw) || !l_continue) {
            return;
        }
        l_polls = 1;
    }
}

long long FreeBaseOf(C_FS_STORAGE_ENTITY& p_volume) {
    long long l_free = 0;
    if (C_FS_STORAGE_CTRL_IO::GetFreeSpace(p_volume, l_free) != 0) {
        l_free = 0;
    }
    return l_free;
}

int InstallSpacesEntry(_Vx_usr_arg_t p_plugin, _Vx_usr_arg_t p_new_mb, _Vx_usr_arg_t p_old_mb) {
    C_MAP_UPG_PLUGIN::StaticInstallSpacesTask(reinterpret_cast<C_MAP_UPG_PLUGIN*>(p_plugin),
                                              (int)p_new_mb, (int)p_old_mb);
    return 0;
}

}  // namespace

int C_MAP_UPG_PLUGIN::LaunchInstallTaskOfProgression4GUI(int p_new_mb, int p_old_mb) {
    static const char* const l_fn = "LaunchInstallTaskOfProgression4GUI";
    UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s() new_country_sizeMB = %d - old_country_sizeMB = %d", l_fn,
                 p_new_mb, p_old_mb);
    m_space_monitor_gate.Enter();
    int l_task = SpawnSpaceMonitor(reinterpret_cast<FUNCPTR>(InstallSpacesEntry),
                                   (_Vx_usr_arg_t)this, p_new_mb, p_old_mb);
    if (l_task == ERROR) {
        m_space_monitor_gate.Leave();
        UpgLogPlugin("(C_MAP_UPG_PLUGIN)  %s()  taskSpawn (tSpaces) error '0x%X'", l_fn,
                     (unsigned)errnoGet());
        return -1;
    }
    if (m_bcm != nullptr) {
        m_bcm->PluginSetProgressBar(0, m_step_upgrade_in_run);
    }
    return 0;
}

void C_MAP_UPG_PLUGIN::WaitSpaceMonitorEnd() {
    m_monitor_space_continue = false;
    m_space_monitor_gate.WaitIdle();
}

void C_MAP_UPG_PLUGIN::StaticInstallSpacesTask(C_MAP_UPG_PLUGIN* p_plugin, int p_new_mb,
                                               int p_old_mb) {
    SYSTOOL_LogMsgNoFormat(
        false, "(C_MAP_UPG_PLUGIN) %s() new_country_sizeMB = %d - old_country_sizeMB = %d",
        "StaticInstallSpacesTask", p_new_mb, p_old_mb);
    if (p_plugin != nullptr) {
        p_plugin->InstallUpgMonitorSpaceTask(p_new_mb, p_old_mb);
        /* Last touch of the plugin: whoever waits for the monitor may destroy it now. */
        p_plugin->m_space_monitor_gate.Leave();
    }
}

void C_MAP_UPG_PLUGIN::InstallUpgMonitorSpaceTask(int p_new_mb, int p_old_mb) {
    static const char* const l_fn = "InstallUpgMonitorSpaceTask";
    C_FS_STORAGE_ENTITY l_volume;
    C_FS_STORAGE_CTRL_PATH::GetCartographyDir(l_volume);
    long long l_new = (long long)p_new_mb * k_bytes_per_mb;
    long long l_old = (long long)p_old_mb * k_bytes_per_mb;
    long long l_free = m_free_space_before_upgrade;
    long long l_icons = m_icon_brands_size;
    UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s() available space = %f -  Brand icons size = %f", l_fn,
                 (double)l_free, (double)l_icons);
    UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s() New_size = %f - Old_size = %f", l_fn, (double)l_new,
                 (double)l_old);
    if (l_free > l_new) {
        UpgCopyProgress(l_volume, l_free, l_new, 0);
        taskDelay(k_monitor_poll_ticks);
        UpgRemoveProgress(l_volume, (char)k_copy_phase_ceiling, l_old);
    } else {
        UpgUnsifficientSpaceRemoveProgress(l_volume, 0, l_old);
        taskDelay(k_monitor_poll_ticks);
        /* The copy starts from the space the removal freed, not from before it. */
        if (C_FS_STORAGE_CTRL_IO::GetFreeSpace(l_volume, l_free) != 0) {
            l_free = m_free_space_before_upgrade;
        }
        UpgUnsifficientSpaceCopyProgress(l_volume, l_free, l_new, 8);
    }
    SYSTOOL_LogMsgNoFormat(false, "%ld - (C_MAP_UPG_PLUGIN) << InstallUpgMonitorSpaceTask - >>",
                           (long)tickGet());
}

void C_MAP_UPG_PLUGIN::UpgCopyProgress(C_FS_STORAGE_ENTITY p_volume, long long p_free_start,
                                       long long p_new_size, char p_start) {
    UpgLogPlugin("(C_MAP_UPG_PLUGIN) %s() NORMAL MODE: media size = %f", "UpgCopyProgress",
                 (double)p_new_size);
    t_phase_figures l_fig = {p_free_start, p_new_size, (long long)m_icon_brands_size, 0};
    RunProgressPhase(this, p_volume, PHASE_COPY, p_start, l_fig);
}

void C_MAP_UPG_PLUGIN::UpgRemoveProgress(C_FS_STORAGE_ENTITY p_volume, char p_start,
                                         long long p_old_size) {
    t_phase_figures l_fig = {0, p_old_size, 0, FreeBaseOf(p_volume)};
    RunProgressPhase(this, p_volume, PHASE_REMOVE, p_start, l_fig);
}

void C_MAP_UPG_PLUGIN::UpgUnsifficientSpaceRemoveProgress(C_FS_STORAGE_ENTITY p_volume,
                                                          char p_start, long long p_old_size) {
    t_phase_figures l_fig = {0, p_old_size, 0, FreeBaseOf(p_volume)};
    RunProgressPhase(this, p_volume, PHASE_LOW_SPACE_REMOVE, p_start, l_fig);
}

void C_MAP_UPG_PLUGIN::UpgUnsifficientSpaceCopyProgress(C_FS_STORAGE_ENTITY p_volume,
                                                        long long p_free_start,
                                                        long long p_new_size, char p_start) {
    t_phase_figures l_fig = {p_free_start, p_new_size, (long long)m_icon_brands_size, 0};
    RunProgressPhase(this, p_volume, PHASE_LOW_SPACE_COPY, p_start, l_fig);
}
