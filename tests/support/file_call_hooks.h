/*
 * Test-only hooks on the unit's file calls. The test program defines fsFopen,
 * fsOpen and rm itself, so that every caller in the program (the plugin and
 * the platform library alike) goes through them (the block copy's own
 * copy_file_range and sendfile too); they forward to the
 * platform's own, and let a test act at an exact moment of an upgrade (a
 * cancel while a country is extracted, the medium pulled out during a copy)
 * or make a removal or an open fail.
 */
#ifndef TESTS_SUPPORT_FILE_CALL_HOOKS_H
#define TESTS_SUPPORT_FILE_CALL_HOOKS_H

#include <functional>
#include <string>

namespace file_call_hooks {

/* Runs once, in the creating task, when a file whose unit path contains p_part is created. */
void OnCreate(const std::string& p_part, std::function<void()> p_action);

/* Runs once, in the copying task, after the first piece of a block copy (cp, copy_blk) into a
   file whose host path contains p_part: the copy then meets whatever the action changed. */
void OnCopyPiece(const std::string& p_part, std::function<void()> p_action);

/* rm of a unit path ending with p_suffix fails (EACCES) from now on. */
void FailRemoval(const std::string& p_suffix);

/* fsOpen of a unit path ending with p_suffix fails (EACCES) from now on. */
void FailOpen(const std::string& p_suffix);

/* Back to plain forwarding. */
void Reset();

}  // namespace file_call_hooks

#endif /* TESTS_SUPPORT_FILE_CALL_HOOKS_H */
