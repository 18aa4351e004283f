/*
 * The frame's console lines: logMsg with the arguments a message has, the
 * others 0. Never waits: the console task writes the line later.
 */
#ifndef FRAME_FRAME_CONSOLE_H
#define FRAME_FRAME_CONSOLE_H

#include <platform/kernel.h>

namespace frame_console {

inline void Console(const char* p_format, _Vx_usr_arg_t p_a1 = 0, _Vx_usr_arg_t p_a2 = 0,
                    _Vx_usr_arg_t p_a3 = 0) {
    logMsg(p_format, p_a1, p_a2, p_a3, 0, 0, 0);
}

}  // namespace frame_console

#endif /* FRAME_FRAME_CONSOLE_H */
