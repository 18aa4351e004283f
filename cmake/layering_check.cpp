// Compiled with each plugin library's include path: the simulation controls
// must not be reachable from the plugin's code.
#if __has_include(<platform/sim.h>)
#error "the plugin's include path reaches <platform/sim.h>"
#endif
#if __has_include(<host/simulation.h>)
#error "the plugin's include path reaches <host/simulation.h>"
#endif
