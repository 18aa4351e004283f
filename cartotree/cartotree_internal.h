/* Helpers shared by the cartography tree's own files. */
#ifndef CARTOTREE_CARTOTREE_INTERNAL_H
#define CARTOTREE_CARTOTREE_INTERNAL_H

#include <host/CMMString.h>
#include <platform/kernel.h>

/* Arguments of LogCartoTree are pointer-sized. */
#define LOG_ARG(x) ((_Vx_usr_arg_t)(x))
#define TICK LOG_ARG(tickGet())

/* A directory entry worth searching: a subfolder other than "." and "..". */
bool IsCountryFolder(const char* p_name, const CMMString& p_full_path);

#endif /* CARTOTREE_CARTOTREE_INTERNAL_H */
