/*
 * A module that the manager cannot use: it exports a few entry points and
 * lacks the others.
 */
extern "C" {
__attribute__((visibility("default"))) int upgplugin_GetVersionOfInterface(void) { return 6; }
__attribute__((visibility("default"))) int upgplugin_GetVersionOfPlugin(void) { return 100; }
__attribute__((visibility("default"))) int upgplugin_ShowStatus(void) { return 0; }
}
